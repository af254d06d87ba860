// The About box: the program's icon, name, version and copyright.
#ifndef KESTRAPOD_DEMO_ABOUTBOX_H
#define KESTRAPOD_DEMO_ABOUTBOX_H

#include "afxwin.h"

class CAboutBox : public CDialog {
public:
    CAboutBox();
    ~CAboutBox() override;

protected:
    DECLARE_MESSAGE_MAP()

    void DoDataExchange(CDataExchange* pDX) override;
};

#endif

// The application object: runs the main dialog as the program's main window.
#ifndef KESTRAPOD_DEMO_DEMOAPP_H
#define KESTRAPOD_DEMO_DEMOAPP_H

#include "afxwin.h"

class CDemoApp : public CWinApp {
public:
    CDemoApp();
    ~CDemoApp() override;

    DECLARE_MESSAGE_MAP()

public:
    BOOL InitInstance() override;
};

#endif

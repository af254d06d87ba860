// The main dialog: lists the mice and, with two or more, moves one
// crosshair for each of the first two.
#ifndef KESTRAPOD_DEMO_DEMODIALOG_H
#define KESTRAPOD_DEMO_DEMODIALOG_H

#include "afxwin.h"

class CDemoDialog : public CDialog {
public:
    explicit CDemoDialog(CWnd* pParent = nullptr);
    ~CDemoDialog() override;

protected:
    DECLARE_MESSAGE_MAP()

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnMouseMove(UINT nFlags, CPoint point);

private:
    CString m_strDevices;  // the device list, one "#i: label\n" line per mouse
    int m_nMouseCount;     // what KestrapodStart returned
    int m_bFired0;         // a button change of mouse 0 waits for the next paint
    int m_bFired1;         // the same for mouse 1
    int m_nTextX;          // where waiting button texts are written
    int m_nTextY;
    int m_nCrossX0;        // centre of crosshair 0, driven by mouse 0
    int m_nCrossY0;
    int m_nCrossX1;        // centre of crosshair 1, driven by mouse 1
    int m_nCrossY1;
    int m_bTracking;       // set-up found two mice or more
    int m_bRedraw0;        // crosshair 0 is drawn at the next paint
    int m_bRedraw1;        // crosshair 1 is drawn at the next paint
    HICON m_hAppIcon;
};

#endif

// CWnd: a window object bound to a system window whose procedure it has
// taken over, so that messages reach the class's message map first and the
// window's own procedure does the default processing.
#ifndef KESTRAPOD_FRAMEWORK_AFXWND_H
#define KESTRAPOD_FRAMEWORK_AFXWND_H

#include <windows.h>

#include "afxmsgmap.h"

class CPoint : public POINT {
public:
    CPoint(int nX, int nY) {
        x = nX;
        y = nY;
    }
};

class CWnd : public CCmdTarget {
public:
    CWnd();

    HWND m_hWnd;

    static const AFX_MSGMAP* GetThisMessageMap();

protected:
    const AFX_MSGMAP* GetMessageMap() const override;

    // The default processing of the message being handled: the procedure
    // the window had before it was bound.
    LRESULT Default();

    // Binds hWnd to this object and routes its messages through the message map.
    void SubclassWindow(HWND hWnd);

    virtual LRESULT WindowProc(UINT nMessage, WPARAM wParam, LPARAM lParam);

private:
    static LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam);
    BOOL OnCommand(WPARAM wParam);

    WNDPROC m_pfnSuper;
    MSG m_msgCurrent;
};

#endif

// Drawing: a device context with the few operations the dialog draws with,
// the paint context around BeginPaint and EndPaint, and a pen.
#ifndef KESTRAPOD_FRAMEWORK_AFXGDI_H
#define KESTRAPOD_FRAMEWORK_AFXGDI_H

#include <windows.h>

#include "afxstring.h"

class CWnd;

class CPen {
public:
    CPen();
    ~CPen();
    CPen(const CPen&) = delete;
    CPen& operator=(const CPen&) = delete;

    BOOL CreatePen(int nPenStyle, int nWidth, COLORREF crColor);
    BOOL DeleteObject();

    HPEN m_hObject;
};

class CDC {
public:
    CDC();

    void MoveTo(int x, int y);
    BOOL LineTo(int x, int y);
    BOOL TextOut(int x, int y, const CString& str);
    // Selects the pen and returns the object it replaced, for selecting back.
    HGDIOBJ SelectObject(CPen* pPen);
    HGDIOBJ SelectObject(HGDIOBJ hObject);

    HDC m_hDC;
};

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    PAINTSTRUCT m_ps;

private:
    HWND m_hWnd;
};

#endif

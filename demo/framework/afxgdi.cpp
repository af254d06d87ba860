/*
 * Wraps GDI pens and drawing calls around raw handles: a pen owns its handle and deletes it, while
 * a plain device context just holds one. CPaintDC fills the inherited handle from BeginPaint and
 * ends the paint in its destructor, so drawing belongs within that object's lifetime.
 */
#include "afxgdi.h"

#include "afxwnd.h"

CPen::CPen() : m_hObject(nullptr) {}

CPen::~CPen() { DeleteObject(); }

BOOL CPen::CreatePen(int nPenStyle, int nWidth, COLORREF crColor) {
    DeleteObject();
    m_hObject = ::CreatePen(nPenStyle, nWidth, crColor);
    return m_hObject != nullptr;
}

BOOL CPen::DeleteObject() {
    if (m_hObject == nullptr) return FALSE;
    const BOOL bDeleted = ::DeleteObject(m_hObject);
    // A null handle marks the pen as empty, so a later call, such as the destructor's, returns
    // FALSE instead of deleting twice.
    m_hObject = nullptr;
    return bDeleted;
}

CDC::CDC() : m_hDC(nullptr) {}

void CDC::MoveTo(int x, int y) { ::MoveToEx(m_hDC, x, y, nullptr); }

BOOL CDC::LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }

BOOL CDC::TextOut(int x, int y, const CString& str) { return ::TextOutA(m_hDC, x, y, str, str.GetLength()); }

// A pen that failed to be created leaves the context's pen in place.
HGDIOBJ CDC::SelectObject(CPen* pPen) {
    if (pPen->m_hObject == nullptr) return nullptr;
    return ::SelectObject(m_hDC, pPen->m_hObject);
}

HGDIOBJ CDC::SelectObject(HGDIOBJ hObject) {
    if (hObject == nullptr) return nullptr;
    return ::SelectObject(m_hDC, hObject);
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_ps(), m_hWnd(pWnd->m_hWnd) { m_hDC = ::BeginPaint(m_hWnd, &m_ps); }

CPaintDC::~CPaintDC() { ::EndPaint(m_hWnd, &m_ps); }

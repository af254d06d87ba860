/*
 * Routes a system window's messages into a C++ object. SubclassWindow stores the object in the
 * window and swaps in AfxWndProc, which recovers the object, records the message and calls
 * WindowProc. That looks up a handler and calls it by its signature, or falls back on Default, the
 * window's former procedure; WM_COMMAND goes through OnCommand instead. The object must live until
 * WM_NCDESTROY has been handled, where the binding is undone.
 */
#include "afxwnd.h"

#include "afxwinapp.h"

CWnd::CWnd() : m_hWnd(nullptr), m_pfnSuper(nullptr), m_msgCurrent() {}

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY s_entries[] = {{0, 0, AfxSig_end, nullptr}};
    static const AFX_MSGMAP s_map = {&CCmdTarget::GetThisMessageMap, s_entries};
    return &s_map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

void CWnd::SubclassWindow(HWND hWnd) {
    m_hWnd = hWnd;
    ::SetWindowLongPtrA(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // The object's pointer is stored before this swap because AfxWndProc reads it from the first
    // message on.
    m_pfnSuper = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::AfxWndProc)));
}

// Sends the message as it arrived, so a handler that changes its own arguments does not alter what
// the former procedure sees.
LRESULT CWnd::Default() {
    return ::CallWindowProcA(m_pfnSuper, m_msgCurrent.hwnd, m_msgCurrent.message, m_msgCurrent.wParam,
                             m_msgCurrent.lParam);
}

LRESULT CALLBACK CWnd::AfxWndProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam) {
    CWnd* pWnd = reinterpret_cast<CWnd*>(::GetWindowLongPtrA(hWnd, GWLP_USERDATA));
    // A handler may run a modal loop that brings further messages to this
    // window; each keeps its own current message for Default.
    const MSG msgOuter = pWnd->m_msgCurrent;
    pWnd->m_msgCurrent.hwnd = hWnd;
    pWnd->m_msgCurrent.message = nMessage;
    pWnd->m_msgCurrent.wParam = wParam;
    pWnd->m_msgCurrent.lParam = lParam;
    // pWnd is used again after this call, so a handler must not delete the object, even during
    // WM_NCDESTROY.
    const LRESULT lResult = pWnd->WindowProc(nMessage, wParam, lParam);
    pWnd->m_msgCurrent = msgOuter;
    if (nMessage == WM_NCDESTROY) {
        // The window is gone: give it back its own procedure and unbind.
        ::SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(pWnd->m_pfnSuper));
        ::SetWindowLongPtrA(hWnd, GWLP_USERDATA, 0);
        pWnd->m_hWnd = nullptr;
    }
    return lResult;
}

LRESULT CWnd::WindowProc(UINT nMessage, WPARAM wParam, LPARAM lParam) {
    if (nMessage == WM_COMMAND) {
        if (OnCommand(wParam)) return 0;
        return Default();
    }
    const AFX_MSGMAP_ENTRY* pEntry = AfxFindMessageEntry(GetMessageMap(), nMessage, 0);
    if (pEntry == nullptr) return Default();
    switch (pEntry->nSig) {
    case AfxSig_vv:
        (this->*reinterpret_cast<void (CWnd::*)()>(pEntry->pfn))();
        return 0;
    case AfxSig_vwl:
        (this->*reinterpret_cast<void (CWnd::*)(UINT, LPARAM)>(pEntry->pfn))(static_cast<UINT>(wParam), lParam);
        return 0;
    // Coordinates are signed 16-bit halves: with the mouse captured and left of the window, 0xFFFF
    // must become -1, not 65535.
    case AfxSig_vwp:
        (this->*reinterpret_cast<void (CWnd::*)(UINT, CPoint)>(pEntry->pfn))(
            static_cast<UINT>(wParam), CPoint(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))));
        return 0;
    case AfxSig_hv:
        return reinterpret_cast<LRESULT>((this->*reinterpret_cast<HCURSOR (CWnd::*)()>(pEntry->pfn))());
    case AfxSig_end:
        break;
    }
    return Default();
}

// Menu and accelerator commands and button clicks go to this window's table,
// then to the application object's (the help command lives there).
BOOL CWnd::OnCommand(WPARAM wParam) {
    const UINT nCode = HIWORD(wParam);
    // The high word is 0 for a menu item or button click and 1 for an accelerator; other control
    // notifications go on to Default.
    if (nCode != 0 && nCode != 1) return FALSE;
    const UINT nID = LOWORD(wParam);
    if (OnCmdMsg(nID)) return TRUE;
    CWinApp* pApp = AfxGetApp();
    return pApp != nullptr && pApp->OnCmdMsg(nID);
}

// The main dialog's crosshairs: the mouse notifications drain the library's
// events into the crosshairs and button texts, and the paint draws only what
// they flagged, so earlier marks stay on screen as trails.
#include "DemoDialog.h"

#include "kestrapod.h"

// Arm length of a crosshair, in pixels from its centre.
static const int kArm = 20;

void CDemoDialog::OnMouseMove(UINT, CPoint) {
    if (!m_bTracking) {
        Default();
        return;
    }
    InputEvent event;
    // One notification may stand for several queued events, so the loop reads until the queue is
    // empty. Motion of mice after the first two is read and dropped.
    while (KestrapodNextEvent(&event)) {
        if (event.kind != RelativeMotion) continue;
        if (event.device == 0) {
            // Control 0 is the horizontal axis and any other the vertical. Amounts are relative,
            // so they add up: from (200, 150), an amount of 5 on control 0 and -7 on control 1
            // give (205, 143).
            if (event.control == 0) {
                m_nCrossX0 += event.amount;
            } else {
                m_nCrossY0 += event.amount;
            }
            m_bRedraw0 = 1;
        } else if (event.device == 1) {
            if (event.control == 0) {
                m_nCrossX1 += event.amount;
            } else {
                m_nCrossY1 += event.amount;
            }
            m_bRedraw1 = 1;
        }
    }
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CDemoDialog::OnLButtonDown(UINT, CPoint) {
    // Without tracking the crosshair centres were never set, so there is no place for a text.
    if (!m_bTracking) return;
    InputEvent event;
    while (KestrapodNextEvent(&event)) {
        if (event.kind != ButtonChange) continue;
        if (event.device == 0) {
            m_bFired0 = 1;
            // The position is copied, so motion read before the paint does not move the text.
            m_nTextX = m_nCrossX0;
            m_nTextY = m_nCrossY0;
            ::InvalidateRect(m_hWnd, nullptr, FALSE);
            // One button change is enough for this call; events behind it stay queued for the next
            // read.
            break;
        }
        if (event.device == 1) {
            m_bFired1 = 1;
            m_nTextX = m_nCrossX1;
            m_nTextY = m_nCrossY1;
            ::InvalidateRect(m_hWnd, nullptr, FALSE);
            break;
        }
    }
}

void CDemoDialog::OnPaint() {
    if (::IsIconic(m_hWnd)) {
        CPaintDC dc(this);
        ::SendMessageA(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.m_hDC), 0);
        const int cxIcon = ::GetSystemMetrics(SM_CXICON);
        const int cyIcon = ::GetSystemMetrics(SM_CYICON);
        RECT rect;
        ::GetClientRect(m_hWnd, &rect);
        // The added 1 rounds an odd remainder up: a 32-pixel icon in a width of 37 starts at (37 -
        // 32 + 1) / 2 = 3.
        const int x = (rect.right - rect.left - cxIcon + 1) / 2;
        const int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
        ::DrawIcon(dc.m_hDC, x, y, m_hAppIcon);
        return;
    }

    CPaintDC dc(this);
    if (m_bFired0) {
        // Clearing the flag makes the text a one-time mark that later paints do not repeat.
        m_bFired0 = 0;
        const CString strText("Button 1 FIRED!");
        dc.TextOut(m_nTextX, m_nTextY, strText);
    }
    if (m_bFired1) {
        m_bFired1 = 0;
        const CString strText("Button 0 FIRED!");
        dc.TextOut(m_nTextX, m_nTextY, strText);
    }
    if (m_bTracking) {
        if (m_bRedraw0) {
            // The context's own pen: the stock black one-pixel pen.
            dc.MoveTo(m_nCrossX0 - kArm, m_nCrossY0);
            // LineTo leaves out its end point, so with a centre at 200 the arm covers pixels 180
            // to 219.
            dc.LineTo(m_nCrossX0 + kArm, m_nCrossY0);
            dc.MoveTo(m_nCrossX0, m_nCrossY0 - kArm);
            dc.LineTo(m_nCrossX0, m_nCrossY0 + kArm);
            m_bRedraw0 = 0;
        }
        if (m_bRedraw1) {
            CPen penBlue;
            penBlue.CreatePen(PS_SOLID, 6, RGB(0, 0, 255));
            // The old pen is kept because the blue one must be out of the context before it is
            // deleted; GDI does not delete a pen that is still selected.
            HGDIOBJ hOldPen = dc.SelectObject(&penBlue);
            dc.MoveTo(m_nCrossX1 - kArm, m_nCrossY1);
            dc.LineTo(m_nCrossX1 + kArm, m_nCrossY1);
            dc.MoveTo(m_nCrossX1, m_nCrossY1 - kArm);
            dc.LineTo(m_nCrossX1, m_nCrossY1 + kArm);
            m_bRedraw1 = 0;
            dc.SelectObject(hOldPen);
            penBlue.DeleteObject();
        }
    }
    Default();
}

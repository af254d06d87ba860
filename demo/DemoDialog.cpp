// The main dialog's construction, data exchange and set-up, and its system
// commands; tracking and painting are in DemoTracking.cpp.
#include "DemoDialog.h"

#include "AboutBox.h"
#include "kestrapod.h"
#include "resource.h"

CDemoDialog::CDemoDialog(CWnd* pParent)
    : CDialog(IDD_KESTRAPODDLG_DIALOG, pParent),
      m_nMouseCount(0),
      // Nothing to draw before the first motion arrives.
      m_bRedraw0(0),
      m_bRedraw1(0) {
    // The icon comes from the program's own resources. Icons from LoadIcon are shared, so nothing
    // here destroys it.
    m_hAppIcon = ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME));
}

CDemoDialog::~CDemoDialog() {}

void CDemoDialog::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    // The same two calls serve both directions: pDX decides whether the controls or the members
    // are written.
    DDX_Text(pDX, IDC_DEVICES, m_strDevices);
    DDX_Text(pDX, IDC_MOUSECOUNT, m_nMouseCount);
}

BEGIN_MESSAGE_MAP(CDemoDialog, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

BOOL CDemoDialog::OnInitDialog() {
    // The base call already writes the members into the controls, so when no mouse is found they
    // go on showing an empty list and a count of 0.
    CDialog::OnInitDialog();

    HMENU hSysMenu = ::GetSystemMenu(m_hWnd, FALSE);
    if (hSysMenu != nullptr) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty()) {
            ::AppendMenuA(hSysMenu, MF_SEPARATOR, 0, nullptr);
            ::AppendMenuA(hSysMenu, MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    ::SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hAppIcon));
    ::SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hAppIcon));

    m_nMouseCount = KestrapodStart();
    m_bFired0 = 0;
    m_bFired1 = 0;

    // Crosshair centres are set only in this branch, so code that uses them depends on
    // m_bTracking. A client area of 400 by 300 puts both at (200, 150).
    if (m_nMouseCount > 1) {
        m_bTracking = 1;
        RECT rcClient;
        ::GetClientRect(m_hWnd, &rcClient);
        const int cx = (rcClient.right - rcClient.left) / 2;
        const int cy = (rcClient.bottom - rcClient.top) / 2;
        m_nCrossX0 = m_nCrossX1 = cx;
        m_nCrossY0 = m_nCrossY1 = cy;
        // The client point goes to the system as a screen point, unconverted.
        ::SetCursorPos(cx, cy);
        ::ShowCursor(FALSE);
    } else {
        m_bTracking = 0;
        AfxMessageBox("Kestrapod found NO additional mice...", MB_OK);
    }

    // Each pass adds one line, then writes the list so far and the count to the controls again.
    for (int i = 0; i < m_nMouseCount; ++i) {
        CString strLine;
        strLine.Format("#%d: %s\n", i, KestrapodDeviceLabel(static_cast<uint32_t>(i)));
        m_strDevices += strLine;
        UpdateData(FALSE);
    }

    return TRUE;
}

void CDemoDialog::OnSysCommand(UINT nID, LPARAM) {
    // Windows uses the low four bits of a WM_SYSCOMMAND identifier itself, so they are masked off
    // before the comparison.
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutBox dlgAbout;
        dlgAbout.DoModal();
    } else {
        Default();
    }
}

HCURSOR CDemoDialog::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hAppIcon); }

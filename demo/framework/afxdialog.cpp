/*
 * Runs a modal dialog from a resource template and moves values between its members and controls.
 * DoModal hands the object to AfxDlgProc, which attaches it to the new window before OnInitDialog
 * and centring. UpdateData makes a CDataExchange for one direction and passes it to the virtual
 * DoDataExchange, where each DDX_Text call handles one control. The first failure turns the
 * remaining calls into no-ops, and OnOK then keeps the dialog open.
 */
#include "afxdialog.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "afxwinapp.h"

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, CDialog::OnOK)
    ON_COMMAND(IDCANCEL, CDialog::OnCancel)
END_MESSAGE_MAP()

INT_PTR CDialog::DoModal() {
    HINSTANCE hInstance = AfxGetResourceHandle();
    HRSRC hResource = ::FindResourceA(hInstance, MAKEINTRESOURCEA(m_nIDTemplate), RT_DIALOG);
    // A missing template gives -1 before any window exists, the same code the system call below
    // returns when it cannot create the dialog.
    if (hResource == nullptr) return -1;
    HGLOBAL hTemplate = ::LoadResource(hInstance, hResource);
    const void* pTemplate = hTemplate != nullptr ? ::LockResource(hTemplate) : nullptr;
    if (pTemplate == nullptr) return -1;

    // With no parent given, a dialog is owned by the main window, which it
    // disables while it runs; the main window itself has no owner.
    HWND hWndOwner = nullptr;
    if (m_pParentWnd != nullptr) {
        hWndOwner = m_pParentWnd->m_hWnd;
    } else {
        CWinApp* pApp = AfxGetApp();
        // The main dialog may be registered as m_pMainWnd before it runs, as CDemoApp does, so it
        // must be kept from becoming its own owner.
        if (pApp != nullptr && pApp->m_pMainWnd != nullptr && pApp->m_pMainWnd != this)
            hWndOwner = pApp->m_pMainWnd->m_hWnd;
    }
    return ::DialogBoxIndirectParamA(hInstance, static_cast<LPCDLGTEMPLATEA>(pTemplate), hWndOwner,
                                     &CDialog::AfxDlgProc, reinterpret_cast<LPARAM>(this));
}

// The dialog manager's procedure for the dialog: it binds the window at
// WM_INITDIALOG; from then on the window's messages go through the message
// map, and everything the map leaves is the dialog manager's (FALSE here).
INT_PTR CALLBACK CDialog::AfxDlgProc(HWND hWnd, UINT nMessage, WPARAM, LPARAM lParam) {
    if (nMessage != WM_INITDIALOG) return FALSE;
    CDialog* pDialog = reinterpret_cast<CDialog*>(lParam);
    // The window is attached first because OnInitDialog and CenterWindow both work through m_hWnd.
    pDialog->SubclassWindow(hWnd);
    const BOOL bSetFocus = pDialog->OnInitDialog();
    // Centring follows OnInitDialog, so a size changed there is taken into account.
    pDialog->CenterWindow();
    // TRUE lets the dialog manager set the initial focus; an override that sets it itself returns
    // FALSE.
    return bSetFocus;
}

void CDialog::CenterWindow() {
    RECT rcDialog;
    ::GetWindowRect(m_hWnd, &rcDialog);
    RECT rcArea;
    HWND hWndOwner = ::GetWindow(m_hWnd, GW_OWNER);
    // A hidden or minimised owner gives no useful place, so the work area of the primary screen is
    // used instead.
    if (hWndOwner != nullptr && ::IsWindowVisible(hWndOwner) && !::IsIconic(hWndOwner)) {
        ::GetWindowRect(hWndOwner, &rcArea);
    } else {
        ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &rcArea, 0);
    }
    const int nWidth = rcDialog.right - rcDialog.left;
    const int nHeight = rcDialog.bottom - rcDialog.top;
    // Adding both edges keeps the area's own offset: for edges 100 and 900 and a width of 400,
    // left is (100 + 900 - 400) / 2 = 300.
    const int nLeft = (rcArea.left + rcArea.right - nWidth) / 2;
    const int nTop = (rcArea.top + rcArea.bottom - nHeight) / 2;
    ::SetWindowPos(m_hWnd, nullptr, nLeft, nTop, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return !dx.m_bFailed;
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() {
    // A field that fails to read back leaves the dialog open; fields exchanged before it have
    // already changed their members.
    if (!UpdateData(TRUE)) return;
    ::EndDialog(m_hWnd, IDOK);
}

// Cancel reads nothing back, so the members keep their values.
void CDialog::OnCancel() { ::EndDialog(m_hWnd, IDCANCEL); }

CDataExchange::CDataExchange(CDialog* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_bFailed(FALSE), m_pDlgWnd(pDlgWnd), m_hWndLastControl(nullptr) {}

HWND CDataExchange::PrepareCtrl(int nIDC) {
    // Remembered before the transfer, so that Fail knows which control to return to.
    m_hWndLastControl = ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC);
    return m_hWndLastControl;
}

void CDataExchange::Fail() {
    // Only reading back moves the focus. The selection from 0 to -1 covers the whole text, ready
    // to be typed over.
    if (m_bSaveAndValidate && m_hWndLastControl != nullptr) {
        ::SetFocus(m_hWndLastControl);
        ::SendMessageA(m_hWndLastControl, EM_SETSEL, 0, -1);
    }
    m_bFailed = TRUE;
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    if (pDX->m_bFailed) return;
    HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        // The length leaves out the terminating null, while GetWindowText counts it, hence the 1
        // added below.
        const int nLength = ::GetWindowTextLengthA(hWndCtrl);
        ::GetWindowTextA(hWndCtrl, value.GetBuffer(nLength), nLength + 1);
        value.ReleaseBuffer();
    } else {
        ::SetWindowTextA(hWndCtrl, value);
    }
}

// A decimal integer with optional sign and surrounding blanks, in int's range.
static BOOL ParseInteger(const char* psz, int& value) {
    while (*psz == ' ' || *psz == '\t') ++psz;
    const char* pszDigits = psz;
    if (*pszDigits == '+' || *pszDigits == '-') ++pszDigits;
    // Requiring a digit here rejects empty text, a lone sign and "- 5", so strtol below has a
    // number to convert.
    if (*pszDigits < '0' || *pszDigits > '9') return FALSE;
    errno = 0;
    char* pszEnd = nullptr;
    const long nValue = std::strtol(psz, &pszEnd, 10);
    // Where long is as narrow as int, only ERANGE reveals an overflow; the comparisons serve a
    // wider long.
    if (errno == ERANGE || nValue < INT_MIN || nValue > INT_MAX) return FALSE;
    while (*pszEnd == ' ' || *pszEnd == '\t') ++pszEnd;
    // " 42 " passes and "42x" fails; value is written only after every check.
    if (*pszEnd != '\0') return FALSE;
    value = static_cast<int>(nValue);
    return TRUE;
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
    if (pDX->m_bFailed) return;
    HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        const int nLength = ::GetWindowTextLengthA(hWndCtrl);
        CString strText;
        ::GetWindowTextA(hWndCtrl, strText.GetBuffer(nLength), nLength + 1);
        strText.ReleaseBuffer();
        if (!ParseInteger(strText, value)) {
            AfxMessageBox("Please enter an integer.");
            // Fail comes after the message box has closed, so the focus it sets stays on the
            // control.
            pDX->Fail();
        }
    } else {
        // The longest 32-bit value, -2147483648, takes 11 characters and the null, so 16 are
        // enough.
        char szText[16];
        std::snprintf(szText, sizeof szText, "%d", value);
        ::SetWindowTextA(hWndCtrl, szText);
    }
}

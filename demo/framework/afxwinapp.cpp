/*
 * Registers the application object when it is constructed and drives the program through it:
 * WinMain calls AfxWinMain, which fills in the instance handle, help path and name, then runs
 * InitInstance and the message loop. The object must therefore exist before WinMain runs, as a
 * global does. The resource and message box helpers also work without one.
 */
#include "afxwinapp.h"

#include <cstring>

#include "afxwnd.h"

static CWinApp* s_pApp = nullptr;

CWinApp::CWinApp(const char* pszAppName)
    : m_pszAppName(pszAppName), m_hInstance(nullptr), m_pMainWnd(nullptr) {
    s_pApp = this;
}

CWinApp::~CWinApp() { s_pApp = nullptr; }

const AFX_MSGMAP* CWinApp::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY s_entries[] = {{0, 0, AfxSig_end, nullptr}};
    static const AFX_MSGMAP s_map = {&CCmdTarget::GetThisMessageMap, s_entries};
    return &s_map;
}

const AFX_MSGMAP* CWinApp::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CWinApp::InitInstance() { return TRUE; }

// The system has drawn controls in 3-D itself since Windows 95: nothing to
// switch on.
BOOL CWinApp::Enable3dControlsStatic() { return TRUE; }

void CWinApp::OnHelp() {
    HWND hWndOwner = m_pMainWnd != nullptr ? m_pMainWnd->m_hWnd : nullptr;
    ::WinHelpA(hWndOwner, m_strHelpFilePath, HELP_FINDER, 0);
}

int CWinApp::Run() {
    MSG msg;
    // GetMessageA gives 0 for WM_QUIT and -1 on an error, so the comparison ends the loop on
    // either.
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    return static_cast<int>(msg.wParam);
}

CWinApp* AfxGetApp() { return s_pApp; }

HINSTANCE AfxGetResourceHandle() { return s_pApp != nullptr ? s_pApp->m_hInstance : ::GetModuleHandleA(nullptr); }

// No dialog of this framework embeds a control of another component, so
// there is no container to set up; the call stays for programs that ask.
void AfxEnableControlContainer() {}

int AfxMessageBox(const char* pszText, UINT nType) {
    if ((nType & MB_ICONMASK) == 0) nType |= MB_ICONEXCLAMATION;
    CWinApp* pApp = AfxGetApp();
    HWND hWndOwner = nullptr;
    if (pApp != nullptr && pApp->m_pMainWnd != nullptr) hWndOwner = pApp->m_pMainWnd->m_hWnd;
    const char* pszCaption = pApp != nullptr ? pApp->m_pszAppName : nullptr;
    return ::MessageBoxA(hWndOwner, pszText, pszCaption, nType);
}

int AfxWinMain(HINSTANCE hInstance) {
    CWinApp* pApp = AfxGetApp();
    if (pApp == nullptr) return -1;
    pApp->m_hInstance = hInstance;

    char szModule[MAX_PATH];
    const DWORD nLength = ::GetModuleFileNameA(hInstance, szModule, MAX_PATH);
    // A path too long for the buffer reports MAX_PATH, which puts the NUL in the last byte; a
    // failure reports 0 and leaves an empty text.
    szModule[nLength < MAX_PATH ? nLength : MAX_PATH - 1] = '\0';
    char* pszExtension = std::strrchr(szModule, '.');
    char* pszName = std::strrchr(szModule, '\\');
    pszName = pszName != nullptr ? pszName + 1 : szModule;
    // A dot counts as an extension just when it follows the start of the file name: C:\my.dir\tool
    // stays whole, while C:\bin\tool.exe gives the name tool and the help path C:\bin\tool.HLP.
    if (pszExtension != nullptr && pszExtension > pszName) *pszExtension = '\0';
    pApp->m_strHelpFilePath = szModule;
    pApp->m_strHelpFilePath += ".HLP";
    if (pApp->m_pszAppName == nullptr) {
        pApp->m_strAppName = pszName;
        // This points into m_strAppName's own buffer, so that string must stay unchanged from here
        // on.
        pApp->m_pszAppName = pApp->m_strAppName;
    }

    if (!pApp->InitInstance()) return 0;
    return pApp->Run();
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int) { return AfxWinMain(hInstance); }

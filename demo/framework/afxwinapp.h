// CWinApp: the one application object, and the framework's start-up
// around it (the program's entry point is the framework's WinMain).
#ifndef KESTRAPOD_FRAMEWORK_AFXWINAPP_H
#define KESTRAPOD_FRAMEWORK_AFXWINAPP_H

#include <windows.h>

#include "afxmsgmap.h"
#include "afxstring.h"

class CWnd;

// The help command (ID_HELP), handled by CWinApp::OnHelp.
#define ID_HELP 0xE146

class CWinApp : public CCmdTarget {
public:
    // With a null name the application's name is the executable's file
    // name without its extension.
    explicit CWinApp(const char* pszAppName = nullptr);
    ~CWinApp() override;

    // Called once at start; FALSE ends the program without an application
    // message loop.
    virtual BOOL InitInstance();

    BOOL Enable3dControlsStatic();

    // Opens the application's help file, the executable's path with ".HLP".
    void OnHelp();

    const char* m_pszAppName;
    HINSTANCE m_hInstance;
    CWnd* m_pMainWnd;

    static const AFX_MSGMAP* GetThisMessageMap();

protected:
    const AFX_MSGMAP* GetMessageMap() const override;

private:
    friend int AfxWinMain(HINSTANCE hInstance);
    int Run();

    CString m_strAppName;
    CString m_strHelpFilePath;
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetResourceHandle();

void AfxEnableControlContainer();

// A modal box captioned with the application's name; with no icon asked
// for, it shows the warning icon.
int AfxMessageBox(const char* pszText, UINT nType = MB_OK);

int AfxWinMain(HINSTANCE hInstance);

#endif

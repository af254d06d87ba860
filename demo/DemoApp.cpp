#include "DemoApp.h"

#include "DemoDialog.h"
#include "kestrapod.h"

BEGIN_MESSAGE_MAP(CDemoApp, CWinApp)
    ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

CDemoApp::CDemoApp() {}

CDemoApp::~CDemoApp() {}

// The one application object; with no name of its own the program is named
// after its executable.
CDemoApp theApp;

BOOL CDemoApp::InitInstance() {
    AfxEnableControlContainer();
    Enable3dControlsStatic();

    CDemoDialog dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();

    // The library stays started for the whole run of the main dialog.
    KestrapodStop();

    // The dialog has ended: no application message loop follows.
    return FALSE;
}

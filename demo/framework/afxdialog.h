// CDialog: a modal dialog made from a dialog template of the application's
// resources, with dialog data exchange between members and controls.
#ifndef KESTRAPOD_FRAMEWORK_AFXDIALOG_H
#define KESTRAPOD_FRAMEWORK_AFXDIALOG_H

#include <windows.h>

#include "afxstring.h"
#include "afxwnd.h"

class CDataExchange;

class CDialog : public CWnd {
public:
    CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);

    // Runs the dialog until it ends; its end code, or -1 when it could not
    // be created.
    virtual INT_PTR DoModal();

    // TRUE writes the controls into the members (validating), FALSE the
    // members into the controls. FALSE when validation failed.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    static const AFX_MSGMAP* GetThisMessageMap();

protected:
    const AFX_MSGMAP* GetMessageMap() const override;

    // The base writes the members into the controls.
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange* pDX);

    // OK ends the dialog only when its fields read back.
    void OnOK();
    void OnCancel();

private:
    static INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam);
    void CenterWindow();

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
};

class CDataExchange {
public:
    CDataExchange(CDialog* pDlgWnd, BOOL bSaveAndValidate);

    // The control nIDC, remembered as the one to give the focus on failure.
    HWND PrepareCtrl(int nIDC);
    // Gives the focus back to the control that failed and stops the exchange.
    void Fail();

    BOOL m_bSaveAndValidate;
    BOOL m_bFailed;
    CDialog* m_pDlgWnd;

private:
    HWND m_hWndLastControl;
};

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
// As decimal digits; reading back, anything but a decimal integer fails with
// "Please enter an integer.".
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);

#endif

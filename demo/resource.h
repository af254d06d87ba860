// Identifiers shared by the dialog program's code and its resource script.
#ifndef KESTRAPOD_DEMO_RESOURCE_H
#define KESTRAPOD_DEMO_RESOURCE_H

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_KESTRAPODDLG_DIALOG 102
#define IDR_MAINFRAME 128
#define IDC_DEVICES 1000
#define IDC_MOUSECOUNT 1001

// System-menu command of the About box; the system keeps the low four bits
// of a command identifier for itself.
#define IDM_ABOUTBOX 0x0010

#endif

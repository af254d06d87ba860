// The dialog program's application framework: include this one header.
#ifndef KESTRAPOD_FRAMEWORK_AFXWIN_H
#define KESTRAPOD_FRAMEWORK_AFXWIN_H

#include "afxdialog.h"
#include "afxgdi.h"
#include "afxmsgmap.h"
#include "afxstring.h"
#include "afxwinapp.h"
#include "afxwnd.h"

#endif

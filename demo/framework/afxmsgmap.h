// Message maps: each class that handles messages holds a table from message
// (and, for WM_COMMAND, command identifier) to handler, chained to the table
// of its base class. A window looks a message up from its own class's table
// towards the base; a message found nowhere gets the default processing.
#ifndef KESTRAPOD_FRAMEWORK_AFXMSGMAP_H
#define KESTRAPOD_FRAMEWORK_AFXMSGMAP_H

#include <windows.h>

class CCmdTarget;

// A handler of any signature, stored as this one; AfxSig tells how to call it.
typedef void (CCmdTarget::*AFX_PMSG)();

enum AfxSig {
    AfxSig_end = 0,
    AfxSig_vv,   // void (void): commands, WM_PAINT
    AfxSig_vwl,  // void (UINT, LPARAM): WM_SYSCOMMAND
    AfxSig_vwp,  // void (UINT, CPoint): mouse messages
    AfxSig_hv    // HCURSOR (void): WM_QUERYDRAGICON
};

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nID;  // command identifier for WM_COMMAND, otherwise 0
    AfxSig nSig;
    AFX_PMSG pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Finds the entry for a message in a class's table or its bases' tables.
const AFX_MSGMAP_ENTRY* AfxFindMessageEntry(const AFX_MSGMAP* pMap, UINT nMessage, UINT nID);

#define DECLARE_MESSAGE_MAP()                          \
protected:                                             \
    static const AFX_MSGMAP* GetThisMessageMap();      \
    const AFX_MSGMAP* GetMessageMap() const override;

// The table is a static of the class's own function, so that entries may name
// protected handlers.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                          \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }  \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                   \
        using ThisClass [[maybe_unused]] = theClass;                                    \
        using TheBaseClass = baseClass;                                                 \
        static const AFX_MSGMAP_ENTRY s_entries[] = {

#define END_MESSAGE_MAP()                                                          \
            {0, 0, AfxSig_end, nullptr}                                            \
        };                                                                         \
        static const AFX_MSGMAP s_map = {&TheBaseClass::GetThisMessageMap, s_entries}; \
        return &s_map;                                                             \
    }

#define AFX_MSGMAP_PMSG(type, memberFxn) \
    reinterpret_cast<AFX_PMSG>(static_cast<type>(&ThisClass::memberFxn))

#define ON_COMMAND(id, memberFxn) \
    {WM_COMMAND, static_cast<UINT>(id), AfxSig_vv, static_cast<AFX_PMSG>(&memberFxn)},

#define ON_WM_PAINT() \
    {WM_PAINT, 0, AfxSig_vv, AFX_MSGMAP_PMSG(void (CWnd::*)(), OnPaint)},

#define ON_WM_SYSCOMMAND() \
    {WM_SYSCOMMAND, 0, AfxSig_vwl, AFX_MSGMAP_PMSG(void (CWnd::*)(UINT, LPARAM), OnSysCommand)},

#define ON_WM_QUERYDRAGICON() \
    {WM_QUERYDRAGICON, 0, AfxSig_hv, AFX_MSGMAP_PMSG(HCURSOR (CWnd::*)(), OnQueryDragIcon)},

#define ON_WM_LBUTTONDOWN() \
    {WM_LBUTTONDOWN, 0, AfxSig_vwp, AFX_MSGMAP_PMSG(void (CWnd::*)(UINT, CPoint), OnLButtonDown)},

#define ON_WM_MOUSEMOVE() \
    {WM_MOUSEMOVE, 0, AfxSig_vwp, AFX_MSGMAP_PMSG(void (CWnd::*)(UINT, CPoint), OnMouseMove)},

// The base of every class with a message map.
class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;

    // Runs the handler of command nID from this object's table; FALSE when it has none.
    BOOL OnCmdMsg(UINT nID);

    static const AFX_MSGMAP* GetThisMessageMap();

protected:
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

#endif

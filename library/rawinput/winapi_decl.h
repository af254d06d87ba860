// Declarations of the Windows interfaces the raw-input back end uses, for
// systems without the Windows headers. Records keep the documented field
// order, so their sizes match the platform of the same pointer width. The
// functions are declared only so that the entry-point table can take their
// signatures; nothing here is defined, and the back end reaches the real
// functions (or a simulation) only through the table.
#ifndef KESTRAPOD_RAWINPUT_WINAPI_DECL_H
#define KESTRAPOD_RAWINPUT_WINAPI_DECL_H

#include <stdint.h>

#define WINAPI
#define CALLBACK

// Gives the raw-input code the Win32 names it compiles against: scalar types of Windows' widths,
// opaque handles, the records exchanged with the system, the flag values and the function
// signatures. Registration records go in with a target window; that window's WM_INPUT carries a
// handle in its lParam, which GetRawInputData turns into a RAWINPUT. The system reads and writes
// these records directly, so a changed width or field order would corrupt data without a compile
// error.
typedef int32_t BOOL;
typedef int32_t INT;
typedef uint8_t BYTE;
typedef uint8_t BOOLEAN;
typedef uint16_t USHORT;
typedef uint16_t WORD;
typedef uint16_t ATOM;
typedef uint32_t UINT;
typedef uint32_t DWORD;
// 32 bits on 64-bit Windows too, where a plain `long` elsewhere is often 64 and would shift the
// records' fields.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef void *LPVOID;
typedef void *PVOID;
typedef const char *LPCSTR;
typedef char *LPSTR;
typedef const char *LPCCH;
typedef BOOL *LPBOOL;
// Windows' wide characters are UTF-16 units, whatever wchar_t is here.
typedef uint16_t WCHAR;
typedef const WCHAR *LPCWCH;
typedef BYTE *LPBYTE;
typedef DWORD *LPDWORD;
typedef UINT *PUINT;
typedef DWORD REGSAM;

// Converts from the other handles implicitly; those below point to distinct incomplete structs, so
// passing one kind for another does not compile.
typedef void *HANDLE;
typedef struct HWND__ *HWND;
typedef struct HINSTANCE__ *HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HKEY__ *HKEY;
typedef HKEY *PHKEY;
typedef struct HRAWINPUT__ *HRAWINPUT;
typedef struct HMENU__ *HMENU;
typedef struct HICON__ *HICON;
typedef HICON HCURSOR;
typedef struct HBRUSH__ *HBRUSH;

typedef LONG_PTR(WINAPI *FARPROC)();
typedef LRESULT(CALLBACK *WNDPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *LPMSG;

typedef struct tagWNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
} WNDCLASSEXA;

// Complete because State holds one by value. It must be initialised before the first enter and not
// copied or moved afterwards; the owning thread may enter it again.
typedef struct _CRITICAL_SECTION {
    void *DebugInfo;
    LONG LockCount;
    LONG RecursionCount;
    HANDLE OwningThread;
    HANDLE LockSemaphore;
    ULONG_PTR SpinCount;
} CRITICAL_SECTION, *LPCRITICAL_SECTION;

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef struct _HIDD_ATTRIBUTES {
    ULONG Size;
    USHORT VendorID;
    USHORT ProductID;
    USHORT VersionNumber;
} HIDD_ATTRIBUTES, *PHIDD_ATTRIBUTES;

typedef struct tagRAWINPUTDEVICELIST {
    HANDLE hDevice;
    DWORD dwType;
} RAWINPUTDEVICELIST, *PRAWINPUTDEVICELIST;

// Usage page and usage name the kind of device; a process has one registration per kind, so a
// second one replaces the first.
typedef struct tagRAWINPUTDEVICE {
    USHORT usUsagePage;
    USHORT usUsage;
    DWORD dwFlags;
    HWND hwndTarget;
} RAWINPUTDEVICE, *PRAWINPUTDEVICE;
typedef const RAWINPUTDEVICE *PCRAWINPUTDEVICE;

typedef struct tagRID_DEVICE_INFO_MOUSE {
    DWORD dwId;
    DWORD dwNumberOfButtons;
    DWORD dwSampleRate;
    BOOL fHasHorizontalWheel;
} RID_DEVICE_INFO_MOUSE;

typedef struct tagRID_DEVICE_INFO_KEYBOARD {
    DWORD dwType;
    DWORD dwSubType;
    DWORD dwKeyboardMode;
    DWORD dwNumberOfFunctionKeys;
    DWORD dwNumberOfIndicators;
    DWORD dwNumberOfKeysTotal;
} RID_DEVICE_INFO_KEYBOARD;

typedef struct tagRID_DEVICE_INFO_HID {
    DWORD dwVendorId;
    DWORD dwProductId;
    DWORD dwVersionNumber;
    USHORT usUsagePage;
    USHORT usUsage;
} RID_DEVICE_INFO_HID;

// cbSize is set by the caller before the query, and dwType tells which member of the union is
// filled.
typedef struct tagRID_DEVICE_INFO {
    DWORD cbSize;
    DWORD dwType;
    union {
        RID_DEVICE_INFO_MOUSE mouse;
        RID_DEVICE_INFO_KEYBOARD keyboard;
        RID_DEVICE_INFO_HID hid;
    };
} RID_DEVICE_INFO;

typedef struct tagRAWINPUTHEADER {
    DWORD dwType;
    DWORD dwSize;
    HANDLE hDevice;
    WPARAM wParam;
} RAWINPUTHEADER;

// Two bytes of padding follow usFlags, as the union is aligned for ULONG. The record takes 24
// bytes; with a 64-bit header of 24, min_record_size is 48.
typedef struct tagRAWMOUSE {
    USHORT usFlags;
    union {
        ULONG ulButtons;
        __extension__ struct {
            USHORT usButtonFlags;
            // Unsigned here, but a wheel's amount is signed: 0xFF88 is 65416 as it stands and -120
            // after the cast to int16_t in translate_raw_record, which reports one step of -1.
            USHORT usButtonData;
        };
    };
    ULONG ulRawButtons;
    // A count of motion, or a position when MOUSE_MOVE_ABSOLUTE is set; zero is then a real
    // coordinate, not a lack of motion.
    LONG lLastX;
    LONG lLastY;
    ULONG ulExtraInformation;
} RAWMOUSE;

// Check header.dwType before reading data.mouse: the system's keyboard and HID records use the
// same bytes differently.
typedef struct tagRAWINPUT {
    RAWINPUTHEADER header;
    union {
        RAWMOUSE mouse;
    } data;
} RAWINPUT, *PRAWINPUT;

#define RIM_TYPEMOUSE 0
#define RIM_TYPEKEYBOARD 1
#define RIM_TYPEHID 2
#define RID_INPUT 0x10000003
#define RIDI_DEVICENAME 0x20000007
#define RIDI_DEVICEINFO 0x2000000b
#define RIDEV_REMOVE 0x00000001
#define RIDEV_EXCLUDE 0x00000010
#define RIDEV_PAGEONLY 0x00000020
// Shares its bits with EXCLUDE and PAGEONLY, so a plain AND also matches those. Compare under the
// mask: (flags & RIDEV_EXMODEMASK) == RIDEV_NOLEGACY.
#define RIDEV_NOLEGACY 0x00000030
// Delivers input while the window is in the background, and needs a non-null hwndTarget.
#define RIDEV_INPUTSINK 0x00000100
#define RIDEV_CAPTUREMOUSE 0x00000200
#define RIDEV_EXINPUTSINK 0x00001000
#define RIDEV_DEVNOTIFY 0x00002000
#define RIDEV_EXMODEMASK 0x000000F0
#define RIM_INPUT 0
#define RIM_INPUTSINK 1
#define GET_RAWINPUT_CODE_WPARAM(wParam) ((wParam) & 0xff)
#define MOUSE_MOVE_ABSOLUTE 0x01
// Transitions, not held state; one record can carry several. The ten bits to 0x0200 add up to
// button_transitions, 0x03FF.
#define RI_MOUSE_LEFT_BUTTON_DOWN 0x0001
#define RI_MOUSE_LEFT_BUTTON_UP 0x0002
#define RI_MOUSE_RIGHT_BUTTON_DOWN 0x0004
#define RI_MOUSE_RIGHT_BUTTON_UP 0x0008
#define RI_MOUSE_MIDDLE_BUTTON_DOWN 0x0010
#define RI_MOUSE_MIDDLE_BUTTON_UP 0x0020
#define RI_MOUSE_BUTTON_4_DOWN 0x0040
#define RI_MOUSE_BUTTON_4_UP 0x0080
#define RI_MOUSE_BUTTON_5_DOWN 0x0100
#define RI_MOUSE_BUTTON_5_UP 0x0200
#define RI_MOUSE_WHEEL 0x0400
#define RI_MOUSE_HWHEEL 0x0800

#define WM_DESTROY 0x0002
#define WM_INPUT_DEVICE_CHANGE 0x00FE
#define WM_INPUT 0x00FF
#define GIDC_ARRIVAL 1
#define GIDC_REMOVAL 2
#define PM_REMOVE 0x0001
#define FALSE 0
#define QS_MOUSE 0x0006
#define QS_POSTMESSAGE 0x0008
#define QS_RAWINPUT 0x0400
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
// A wait on no handles returns WAIT_OBJECT_0 + 0 when a message arrives, and this when the time
// runs out.
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
#define WS_OVERLAPPEDWINDOW 0x00CF0000L
#define CW_USEDEFAULT ((int)0x80000000)
#define HWND_MESSAGE ((HWND)(LONG_PTR)-3)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002)
#define KEY_READ 0x20019
#define ERROR_SUCCESS 0L
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define OPEN_EXISTING 3
// What CreateFileA returns on failure, so a null check does not catch it.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define CP_UTF8 65001

UINT WINAPI GetRawInputDeviceInfoA(HANDLE, UINT, LPVOID, PUINT);
BOOL WINAPI RegisterRawInputDevices(PCRAWINPUTDEVICE, UINT, UINT);
UINT WINAPI GetRawInputDeviceList(PRAWINPUTDEVICELIST, PUINT, UINT);
LRESULT WINAPI DefRawInputProc(PRAWINPUT *, INT, UINT);
UINT WINAPI GetRawInputBuffer(PRAWINPUT, PUINT, UINT);
// With a null buffer it stores the needed size and returns 0; otherwise it returns the bytes
// copied, or (UINT)-1 on failure, which read_raw_input rejects as unequal to the size.
UINT WINAPI GetRawInputData(HRAWINPUT, UINT, LPVOID, PUINT, UINT);
HWND WINAPI CreateWindowExA(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID);
ATOM WINAPI RegisterClassExA(const WNDCLASSEXA *);
BOOL WINAPI UnregisterClassA(LPCSTR, HINSTANCE);
LRESULT WINAPI DefWindowProcA(HWND, UINT, WPARAM, LPARAM);
BOOL WINAPI PeekMessageA(LPMSG, HWND, UINT, UINT, UINT);
BOOL WINAPI TranslateMessage(const MSG *);
LRESULT WINAPI DispatchMessageA(const MSG *);
BOOL WINAPI DestroyWindow(HWND);
// Wakes for input new since the queue was last looked at, so messages already seen but left there
// do not end the wait.
DWORD WINAPI MsgWaitForMultipleObjects(DWORD, const HANDLE *, BOOL, DWORD, DWORD);
UINT WINAPI GetRegisteredRawInputDevices(PRAWINPUTDEVICE, PUINT, UINT);
LONG WINAPI GetMessageTime(void);
LONG WINAPI RegOpenKeyExA(HKEY, LPCSTR, DWORD, REGSAM, PHKEY);
LONG WINAPI RegQueryValueExA(HKEY, LPCSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
LONG WINAPI RegCloseKey(HKEY);
HMODULE WINAPI GetModuleHandleA(LPCSTR);
// Wraps after about 49.7 days; unsigned subtraction still gives the elapsed time: 0x00000010 -
// 0xFFFFFFF0 is 32 ms.
DWORD WINAPI GetTickCount(void);
void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION);
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION);
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION);
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION);
HANDLE WINAPI CreateFileA(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
BOOL WINAPI CloseHandle(HANDLE);
int WINAPI WideCharToMultiByte(UINT, DWORD, LPCWCH, int, LPSTR, int, LPCCH, LPBOOL);
BOOLEAN WINAPI HidD_GetAttributes(HANDLE, PHIDD_ATTRIBUTES);
// The length is in bytes, not characters, and the string comes back as UTF-16.
BOOLEAN WINAPI HidD_GetProductString(HANDLE, PVOID, ULONG);
BOOLEAN WINAPI HidD_GetSerialNumberString(HANDLE, PVOID, ULONG);

#endif

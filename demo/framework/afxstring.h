// CString: the framework's heap-held 8-bit text, with the loading, formatting
// and appending that the dialog program uses.
#ifndef KESTRAPOD_FRAMEWORK_AFXSTRING_H
#define KESTRAPOD_FRAMEWORK_AFXSTRING_H

#include <windows.h>

class CString {
public:
    CString();
    CString(const char* psz);
    CString(const CString& stringSrc);
    ~CString();

    CString& operator=(const CString& stringSrc);
    CString& operator=(const char* psz);
    CString& operator+=(const CString& string);
    operator const char*() const { return m_pchData; }

    int GetLength() const { return m_nDataLength; }
    BOOL IsEmpty() const { return m_nDataLength == 0; }
    void Empty();

    // String resource nID of the application's resource module; FALSE (and
    // an empty text) when there is none.
    BOOL LoadString(UINT nID);
    void Format(const char* pszFormat, ...);

    // Room for nMinLength characters, to be filled by a system call;
    // ReleaseBuffer takes the length up to the first NUL.
    char* GetBuffer(int nMinLength);
    void ReleaseBuffer();

private:
    void Assign(const char* pch, int nLength);
    void Reserve(int nLength);

    char* m_pchData;
    int m_nDataLength;
    int m_nAllocLength;
};

#endif

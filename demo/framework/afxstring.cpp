#include "afxstring.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "afxwinapp.h"

// Every empty string shares this one empty text until it grows.
static char s_chNil[1] = {'\0'};

CString::CString() : m_pchData(s_chNil), m_nDataLength(0), m_nAllocLength(0) {}

CString::CString(const char* psz) : CString() { *this = psz; }

CString::CString(const CString& stringSrc) : CString() { Assign(stringSrc.m_pchData, stringSrc.m_nDataLength); }

CString::~CString() {
    if (m_nAllocLength != 0) delete[] m_pchData;
}

CString& CString::operator=(const CString& stringSrc) {
    if (this != &stringSrc) Assign(stringSrc.m_pchData, stringSrc.m_nDataLength);
    return *this;
}

CString& CString::operator=(const char* psz) {
    Assign(psz, psz != nullptr ? static_cast<int>(std::strlen(psz)) : 0);
    return *this;
}

CString& CString::operator+=(const CString& string) {
    const int nOldLength = m_nDataLength;
    const int nNewLength = nOldLength + string.m_nDataLength;
    // Appending a string to itself: copy the source before the buffer moves.
    const CString source(string);
    Reserve(nNewLength);
    std::memcpy(m_pchData + nOldLength, source.m_pchData, source.m_nDataLength);
    m_nDataLength = nNewLength;
    m_pchData[m_nDataLength] = '\0';
    return *this;
}

void CString::Empty() {
    if (m_nAllocLength != 0) delete[] m_pchData;
    m_pchData = s_chNil;
    m_nDataLength = 0;
    m_nAllocLength = 0;
}

BOOL CString::LoadString(UINT nID) {
    // A string resource holds at most 4095 characters.
    char szBuffer[4096];
    const int nLength = ::LoadStringA(AfxGetResourceHandle(), nID, szBuffer, sizeof szBuffer);
    Assign(szBuffer, nLength);
    return nLength > 0;
}

void CString::Format(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    va_list argsCopy;
    va_copy(argsCopy, args);
    const int nLength = std::vsnprintf(nullptr, 0, pszFormat, args);
    va_end(args);
    if (nLength <= 0) {
        va_end(argsCopy);
        Empty();
        return;
    }
    // The format or an argument may be this string's own text, so the new
    // text goes into a buffer of its own before the old one is freed.
    char* pchNew = new char[nLength + 1];
    std::vsnprintf(pchNew, static_cast<size_t>(nLength) + 1, pszFormat, argsCopy);
    va_end(argsCopy);
    if (m_nAllocLength != 0) delete[] m_pchData;
    m_pchData = pchNew;
    m_nDataLength = nLength;
    m_nAllocLength = nLength;
}

char* CString::GetBuffer(int nMinLength) {
    Reserve(nMinLength);
    return m_pchData;
}

void CString::ReleaseBuffer() {
    m_nDataLength = static_cast<int>(std::strlen(m_pchData));
}

void CString::Assign(const char* pch, int nLength) {
    if (nLength == 0) {
        Empty();
        return;
    }
    Reserve(nLength);
    std::memmove(m_pchData, pch, nLength);
    m_nDataLength = nLength;
    m_pchData[nLength] = '\0';
}

// Makes room for nLength characters and the NUL, keeping the current text.
void CString::Reserve(int nLength) {
    if (nLength <= m_nAllocLength && m_nAllocLength != 0) return;
    if (nLength == 0 && m_nAllocLength == 0) {
        // GetBuffer(0) still hands out a writable byte.
        nLength = 1;
    }
    char* pchNew = new char[nLength + 1];
    std::memcpy(pchNew, m_pchData, m_nDataLength + 1);
    if (m_nAllocLength != 0) delete[] m_pchData;
    m_pchData = pchNew;
    m_nAllocLength = nLength;
}

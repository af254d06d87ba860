// The framework's string formatting with the string's own text in the call.
// Freed blocks are overwritten here, so that reading the old text after it
// was freed gives a wrong result instead of passing by luck.
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "afxstring.h"

void* operator new[](size_t size) {
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr) std::abort();
    return block;
}

void operator delete[](void* block) noexcept {
    if (block == nullptr) return;
    std::memset(block, 0xDD, _msize(block));
    std::free(block);
}

void operator delete[](void* block, size_t) noexcept { operator delete[](block); }

namespace {

struct OwnTextCase {
    const char* name;
    const char* start;
    std::function<void(CString&)> format;
    const char* expected;
};

TEST(CStringFormat, TakesItsOwnTextAsArgumentOrFormat) {
    const OwnTextCase cases[] = {
        {"own text twice, the result longer", "abc",
         [](CString& s) { s.Format("%s-%s", static_cast<const char*>(s), static_cast<const char*>(s)); },
         "abc-abc"},
        {"own text after a prefix, the result shorter", "abcdef",
         [](CString& s) { s.Format("x%.3s", static_cast<const char*>(s)); }, "xabc"},
        {"own text as the format", "%d%%", [](CString& s) { s.Format(s, 5); }, "5%"},
        {"own text as the format, the result longer", "<%s|%s>",
         [](CString& s) { s.Format(s, "left", "right"); }, "<left|right>"},
    };
    for (const OwnTextCase& c : cases) {
        CString s(c.start);
        c.format(s);
        EXPECT_STREQ(static_cast<const char*>(s), c.expected) << c.name;
        EXPECT_EQ(s.GetLength(), static_cast<int>(std::strlen(c.expected))) << c.name;
    }
}

TEST(CStringFormat, AnEmptyResultEmptiesTheString) {
    CString s("abc");
    s.Format("%s", "");
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_STREQ(static_cast<const char*>(s), "");
    s += CString("de");
    EXPECT_STREQ(static_cast<const char*>(s), "de");
}

}  // namespace

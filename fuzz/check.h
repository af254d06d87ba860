// What every fuzz target shares: a byte reader over the input, and a check
// that aborts.
#ifndef KESTRAPOD_FUZZ_CHECK_H
#define KESTRAPOD_FUZZ_CHECK_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// A violated property is a finding: libFuzzer keeps the input that caused it.
#define FUZZ_CHECK(condition)                                                          \
    do {                                                                               \
        if (!(condition)) {                                                            \
            fprintf(stderr, "%s:%d: violated: %s\n", __FILE__, __LINE__, #condition); \
            abort();                                                                   \
        }                                                                              \
    } while (0)

namespace fuzz {

// Reads the input front to back; past its end every read gives zeros.
struct Reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;

    bool done() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(byte() | byte() << 8); }
    uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
    // Up to `room` bytes, as many as remain.
    size_t bytes(void *to, size_t room)
    {
        const size_t left = at < size ? size - at : 0;
        const size_t n = room < left ? room : left;
        memcpy(to, data + at, n);
        at += n;
        return n;
    }
};

}

#endif

#include "label.h"

#include <string.h>

#include "device_table.h"

namespace kestrapod {

namespace {

bool continues_character(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The bytes of the character this byte begins; 1 for a byte that begins none
// of more than one byte.
size_t character_bytes(unsigned char byte) { return byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1; }

}

size_t label_length(const char *text, size_t length, size_t room)
{
    if (length <= room)
        return length;
    // When the first byte left out continues a character begun within the
    // kept bytes, that character goes whole. A UTF-8 character has at most
    // three bytes after its first; text that is no UTF-8 is cut where it is.
    if (!continues_character(static_cast<unsigned char>(text[room])))
        return room;
    for (size_t back = 1; back <= 3 && back <= room; ++back) {
        const unsigned char byte = static_cast<unsigned char>(text[room - back]);
        if (continues_character(byte))
            continue;
        return character_bytes(byte) > back ? room - back : room;
    }
    return room;
}

void write_label(char *label, const char *name, size_t length)
{
    if (!name || length == 0) {
        memcpy(label, default_label, sizeof default_label);
        return;
    }
    const size_t kept = label_length(name, length, device_label_size - 1);
    memcpy(label, name, kept);
    label[kept] = 0;
}

}

// The shared memory through which the dialog test's probe scripts the
// stand-in library inside the dialog's process: the probe appends events, the
// stand-in hands them out, and both see how often each operation was called.
#ifndef KESTRAPOD_TESTS_DIALOG_STANDIN_QUEUE_H
#define KESTRAPOD_TESTS_DIALOG_STANDIN_QUEUE_H

#include <windows.h>

#include "kestrapod.h"

namespace standin {

constexpr const char* kMappingName = "KestrapodDialogStandinQueue";
constexpr LONG kCapacity = 4096;

struct Queue {
    volatile LONG write_count;  // events appended by the probe, ever
    volatile LONG read_count;   // events handed out by KestrapodNextEvent, ever
    volatile LONG start_calls;
    volatile LONG stop_calls;
    volatile LONG label_calls;
    InputEvent events[kCapacity];
};

// Opens the queue, creating it zeroed if neither side has yet.
inline Queue* open_queue() {
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Queue), kMappingName);
    if (mapping == nullptr) return nullptr;
    return static_cast<Queue*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Queue)));
}

}  // namespace standin

#endif

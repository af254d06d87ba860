// A stand-in for the Kestrapod library, linked into a test build of the
// dialog: it reports the mice named in KESTRAPOD_STANDIN_MICE (labels
// separated by '|'), or the start result in KESTRAPOD_STANDIN_START, and hands
// out the events the probe queues in shared memory.
#include <cstdlib>
#include <cstring>

#include "kestrapod.h"
#include "standin_queue.h"

namespace {

constexpr int kMaxMice = 32;

standin::Queue* g_queue = nullptr;
char g_labels[kMaxMice][256];
int32_t g_count = 0;
bool g_started = false;

// Fills g_labels and returns how many there are: "A|B" gives 2, "A||B" gives 3 with an empty label
// in the middle, and an unset or empty variable gives 0. Labels are cut to 255 bytes and those
// after the 32nd are ignored.
int32_t read_mice() {
    char text[kMaxMice * 256];
    const DWORD length = GetEnvironmentVariableA("KESTRAPOD_STANDIN_MICE", text, sizeof text);
    if (length == 0 || length >= sizeof text) return 0;
    int32_t count = 0;
    const char* label = text;
    while (count < kMaxMice) {
        const char* end = std::strchr(label, '|');
        const size_t size = end != nullptr ? static_cast<size_t>(end - label) : std::strlen(label);
        const size_t kept = size < 255 ? size : 255;
        std::memcpy(g_labels[count], label, kept);
        g_labels[count][kept] = '\0';
        ++count;
        if (end == nullptr) break;
        label = end + 1;
    }
    return count;
}

}  // namespace

// The call is counted even when it is refused with -1 because a start is already in force; that
// refusal leaves the labels and count as they were.
extern "C" int32_t KestrapodStart(void) {
    if (g_queue == nullptr) g_queue = standin::open_queue();
    if (g_queue != nullptr) InterlockedIncrement(&g_queue->start_calls);
    if (g_started) return -1;
    g_count = read_mice();
    char result[16];
    if (GetEnvironmentVariableA("KESTRAPOD_STANDIN_START", result, sizeof result) > 0) {
        g_count = static_cast<int32_t>(std::atoi(result));
    }
    g_started = g_count > 0;
    return g_count;
}

extern "C" void KestrapodStop(void) {
    if (g_queue != nullptr) InterlockedIncrement(&g_queue->stop_calls);
    g_started = false;
}

extern "C" const char* KestrapodDeviceLabel(uint32_t index) {
    if (g_queue != nullptr) InterlockedIncrement(&g_queue->label_calls);
    // A start result set by the environment may exceed the table, hence the separate test against
    // kMaxMice.
    if (!g_started || index >= static_cast<uint32_t>(g_count) || index >= kMaxMice) return nullptr;
    return g_labels[index];
}

extern "C" int32_t KestrapodNextEvent(InputEvent* event) {
    if (!g_started || g_queue == nullptr) return 0;
    const LONG read = g_queue->read_count;
    if (read == g_queue->write_count) return 0;
    *event = g_queue->events[read % standin::kCapacity];
    // The count rises only after the event is copied, so its slot is not reported as free too
    // early. Counts keep growing and the slot is the remainder: event 4097 lies in slot 1.
    InterlockedExchange(&g_queue->read_count, read + 1);
    return 1;
}

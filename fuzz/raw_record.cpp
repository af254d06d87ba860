// One raw record of arbitrary bytes and an arbitrary reported size, through
// the capture window's procedure, record reading and translation.
//
// Input: reported size (4 bytes), a mode byte, a read result (4 bytes), the
// number of mice (1 byte), the record's bytes. Mode bit 0: the read returns
// the given result instead of the number of bytes copied; bit 1: the
// record's device handle is replaced by that of mouse (byte 0 of the record
// modulo the count), so that most records come from a known mouse.
#include "harness.h"

#include "rawinput/translate.h"

namespace {

constexpr int max_record = 2048;

// What translation must yield for a record read whole, built from the table
// of the record's format, independently of the library's code.
int expected_events(const RAWINPUT &record, int32_t device, InputEvent *out)
{
    int n = 0;
    auto add = [&](int32_t kind, int32_t control, int32_t amount) {
        out[n++] = InputEvent{kind, device, control, amount, 0, 0};
    };
    const RAWMOUSE &m = record.data.mouse;
    if (m.usFlags & MOUSE_MOVE_ABSOLUTE) {
        add(AbsoluteMotion, 0, m.lLastX);
        add(AbsoluteMotion, 1, m.lLastY);
    } else {
        if (m.lLastX)
            add(RelativeMotion, 0, m.lLastX);
        if (m.lLastY)
            add(RelativeMotion, 1, m.lLastY);
    }
    for (int bit = 0; bit < 10; ++bit)
        if (m.usButtonFlags & (1u << bit))
            add(ButtonChange, bit / 2, bit % 2 == 0 ? 1 : 0);
    if (m.usButtonFlags & RI_MOUSE_WHEEL) {
        const int16_t delta = static_cast<int16_t>(m.usButtonData);
        if (delta)
            add(WheelStep, 0, delta > 0 ? 1 : -1);
    }
    return n;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::reset_library();
    fuzz::Reader in{data, size};
    const UINT reported = in.u32();
    const uint8_t mode = in.byte();
    const UINT read_result = in.u32();
    const int mice = 1 + in.byte() % kestrapod::max_devices;

    HANDLE handles[kestrapod::max_devices];
    for (int i = 0; i < mice; ++i)
        handles[i] = sim::add_mouse("\\\\?\\HID#VID_0001&PID_0001#0&0000&0&0#{x}");
    FUZZ_CHECK(KestrapodStart() == mice);

    // Padded with zeros up to the reported size, as far as the system holds.
    unsigned char bytes[max_record] = {};
    size_t length = in.bytes(bytes, sizeof bytes);
    if (reported > length)
        length = reported < max_record ? reported : max_record;
    if ((mode & 2) && length >= sizeof(RAWINPUTHEADER)) {
        const HANDLE device = handles[bytes[0] % mice];
        memcpy(bytes + offsetof(RAWINPUTHEADER, hDevice), &device, sizeof device);
    }
    const UINT result = (mode & 1) ? read_result : sim::copied_size;
    const HRAWINPUT handle = sim::store_record(bytes, static_cast<UINT>(length), reported, result);

    const LRESULT answer = kestrapod::rawinput::capture_window_proc(sim::registration().target, WM_INPUT, 0,
                                                                    reinterpret_cast<LPARAM>(handle));
    FUZZ_CHECK(answer == sim::def_window_proc_result);

    // A record is taken when the system reports a whole mouse record within
    // the reading buffer and then copies exactly that much.
    const UINT copied = length < reported ? static_cast<UINT>(length) : reported;
    // The simulated system reads its marker value as "the bytes copied".
    const UINT returned = (mode & 1) && read_result != sim::copied_size ? read_result : copied;
    using kestrapod::rawinput::max_record_size;
    using kestrapod::rawinput::min_record_size;
    const bool taken = reported >= min_record_size && reported <= max_record_size && returned == reported;
    RAWINPUT record;
    memcpy(&record, bytes, sizeof record);
    int32_t device = -1;
    if (taken && record.header.dwType == RIM_TYPEMOUSE)
        for (int i = 0; i < mice && device < 0; ++i)
            if (handles[i] == record.header.hDevice)
                device = i;
    InputEvent expected[16];
    const int expected_count = device >= 0 ? expected_events(record, device, expected) : 0;
    FUZZ_CHECK(expected_count <= 13);
    FUZZ_CHECK(sim::raw_data_reads() ==
               (reported >= min_record_size && reported <= max_record_size ? 1 : 0));
    // The lock is taken once for a record from a known mouse, never otherwise.
    FUZZ_CHECK(sim::lock().enters == (device >= 0 ? 1 : 0));

    // Every event comes out once, in order, tagged with its mouse; then nothing.
    for (int i = 0; i < expected_count; ++i) {
        InputEvent event{};
        FUZZ_CHECK(KestrapodNextEvent(&event) == 1);
        FUZZ_CHECK(event.kind == expected[i].kind && event.device == expected[i].device &&
                   event.control == expected[i].control && event.amount == expected[i].amount);
        FUZZ_CHECK(event.device >= 0 && event.device < mice);
    }
    InputEvent after{7, 7, 7, 7, 7, 7};
    FUZZ_CHECK(KestrapodNextEvent(&after) == 0);
    FUZZ_CHECK(after.kind == 7 && after.device == 7 && after.amount == 7);
    fuzz::check_invariants();
    KestrapodStop();
    return 0;
}

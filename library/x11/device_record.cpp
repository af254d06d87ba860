/*
 * Writes a mouse's record from its name and two property replies, replacing every text and id an
 * earlier mouse left in that slot.
 */
#include "device_record.h"

#include "common/report.h"
#include "properties.h"

namespace kestrapod::x11 {

namespace {

// A USB or Bluetooth id has 16 bits; anything wider is not one.
uint16_t id_of(uint32_t value) { return value <= 0xFFFF ? static_cast<uint16_t>(value) : 0; }

}

void fill_device_record(int32_t index, const char *name, size_t length, const void *node, const void *product_id)
{
    KestrapodDeviceInfo &record = device_record(index);
    write_text(record.product, name, length);
    size_t node_length = 0;
    const char *const node_text = text_value(node, node_length);
    write_text(record.location, node_text, node_length);
    record.serial[0] = 0;
    uint32_t vendor = 0, product = 0;
    integer_pair(product_id, vendor, product);
    // A value too wide becomes 0 instead of being cut: 0x10001 would otherwise pass as id 1.
    record.vendor_id = id_of(vendor);
    record.product_id = id_of(product);
}

}

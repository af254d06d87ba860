/*
 * Holds the device names, zeroed at start, so each begins empty.
 */
#include "device_table.h"

namespace rawinput {

DeviceIdentity device_identities[max_devices];

}

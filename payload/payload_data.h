// The payload inside the executable as read-only data: payload_data starts
// the image's last section and payload_size sits in its build value slots
// (rules/build_value_list.h); voskar-pack writes both when an application
// is packed (never computed at run time).
#pragma once

#include <stdint.h>

extern "C" const unsigned char payload_data[];
extern "C" const uint64_t payload_size;
// The manifest (rules/manifest_format.h) follows the container at
// payload_data + payload_size; 0 when the build has none.
extern "C" const uint64_t manifest_size;

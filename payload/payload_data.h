// The payload compiled into the executable as read-only data. Both symbols are
// emitted when an application is packed (never computed at run time).
#pragma once

#include <stdint.h>

extern "C" const unsigned char payload_data[];
extern "C" const uint64_t payload_size;

#include "payload/record_reading.h"

#include "diagnostics/fatal.h"
#include "payload/payload_stream.h"
#include "rules/record_codec.h"
#include "rules/record_name_rule.h"

bool read_record_name(wchar_t* name, size_t capacity)
{
    size_t length = 0;
    for (;;) {
        unsigned char bytes[record_unit_size];
        read_payload_bytes(bytes, record_unit_size);
        const wchar_t unit = static_cast<wchar_t>(decode_name_unit(bytes));
        if (unit == 0) {
            name[length] = 0;
            if (length == 0) return false;
            // Nothing is ever written outside the extraction directory, even
            // before the frame's check has had its say, and nothing to a device.
            if (!record_name_stays_inside(name) || record_name_names_device(name)) fatal_decode_failed();
            return true;
        }
        // Packing never makes a name this long: the payload is damaged.
        if (length + 1 >= capacity) fatal_decode_failed();
        name[length++] = unit;
    }
}

uint64_t read_record_size()
{
    unsigned char bytes[record_size_field_size];
    read_payload_bytes(bytes, record_size_field_size);
    return decode_u64_le(bytes);
}

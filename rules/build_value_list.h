// Every value that packing writes into a launcher image, one line each:
//   X(name, kind, capacity)
// kind number:    an unsigned 64-bit little-endian value (capacity 1),
//                 declared by the launcher as extern "C" const uint64_t name;
// kind wide_text: a NUL-terminated UTF-16 string in a slot of capacity code
//                 units, terminator included, declared as
//                 extern "C" const wchar_t name[];
// The launcher images reserve one slot per line (launcher/build_value_slots.S)
// and list them in a table that voskar-pack reads back; voskar-pack fills each
// slot from the field of the same name (packer/image/build_values.h). Adding a value
// is one line here, its declaration beside the others (payload/build_inputs.h)
// and its stand-in for unpacked test programs
// (tests/win/support/unpacked_build_inputs.cpp).
//
// Plain macros only: the assembler's preprocessor reads this file too.
#pragma once

#define VOSKAR_BUILD_VALUES(X)              \
    X(payload_size, number, 1)              \
    X(product_name, wide_text, 1024)        \
    X(product_version, wide_text, 256)      \
    X(file_version, wide_text, 256)         \
    X(version_string, wide_text, 512)       \
    X(extraction_template, wide_text, 4096) \
    X(end_app_with_launcher, number, 1)     \
    X(sweep_dead_runs, number, 1)           \
    X(session_end_window, number, 1)        \
    X(unpack_window, number, 1)             \
    X(unpacked_size, number, 1)             \
    X(cache_mode, number, 1)                \
    X(manifest_size, number, 1)             \
    X(payload_identity, wide_text, 33)      \
    X(main_is_executable, number, 1)

// Values of unpack_window: the window a windowed build shows while it
// unpacks: none (--no-progress-window), the progress window, or the picture
// of --splash (bitmap resource 1).
#define VOSKAR_UNPACK_WINDOW_NONE 0
#define VOSKAR_UNPACK_WINDOW_PROGRESS 1
#define VOSKAR_UNPACK_WINDOW_SPLASH 2

// The table at the start of the build values section: its magic, its format,
// and the size of its fixed fields.
#define VOSKAR_BUILD_VALUE_MAGIC "VOSKVALS"
#define VOSKAR_BUILD_VALUE_FORMAT 1
#define VOSKAR_BUILD_VALUE_NAME_SIZE 40
#define VOSKAR_KIT_IDENTITY_SIZE 64
// Section names of the build values and the payload container: the linker
// places them last, the payload at the very end, so that it can grow.
#define VOSKAR_BUILD_VALUE_SECTION ".voskval"
#define VOSKAR_PAYLOAD_SECTION ".voskpay"

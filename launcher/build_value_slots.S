// The slots a launcher image reserves for what packing writes in: the table
// of build values that voskar-pack reads back, one slot per value, and the
// payload container. Linked into the launcher images only; test programs
// that are not packed get stand-ins instead.
//
// The table (little-endian): the magic (8 bytes), the format and the number
// of values (32 bits each), the kit identity (ASCII, NUL-padded), then per
// value its name (ASCII, NUL-padded), kind, capacity in units, offset of its
// slot from the start of the section and the slot's size in bytes (32 bits
// each). The slots are zero; the placeholder payload is an empty container.
#include "rules/build_value_list.h"
#include "kit_identity.h"

#define KIND_number 1
#define KIND_wide_text 2
#define UNIT_number 8
#define UNIT_wide_text 2

#define COUNT_ONE(name, kind, capacity) +1
#define TABLE_ENTRY(name, kind, capacity)                                     \
    table_name_##name: .ascii #name ;                                         \
    .space VOSKAR_BUILD_VALUE_NAME_SIZE - (. - table_name_##name) ;           \
    .long KIND_##kind ; .long capacity ; .long name - build_value_table ;     \
    .long (capacity) * UNIT_##kind ;
#define SLOT(name, kind, capacity)                                            \
    .globl name ; .p2align 3 ; name: .space (capacity) * UNIT_##kind ;

    .section .voskval,"dr"
    .p2align 4
build_value_table:
    .ascii VOSKAR_BUILD_VALUE_MAGIC
    .long VOSKAR_BUILD_VALUE_FORMAT
    .long 0 VOSKAR_BUILD_VALUES(COUNT_ONE)
table_identity:
    .ascii VOSKAR_KIT_IDENTITY
    .space VOSKAR_KIT_IDENTITY_SIZE - (. - table_identity)
    VOSKAR_BUILD_VALUES(TABLE_ENTRY)
    VOSKAR_BUILD_VALUES(SLOT)

    .section .voskpay,"dr"
    .globl payload_data
    .p2align 4
payload_data:
    .byte 'Z', 'Q', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0

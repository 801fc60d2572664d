// The values packing writes into a launcher image's build values section
// (rules/build_value_list.h): the strings chosen for an application, one
// field per value, and the table of slots that each image carries.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "rules/build_value_list.h"

// Strings configured for an application, as the user gave them or their
// defaults.
struct build_strings {
    std::u16string extraction_template;
    std::u16string product_name;
    std::u16string product_version;
    std::u16string file_version;
};

// The combined version string: product version, "-", file version.
std::u16string version_string_of(const build_strings& strings);

#define VOSKAR_FIELD_TYPE_number uint64_t
#define VOSKAR_FIELD_TYPE_wide_text std::u16string
#define VOSKAR_BUILD_VALUE_FIELD(name, kind, capacity) VOSKAR_FIELD_TYPE_##kind name = {};

// One field per build value, named and typed after its line in the list.
struct build_value_set {
    VOSKAR_BUILD_VALUES(VOSKAR_BUILD_VALUE_FIELD)
};

#undef VOSKAR_BUILD_VALUE_FIELD

// The values of an application with these strings and a payload container
// of payload_size bytes. Values added later keep their zero defaults here
// and are set by the caller.
build_value_set build_values_of(const build_strings& strings, uint64_t payload_size);

enum class build_value_kind : uint32_t { number = 1, wide_text = 2 };

// One slot of an image's table: where the value of that name goes.
struct build_value_slot {
    std::string name;
    build_value_kind kind;
    uint32_t capacity;  // units: 1 for a number, code units with the terminator for text
    uint32_t offset;    // from the start of the section
    uint32_t size;      // bytes
};

struct build_value_table {
    std::string identity;  // the kit identity the image was built with
    std::vector<build_value_slot> slots;
};

// Reads the table at the start of section (the bytes of the build values
// section). Returns "" on success, else what is wrong with it.
std::string read_build_value_table(const std::string& section, build_value_table* table);

// "" when table has exactly the slots this voskar-pack writes (names, kinds
// and capacities of rules/build_value_list.h, in that order), else what
// differs.
std::string compare_with_own_values(const build_value_table& table);

// Fails with one line when a text of values is too long for its slot in
// this build's images ("the extraction template is ... long").
void check_build_values(const build_value_set& values);

// Writes every value of values into its slot of section. Fails with one
// line when a text does not fit its slot.
void fill_build_values(std::string* section, const build_value_table& table, const build_value_set& values);

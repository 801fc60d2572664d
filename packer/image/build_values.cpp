#include "packer/image/build_values.h"

#include <string.h>

#include "packer/host/tool_failure.h"
#include "packer/text/little_endian.h"

namespace {

// Table layout (launcher/build_value_slots.S).
constexpr size_t magic_size = 8;
constexpr size_t header_size = magic_size + 4 + 4 + VOSKAR_KIT_IDENTITY_SIZE;
constexpr size_t entry_size = VOSKAR_BUILD_VALUE_NAME_SIZE + 4 * 4;

// NUL-padded ASCII field.
std::string padded_text(const std::string& bytes, size_t offset, size_t size)
{
    std::string text = bytes.substr(offset, size);
    size_t end = text.find('\0');
    return end == std::string::npos ? text : text.substr(0, end);
}

struct own_value {
    const char* name;
    build_value_kind kind;
    uint32_t capacity;
};

#define VOSKAR_OWN_VALUE(name, kind, capacity) {#name, build_value_kind::kind, capacity},
constexpr own_value own_values[] = {VOSKAR_BUILD_VALUES(VOSKAR_OWN_VALUE)};
#undef VOSKAR_OWN_VALUE

const build_value_slot& slot_named(const build_value_table& table, const char* name)
{
    for (const build_value_slot& slot : table.slots) {
        if (slot.name == name) return slot;
    }
    fail("the launcher image has no slot for the build value '%s'", name);
}

void put_value(std::string* section, const build_value_slot& slot, uint64_t value)
{
    for (int i = 0; i < 8; ++i) (*section)[slot.offset + i] = static_cast<char>(value >> (8 * i));
}

// "extraction template" for extraction_template.
std::string spoken_name(const char* name)
{
    std::string text = name;
    for (char& c : text) {
        if (c == '_') c = ' ';
    }
    return text;
}

void check_length(const char* name, const std::u16string& value, uint32_t capacity)
{
    if (value.size() + 1 > capacity) {
        fail("the %s is %zu UTF-16 units long; at most %u fit", spoken_name(name).c_str(), value.size(),
             capacity - 1);
    }
}

void check_length(const char*, uint64_t, uint32_t) { }

void put_value(std::string* section, const build_value_slot& slot, const std::u16string& value)
{
    check_length(slot.name.c_str(), value, slot.capacity);
    for (size_t i = 0; i < slot.capacity; ++i) {
        char16_t unit = i < value.size() ? value[i] : 0;
        (*section)[slot.offset + 2 * i] = static_cast<char>(unit & 0xFF);
        (*section)[slot.offset + 2 * i + 1] = static_cast<char>(unit >> 8);
    }
}

}  // namespace

std::u16string version_string_of(const build_strings& strings)
{
    return strings.product_version + u"-" + strings.file_version;
}

build_value_set build_values_of(const build_strings& strings, uint64_t payload_size)
{
    build_value_set values;
    values.payload_size = payload_size;
    values.extraction_template = strings.extraction_template;
    values.product_name = strings.product_name;
    values.product_version = strings.product_version;
    values.file_version = strings.file_version;
    values.version_string = version_string_of(strings);
    return values;
}

std::string read_build_value_table(const std::string& section, build_value_table* table)
{
    if (section.size() < header_size || section.compare(0, magic_size, VOSKAR_BUILD_VALUE_MAGIC) != 0) {
        return "no table of build values";
    }
    if (little_endian_at(section, magic_size, 4) != VOSKAR_BUILD_VALUE_FORMAT) {
        return "a table of build values in another format";
    }
    uint32_t count = little_endian_at(section, magic_size + 4, 4);
    if (header_size + static_cast<uint64_t>(count) * entry_size > section.size()) {
        return "a table of build values that does not fit its section";
    }
    table->identity = padded_text(section, magic_size + 8, VOSKAR_KIT_IDENTITY_SIZE);
    table->slots.clear();
    for (uint32_t i = 0; i < count; ++i) {
        size_t at = header_size + i * entry_size;
        build_value_slot slot;
        slot.name = padded_text(section, at, VOSKAR_BUILD_VALUE_NAME_SIZE);
        at += VOSKAR_BUILD_VALUE_NAME_SIZE;
        uint32_t kind = little_endian_at(section, at, 4);
        slot.capacity = little_endian_at(section, at + 4, 4);
        slot.offset = little_endian_at(section, at + 8, 4);
        slot.size = little_endian_at(section, at + 12, 4);
        uint64_t unit = kind == static_cast<uint32_t>(build_value_kind::number)      ? 8
                        : kind == static_cast<uint32_t>(build_value_kind::wide_text) ? 2
                                                                                     : 0;
        if (unit == 0 || slot.capacity == 0 || static_cast<uint64_t>(slot.capacity) * unit != slot.size ||
            static_cast<uint64_t>(slot.offset) + slot.size > section.size() ||
            slot.offset < header_size + count * entry_size) {
            return "a build value slot '" + slot.name + "' out of place";
        }
        slot.kind = static_cast<build_value_kind>(kind);
        table->slots.push_back(slot);
    }
    return "";
}

std::string compare_with_own_values(const build_value_table& table)
{
    size_t count = sizeof own_values / sizeof own_values[0];
    for (size_t i = 0; i < count || i < table.slots.size(); ++i) {
        if (i >= table.slots.size()) return std::string("it has no build value '") + own_values[i].name + "'";
        const build_value_slot& slot = table.slots[i];
        if (i >= count) return "it has a build value '" + slot.name + "' that this voskar-pack does not write";
        if (slot.name != own_values[i].name || slot.kind != own_values[i].kind ||
            slot.capacity != own_values[i].capacity) {
            return "its build value '" + slot.name + "' differs from this voskar-pack's '" + own_values[i].name + "'";
        }
    }
    return "";
}

void check_build_values(const build_value_set& values)
{
#define VOSKAR_CHECK_VALUE(name, kind, capacity) check_length(#name, values.name, capacity);
    VOSKAR_BUILD_VALUES(VOSKAR_CHECK_VALUE)
#undef VOSKAR_CHECK_VALUE
}

void fill_build_values(std::string* section, const build_value_table& table, const build_value_set& values)
{
#define VOSKAR_FILL_VALUE(name, kind, capacity) put_value(section, slot_named(table, #name), values.name);
    VOSKAR_BUILD_VALUES(VOSKAR_FILL_VALUE)
#undef VOSKAR_FILL_VALUE
}

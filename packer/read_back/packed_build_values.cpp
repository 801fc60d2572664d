#include "packer/read_back/packed_build_values.h"

#include "packer/image/pe_image.h"
#include "packer/text/utf16_text.h"

namespace {

void read_value(const std::string& section, const build_value_slot& slot, uint64_t* value)
{
    uint64_t number = 0;
    for (int i = 7; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(section[slot.offset + i]);
    *value = number;
}

void read_value(const std::string& section, const build_value_slot& slot, std::u16string* value)
{
    value->clear();
    for (size_t i = 0; i < slot.capacity; ++i) {
        char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(section[slot.offset + 2 * i]) |
                                              static_cast<unsigned char>(section[slot.offset + 2 * i + 1]) << 8);
        if (unit == 0) break;
        value->push_back(unit);
    }
}

template <typename Value>
std::string read_named(const std::string& section, const build_value_table& table, const char* name,
                       build_value_kind kind, Value* value)
{
    for (const build_value_slot& slot : table.slots) {
        if (slot.name == name) {
            if (slot.kind != kind) return std::string("a build value '") + name + "' of another kind";
            read_value(section, slot, value);
            return "";
        }
    }
    return std::string("no build value '") + name + "'";
}

}  // namespace

std::string read_packed_build_values(const unsigned char* bytes, size_t size, build_value_set* values)
{
    // The headers lie at the start; the section table is all that is read of them.
    std::string head(reinterpret_cast<const char*>(bytes), size < 65536 ? size : 65536);
    pe_headers headers;
    std::string fault = read_pe_headers(head, &headers);
    if (!fault.empty()) return fault;
    for (const pe_section& section : headers.sections) {
        if (section.name != VOSKAR_BUILD_VALUE_SECTION) continue;
        if (static_cast<uint64_t>(section.raw_pointer) + section.raw_size > size) return "a truncated executable";
        std::string data(reinterpret_cast<const char*>(bytes) + section.raw_pointer, section.raw_size);
        build_value_table table;
        fault = read_build_value_table(data, &table);
        if (!fault.empty()) return fault;
#define VOSKAR_READ_VALUE(name, kind, capacity) \
    if (fault.empty()) fault = read_named(data, table, #name, build_value_kind::kind, &values->name);
        VOSKAR_BUILD_VALUES(VOSKAR_READ_VALUE)
#undef VOSKAR_READ_VALUE
        return fault;
    }
    return "no build values section";
}

std::string extraction_mode_line(const build_value_set& values)
{
    std::string where = utf16_to_utf8(values.extraction_template);
    std::string identity = utf16_to_utf8(values.payload_identity);
    std::string line = values.cache_mode != 0
                           ? "mode: cache, unpacks once into " + where + " and runs from there on later starts"
                           : "mode: per run, unpacks into " + where + " and deletes it after the run";
    if (!identity.empty()) line += " (payload " + identity + ")";
    line += values.main_is_executable != 0 ? "\nmain program: executable, started as its own process once unpacked"
                                           : "\nmain program: DLL, loaded by a second copy of the launcher";
    return line + "\n";
}

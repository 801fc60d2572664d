#include "pe_builder.h"

namespace {

void put(std::string* bytes, size_t at, uint64_t value, int count)
{
    if (bytes->size() < at + count) bytes->resize(at + count, '\0');
    for (int i = 0; i < count; ++i) (*bytes)[at + i] = (char)(value >> (8 * i));
}

}  // namespace

std::string crafted_pe(const pe_recipe& recipe)
{
    const uint32_t file_alignment = 0x200, section_rva = 0x1000;
    const uint32_t optional_size = recipe.pe32_plus ? 240 : 224;
    const uint32_t directories_at = recipe.pe32_plus ? 112 : 96;

    // The section body, addressed from section_rva.
    std::string body;
    auto rva_of = [&](size_t offset) { return (uint32_t)(section_rva + offset); };
    auto add_name = [&](const std::string& name) {
        size_t at = body.size();
        body += name;
        body.push_back('\0');
        return rva_of(at);
    };
    auto align = [&]() { body.resize((body.size() + 7) & ~size_t(7), '\0'); };

    uint32_t export_rva = 0, export_size = 0;
    if (!recipe.exports.empty()) {
        size_t directory = body.size();
        body.resize(directory + 40, '\0');
        size_t functions = body.size();
        body.resize(functions + 4 * recipe.exports.size(), '\0');
        size_t names = body.size();
        body.resize(names + 4 * recipe.exports.size(), '\0');
        size_t ordinals = body.size();
        body.resize(ordinals + 2 * recipe.exports.size(), '\0');
        uint32_t dll_name = add_name("crafted.dll");
        for (size_t i = 0; i < recipe.exports.size(); ++i) {
            uint32_t name = add_name(recipe.exports[i]);
            put(&body, functions + 4 * i, section_rva, 4);
            put(&body, names + 4 * i, name, 4);
            put(&body, ordinals + 2 * i, i, 2);
        }
        put(&body, directory + 12, dll_name, 4);
        put(&body, directory + 16, 1, 4);  // ordinal base
        put(&body, directory + 20, recipe.exports.size(), 4);
        put(&body, directory + 24, recipe.exports.size(), 4);
        put(&body, directory + 28, rva_of(functions), 4);
        put(&body, directory + 32, rva_of(names), 4);
        put(&body, directory + 36, rva_of(ordinals), 4);
        export_rva = rva_of(directory);
        export_size = (uint32_t)(body.size() - directory);
        align();
    }
    // Descriptor tables: entry_size bytes each, the name at name_field, a
    // zero entry at the end; every thunk list is an empty one.
    auto add_descriptors = [&](const std::vector<std::string>& dlls, uint32_t entry_size, uint32_t name_field,
                               uint32_t* rva, uint32_t* size) {
        if (dlls.empty()) return;
        size_t thunk = body.size();
        body.resize(thunk + 8, '\0');
        size_t table = body.size();
        body.resize(table + entry_size * (dlls.size() + 1), '\0');
        for (size_t i = 0; i < dlls.size(); ++i) {
            uint32_t name = add_name(dlls[i]);
            size_t entry = table + entry_size * i;
            put(&body, entry + name_field, name, 4);
            if (entry_size == 20) {
                put(&body, entry, rva_of(thunk), 4);
                put(&body, entry + 16, rva_of(thunk), 4);
            } else {
                put(&body, entry, 1, 4);  // attributes: RVAs
            }
        }
        *rva = rva_of(table);
        *size = entry_size * (uint32_t)(dlls.size() + 1);
        align();
    };
    uint32_t import_rva = 0, import_size = 0, delay_rva = 0, delay_size = 0;
    add_descriptors(recipe.imports, 20, 12, &import_rva, &import_size);
    add_descriptors(recipe.delay_imports, 32, 4, &delay_rva, &delay_size);
    // Resource directory: root, one type directory per run of equal types,
    // one language directory per resource, data entries, then the data.
    uint32_t resource_rva = 0, resource_size = 0;
    if (!recipe.resources.empty()) {
        const std::vector<pe_resource>& items = recipe.resources;
        std::vector<std::vector<size_t>> runs;
        for (size_t i = 0; i < items.size(); ++i) {
            if (runs.empty() || items[runs.back()[0]].type != items[i].type) runs.push_back({});
            runs.back().push_back(i);
        }
        size_t root = body.size();
        size_t at = 16 + 8 * runs.size();
        std::vector<size_t> type_dirs;
        for (const std::vector<size_t>& run : runs) {
            type_dirs.push_back(at);
            at += 16 + 8 * run.size();
        }
        size_t language_dirs = at, data_entries = at + 24 * items.size();
        size_t data = data_entries + 16 * items.size();
        body.resize(root + data, '\0');
        put(&body, root + 14, runs.size(), 2);
        for (size_t r = 0; r < runs.size(); ++r) {
            put(&body, root + 16 + 8 * r, items[runs[r][0]].type, 4);
            put(&body, root + 16 + 8 * r + 4, 0x80000000u | type_dirs[r], 4);
            put(&body, root + type_dirs[r] + 14, runs[r].size(), 2);
            for (size_t k = 0; k < runs[r].size(); ++k) {
                size_t i = runs[r][k], entry = root + type_dirs[r] + 16 + 8 * k;
                put(&body, entry, items[i].id, 4);
                put(&body, entry + 4, 0x80000000u | (language_dirs + 24 * i), 4);
            }
        }
        for (size_t i = 0; i < items.size(); ++i) {
            size_t language = root + language_dirs + 24 * i;
            put(&body, language + 14, 1, 2);
            put(&body, language + 16, items[i].language, 4);
            put(&body, language + 20, data_entries + 16 * i, 4);
            align();
            put(&body, root + data_entries + 16 * i, rva_of(body.size()), 4);
            put(&body, root + data_entries + 16 * i + 4, items[i].data.size(), 4);
            body += items[i].data;
        }
        resource_rva = rva_of(root);
        resource_size = (uint32_t)(body.size() - root);
        align();
    }
    if (body.empty()) body.resize(8, '\0');
    uint32_t raw_size = (uint32_t)((body.size() + file_alignment - 1) / file_alignment * file_alignment);
    body.resize(raw_size, '\0');

    std::string image(file_alignment, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    const size_t pe = 0x40;
    put(&image, 0x3c, pe, 4);
    image.replace(pe, 4, std::string("PE\0\0", 4));
    size_t coff = pe + 4;
    put(&image, coff, recipe.machine, 2);
    put(&image, coff + 2, 1, 2);  // one section
    put(&image, coff + 16, optional_size, 2);
    put(&image, coff + 18, 0x0002 | 0x0020 | (recipe.dll ? 0x2000 : 0), 2);
    size_t optional = coff + 20;
    put(&image, optional, recipe.pe32_plus ? 0x20b : 0x10b, 2);
    put(&image, optional + 32, 0x1000, 4);  // section alignment
    put(&image, optional + 36, file_alignment, 4);
    put(&image, optional + 56, section_rva + ((raw_size + 0xfff) & ~0xfffu), 4);  // image size
    put(&image, optional + 60, file_alignment, 4);                                // header size
    put(&image, optional + 68, recipe.subsystem, 2);
    if (recipe.clr_header) {
        // Only its presence is read: any place inside the section.
        put(&image, optional + directories_at + 14 * 8, section_rva, 4);
        put(&image, optional + directories_at + 14 * 8 + 4, 72, 4);
    }
    put(&image, optional + directories_at - 4, 16, 4);
    put(&image, optional + directories_at + 0, export_rva, 4);
    put(&image, optional + directories_at + 4, export_size, 4);
    put(&image, optional + directories_at + 8, import_rva, 4);
    put(&image, optional + directories_at + 12, import_size, 4);
    put(&image, optional + directories_at + 16, resource_rva, 4);
    put(&image, optional + directories_at + 20, resource_size, 4);
    put(&image, optional + directories_at + 13 * 8, delay_rva, 4);
    put(&image, optional + directories_at + 13 * 8 + 4, delay_size, 4);
    size_t section = optional + optional_size;
    image.replace(section, 8, std::string(".rdata\0\0", 8));
    put(&image, section + 8, body.size(), 4);  // virtual size
    put(&image, section + 12, section_rva, 4);
    put(&image, section + 16, raw_size, 4);
    put(&image, section + 20, file_alignment, 4);
    put(&image, section + 36, 0x40000040, 4);  // initialised data, readable
    return image + body;
}

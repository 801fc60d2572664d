// The template scanner over arbitrary templates: its parts, written back with
// their braces, must give the template again unit for unit, and voskar-pack's
// check must refuse exactly the templates whose parts the launcher would drop
// or could not expand. The sweep's pattern reads the same text.
//
// Input: the template, one byte a unit (a zero byte ends it).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "packer/inputs/template_check.h"
#include "rules/run_directory_pattern.h"
#include "rules/template_scanner.h"
#include "rules/template_tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string text;
    for (size_t i = 0; i < size && data[i] != 0 && i < 4096; ++i) text.push_back(data[i]);

    std::u16string again;
    bool refused = text.empty();
    const char16_t* cursor = text.c_str();
    for (;;) {
        const template_part<char16_t> part = next_template_part(cursor);
        // Every part lies inside the template.
        if (part.text < text.c_str() || part.text + part.length > text.c_str() + text.size()) abort();
        const std::u16string piece(part.text, part.length);
        if (part.kind == template_part_kind::end) {
            if (part.length != 0 || *cursor != 0) abort();
            break;
        }
        if (part.kind == template_part_kind::literal) {
            if (piece.empty() || piece.find(u'{') != std::u16string::npos) abort();
            again += piece;
            continue;
        }
        if (piece.find_first_of(u"{}") != std::u16string::npos) abort();
        again += u"{" + piece;
        if (part.kind == template_part_kind::token) {
            again += u"}";
            refused = refused || find_template_token(part.text, part.length) == template_token::unknown;
        } else {
            refused = true;
        }
    }
    if (again != text) abort();
    if (check_extraction_template(text).fault.empty() == refused) abort();
    (void)template_allows_sweep(text.c_str());
    return 0;
}

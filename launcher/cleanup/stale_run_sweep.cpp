// The sweep of directories that dead runs left behind.
#include "launcher/cleanup/stale_run_sweep.h"

#include <windows.h>

#include "launcher/run_directory/claimed_removal.h"
#include "launcher/run_directory/process_liveness.h"
#include "paths/executable_path.h"
#include "paths/path_components.h"
#include "paths/path_template.h"
#include "paths/wide_buffer.h"
#include "rules/record_format.h"
#include "rules/run_directory_pattern.h"
#include "runtime/system_calls.h"

namespace {

constexpr size_t sweep_candidate_limit = 16;
// A "\\?\" path of any length the file system takes.
constexpr size_t sweep_path_capacity = 32768;
// A file name has at most 255 units; room for the claimed suffix and more.
constexpr size_t entry_name_capacity = MAX_PATH;
// "{", the longest token name, "}"; an unknown name never expanded anyway.
constexpr size_t token_text_capacity = 32;

run_name_piece<wchar_t> pattern[run_name_piece_capacity];
size_t pattern_pieces = 0;
// The values of the pattern's other tokens, one after another.
wchar_t token_values[record_path_capacity];

wchar_t listing_path[sweep_path_capacity];
wchar_t entry_path[sweep_path_capacity];
wchar_t claimed_path[sweep_path_capacity];

struct sweep_candidate {
    wchar_t name[entry_name_capacity];
    bool claimed;  // already renamed by an earlier sweep
    DWORD process_id;
};
sweep_candidate candidates[sweep_candidate_limit];

// Turns every other_token piece into the value that token has in this run.
bool resolve_token_values()
{
    size_t used = 0;
    for (size_t i = 0; i < pattern_pieces; ++i) {
        run_name_piece<wchar_t>& piece = pattern[i];
        if (piece.part != run_name_part::other_token) continue;
        if (piece.length + 3 > token_text_capacity) return false;
        wchar_t token[token_text_capacity];
        token[0] = L'{';
        for (size_t k = 0; k < piece.length; ++k) token[k + 1] = piece.text[k];
        token[piece.length + 1] = L'}';
        token[piece.length + 2] = L'\0';
        // Every value fitted into the extraction directory already, so they
        // fit here together.
        if (!expand_path_template(token_values + used, token, record_path_capacity - used)) return false;
        const size_t length = wide_length(token_values + used);
        piece.text = token_values + used;
        piece.length = length;
        used += length + 1;
        if (used >= record_path_capacity) return false;
    }
    return true;
}

bool same_name(const wchar_t* a, const wchar_t* b)
{
    // The own directory in whatever case the file system reports it.
    return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

// Fills candidates from the listing of the parent (listing_path); returns
// how many. Only names that match are kept, and only the first 16.
size_t collect_candidates(const wchar_t* own_name)
{
    // The literal start of the name narrows the listing in the file system.
    const wchar_t* lead = L"";
    size_t lead_length = 0;
    if (pattern_pieces > 0 && (pattern[0].part == run_name_part::literal)) {
        lead = pattern[0].text;
        lead_length = pattern[0].length;
    }
    size_t length = wide_length(listing_path);
    if (length + 1 + lead_length + 2 > sweep_path_capacity) return 0;
    wchar_t* end = listing_path + length;
    *end++ = L'\\';
    for (size_t i = 0; i < lead_length; ++i) *end++ = lead[i];
    *end++ = L'*';
    *end = L'\0';

    WIN32_FIND_DATAW entry;
    HANDLE listing = system_calls.find_first_file_ex(
        listing_path, FindExInfoBasic, &entry, FindExSearchLimitToDirectories, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    listing_path[length] = L'\0';
    if (listing == INVALID_HANDLE_VALUE) return 0;
    size_t count = 0;
    do {
        const DWORD attributes = entry.dwFileAttributes;
        // Only plain directories: a link that happens to match is not ours.
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            continue;
        }
        const size_t name_length = wide_length(entry.cFileName);
        sweep_candidate& candidate = candidates[count];
        uint32_t process_id = 0;
        if (match_claimed_run_name(pattern, pattern_pieces, entry.cFileName, name_length)) {
            candidate.claimed = true;
            candidate.process_id = 0;
        } else if (match_run_name(pattern, pattern_pieces, entry.cFileName, name_length, &process_id) &&
                   !same_name(entry.cFileName, own_name)) {
            candidate.claimed = false;
            candidate.process_id = process_id;
        } else {
            continue;
        }
        for (size_t i = 0; i <= name_length; ++i) candidate.name[i] = entry.cFileName[i];
        ++count;
    } while (count < sweep_candidate_limit && system_calls.find_next_file(listing, &entry));
    system_calls.find_close(listing);
    return count;
}

}  // namespace

void sweep_stale_runs(const wchar_t* own_directory, const wchar_t* template_text)
{
    if (!parse_run_name_pattern(template_text, pattern, run_name_piece_capacity, &pattern_pieces)) return;
    if (!resolve_token_values()) return;

    // The parent, as a "\\?\" path, and the own name.
    const wchar_t* const own_cut = last_backslash(own_directory);
    if (own_cut == nullptr || own_cut[1] == L'\0') return;
    const wchar_t* const own_name = own_cut + 1;
    wchar_t parent[record_path_capacity];
    const size_t parent_length = static_cast<size_t>(own_name - 1 - own_directory);
    if (parent_length == 0 || parent_length >= record_path_capacity) return;
    for (size_t i = 0; i < parent_length; ++i) parent[i] = own_directory[i];
    parent[parent_length] = L'\0';
    if (!add_long_path_prefix(parent, listing_path, sweep_path_capacity)) return;

    const size_t count = collect_candidates(own_name);
    for (size_t i = 0; i < count; ++i) {
        const sweep_candidate& candidate = candidates[i];
        if (!join_path(entry_path, sweep_path_capacity, listing_path, candidate.name)) continue;
        if (!candidate.claimed) {
            if (process_may_run(candidate.process_id)) continue;
            // The name with claimed_run_suffix: it always fits here.
            wchar_t claimed_name[entry_name_capacity + claimed_run_suffix_length];
            const size_t length = wide_length(candidate.name);
            for (size_t k = 0; k < length; ++k) claimed_name[k] = candidate.name[k];
            for (size_t k = 0; k <= claimed_run_suffix_length; ++k) {
                claimed_name[length + k] = static_cast<wchar_t>(claimed_run_suffix[k]);
            }
            if (!join_path(claimed_path, sweep_path_capacity, listing_path, claimed_name)) continue;
        }
        // A claimed one keeps its name; any other goes to its claimed name.
        remove_claimed_directory(entry_path, candidate.claimed ? nullptr : claimed_path);
    }
}

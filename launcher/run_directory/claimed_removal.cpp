#include "launcher/run_directory/claimed_removal.h"

#include <windows.h>

#include "launcher/run_directory/run_mark.h"
#include "launcher/run_directory/tree_deletion.h"
#include "launcher/run_directory/work_names.h"

void remove_claimed_directory(const wchar_t* path, const wchar_t* rename_to)
{
    HANDLE claim = claim_run_mark(path);
    if (claim == INVALID_HANDLE_VALUE) return;  // held, or cannot tell
    const wchar_t* removed = path;
    if (rename_to != nullptr) {
        // No MOVEFILE_REPLACE_EXISTING: a name already taken stays as it is.
        // Renamed only while a handle shows path is the directory itself: a
        // link put there since the listing would move what it leads to.
        bool renamed = move_work_entry(path, rename_to, 0);
        if (!renamed && claim != nullptr) {
            release_run_mark_claim(claim, false);
            claim = nullptr;
            renamed = move_work_entry(path, rename_to, 0);
        }
        if (!renamed) {
            release_run_mark_claim(claim, false);
            return;
        }
        removed = rename_to;
    }
    // Everything but the claimed mark, then the mark and the directory.
    if (claim != nullptr) delete_directory_tree(removed);
    release_run_mark_claim(claim, false);
    delete_directory_tree(removed);
}

// Removing the extraction directories that earlier runs of this build left
// behind when they could not clean up (a fatal report after unpacking began,
// a killed launcher, a file still held open at clean-up).
#pragma once

// Lists the directory that holds own_directory (a full path) and removes
// each directory there whose name template_text could have given a run that
// no longer runs: only when the template allows it (rules/run_directory_pattern.h),
// never own_directory itself, and at most 16 matching names per call; nothing
// else there is touched. A match is stale only when no process with the id in
// its name runs (id 0 never counts as ended) and no process holds its in-use
// mark (launcher/run_directory/run_mark.h). A marked one is claimed through its mark, and
// only then renamed, replacing nothing, to its name with claimed_run_suffix
// and deleted with delete_directory_tree; one without a mark (left by an older
// launcher) is deleted only when that rename succeeds, which Windows refuses
// while a file inside is open or mapped (Wine does not). A refused rename
// leaves the directory as it is. Claimed directories that an earlier sweep
// could not finish are deleted too, unless their mark is held.
// Reports nothing and never ends the process. Main thread only.
void sweep_stale_runs(const wchar_t* own_directory, const wchar_t* template_text);

// Removing the extraction directories that earlier runs of this build left
// behind when they could not clean up (a fatal report after unpacking began,
// a killed launcher, a file still held open at clean-up).
#pragma once

// Lists the directory that holds own_directory (a full path) and removes
// each directory there whose name template_text could have given a run that
// no longer runs: only when the template allows it (paths/run_directory_pattern.h),
// never own_directory itself, and at most 16 matching names per call; nothing
// else there is touched. A match is stale only when no process with the id in
// its name runs. It is first claimed by renaming it, replacing nothing, to its
// name with claimed_run_suffix (Windows refuses that while a file inside is
// open or mapped, as for an application still running from it, and then it is
// left alone); only a claimed directory is deleted, with delete_directory_tree.
// Claimed directories that an earlier sweep could not finish are deleted too.
// Reports nothing and never ends the process. Main thread only.
void sweep_stale_runs(const wchar_t* own_directory, const wchar_t* template_text);

// Removing a run directory that no process holds, without a holder coming in
// between: the one sequence both the sweep and the removal of a cache's old
// versions use.
#pragma once

// Removes the directory path (a full path) unless a process holds its run
// mark (launcher/run_directory/run_mark.h). A marked directory is claimed
// through its mark first and stays claimed while it is renamed and emptied,
// so that no holder can open the mark meanwhile. With rename_to, the
// directory is first renamed there, replacing nothing, and only while a
// handle opened without following links shows that path names the
// directory itself (a link there is never renamed); Windows refuses that
// rename while a file inside is open or mapped (by a process that never
// inherited the mark, too), so it is tried once more after the claim has
// ended, in case the claim's own handle stood in the way. A refused rename
// leaves the directory as it is. Without rename_to (nullptr: a directory an
// earlier removal already renamed), the directory is only deleted. A
// directory without a mark (one of an older launcher, or one between its
// making and its mark's) has only that rename to stop the removal: without
// rename_to it is deleted as it stands. Everything but the claimed mark goes
// with delete_directory_tree while the claim lasts; then the claim ends and
// the mark and the rest go. Reports nothing and never ends the process.
// Main thread only.
void remove_claimed_directory(const wchar_t* path, const wchar_t* rename_to);

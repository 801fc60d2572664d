// The reference for the deletion benchmark: the tree deleted entry by entry
// by name, as decided from the listing (the earlier algorithm; not safe
// where a name leads out of the tree).
#pragma once

// Same contract as delete_directory_tree, but for links: a file link that a
// listing shows as a plain file is deleted by name, which may reach its target.
bool delete_directory_tree_by_name(const wchar_t* directory);

// Role selection: an instance is nested only when VOSKAR_ONEFILE_PARENT names
// a running process whose executable is the very same file as its own.
#pragma once

enum class launcher_role { extracting, nested };

// True for a nested instance. Reports nothing; every rejection gives false.
bool validate_parent_marker();

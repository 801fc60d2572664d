// Role selection: an instance is nested only when VOSKAR_ONEFILE_PARENT names
// a running process whose executable is the very same file as its own; or,
// when that process's image cannot be read at all, when it is the process that
// created this one (an extracting instance always marks its own child so).
#pragma once

enum class launcher_role { extracting, nested };

// True for a nested instance. Reports nothing; every rejection gives false.
// The image is read with QueryFullProcessImageNameW, else with
// K32GetModuleFileNameExW. Only when neither gives a path and the system
// cannot name this process's creator either does it end the process, with
// "Error, couldn't identify the parent process." and status 2, so that no
// failure of the check can start a chain of instances.
bool validate_parent_marker();

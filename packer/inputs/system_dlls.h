// The DLLs that every 64-bit Windows system from Windows 7 on provides, so
// that an application may import them without packing them.
#pragma once

#include <string>

// True when name (a DLL name as an import table writes it, any letter case)
// is one of them, or an API set (api-ms-win-*, ext-ms-win-*), which the
// loader resolves itself.
bool is_system_dll(const std::string& name);

// The application manifest of a packed executable: written from a few
// settings, or taken from the user's own file after a well-formedness check,
// and read back for `voskar-pack info`.
#pragma once

#include <string>

// DPI awareness as the manifest declares it; unset writes nothing, which
// Windows reads as unaware.
enum class dpi_mode { unset, unaware, system, per_monitor, per_monitor_v2 };

struct manifest_settings {
    std::string identity_name;     // assemblyIdentity name (see manifest_identity_name)
    std::string identity_version;  // assemblyIdentity version, four numbers
    bool utf8_code_page = false;   // activeCodePage UTF-8
    dpi_mode dpi = dpi_mode::unset;
    std::string execution_level = "asInvoker";  // asInvoker, highestAvailable or requireAdministrator
    bool long_path_aware = true;
};

// A valid assemblyIdentity name for a product: its ASCII letters, digits,
// '.', '-' and '_' as they are, any other character (a blank, a letter
// outside ASCII) as '_', leading and trailing dots dropped; "Application"
// when nothing is left.
std::string manifest_identity_name(const std::string& product_utf8);

// The manifest text for settings: identity, supported systems Windows Vista
// to Windows 10, the windows settings asked for, common controls version 6
// and the execution level.
std::string application_manifest(const manifest_settings& settings);

// The option value of a DPI mode ("unaware", "system", "per-monitor",
// "per-monitor-v2"); false when text names none.
bool dpi_mode_named(const std::string& text, dpi_mode* mode);
const char* dpi_mode_name(dpi_mode mode);

// The manifest spelling of an execution level given as "as-invoker",
// "highest-available" or "require-administrator" (or already in the
// manifest's own spelling); "" when text names none.
std::string execution_level_named(const std::string& text);

// "" when text is a well-formed XML document in UTF-8 whose root element is
// an assembly (the element every application manifest has), else
// "line L, column C: what is wrong". Checks: UTF-8, one root element, tags
// closed in order, quoted attributes without repeats, known entity and
// character references, comments, processing instructions and CDATA
// sections closed; a document type declaration is refused (a manifest needs
// none).
std::string manifest_fault(const std::string& text);

// What a manifest declares, as `voskar-pack info` shows it. Fields that the
// manifest does not declare stay empty.
struct declared_manifest {
    std::string identity_name;
    std::string identity_version;
    std::string active_code_page;  // activeCodePage text
    std::string dpi_aware;         // dpiAware text
    std::string dpi_awareness;     // dpiAwareness text
    std::string execution_level;   // requestedExecutionLevel level
    std::string long_path_aware;   // longPathAware text
};

// Reads the declarations of a manifest (well-formed or not: what can be
// read is read).
declared_manifest read_manifest_declarations(const std::string& text);

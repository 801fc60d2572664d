#include "packer/inputs/system_dlls.h"

#include <string.h>
#include <strings.h>

namespace {

// In System32 of every supported system. Kept to DLLs that ship with the
// system itself: redistributable runtimes (vcruntime140.dll, msvcp140.dll,
// the d3dx and xinput versions beyond xinput9_1_0) are left out, since
// an application has to bring them. ucrtbase.dll is part of Windows 10 and
// came to Windows 7 and 8 with their updates.
const char* const system_dlls[] = {
    "advapi32.dll", "authz.dll",       "bcrypt.dll",     "cabinet.dll", "cfgmgr32.dll",  "clbcatq.dll",
    "comctl32.dll", "comdlg32.dll",    "credui.dll",     "crypt32.dll", "cryptbase.dll", "cryptnet.dll",
    "cryptui.dll",  "d2d1.dll",        "d3d10.dll",      "d3d10_1.dll", "d3d11.dll",     "d3d9.dll",
    "dbghelp.dll",  "dhcpcsvc.dll",    "dnsapi.dll",     "dwmapi.dll",  "dwrite.dll",    "dxgi.dll",
    "gdi32.dll",    "gdiplus.dll",     "glu32.dll",      "hid.dll",     "imagehlp.dll",  "imm32.dll",
    "iphlpapi.dll", "kernel32.dll",    "kernelbase.dll", "ksuser.dll",  "mpr.dll",       "msacm32.dll",
    "msi.dll",      "msimg32.dll",     "msvcrt.dll",     "mswsock.dll", "ncrypt.dll",    "netapi32.dll",
    "normaliz.dll", "ntdll.dll",       "ole32.dll",      "oleacc.dll",  "oleaut32.dll",  "opengl32.dll",
    "pdh.dll",      "powrprof.dll",    "propsys.dll",    "psapi.dll",   "rasapi32.dll",  "rpcrt4.dll",
    "secur32.dll",  "sensapi.dll",     "setupapi.dll",   "shell32.dll", "shfolder.dll",  "shlwapi.dll",
    "sspicli.dll",  "ucrtbase.dll",    "urlmon.dll",     "user32.dll",  "userenv.dll",   "usp10.dll",
    "uxtheme.dll",  "version.dll",     "winhttp.dll",    "wininet.dll", "winmm.dll",     "winscard.dll",
    "winspool.drv", "wintrust.dll",    "wldap32.dll",    "wlanapi.dll", "ws2_32.dll",    "wsock32.dll",
    "wtsapi32.dll", "xinput9_1_0.dll",
};

}  // namespace

bool is_system_dll(const std::string& name)
{
    if (strncasecmp(name.c_str(), "api-ms-win-", 11) == 0 || strncasecmp(name.c_str(), "ext-ms-win-", 11) == 0) {
        return true;
    }
    for (const char* known : system_dlls) {
        if (strcasecmp(name.c_str(), known) == 0) return true;
    }
    return false;
}

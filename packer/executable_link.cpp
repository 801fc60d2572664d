#include "packer/executable_link.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "packer/tool_failure.h"

namespace {

void write_work_file(const std::string& path, const std::string& text)
{
    remember_temporary(path);
    FILE* file = fopen(path.c_str(), "wb");
    if (!file || fwrite(text.data(), 1, text.size(), file) != text.size() || fclose(file) != 0)
        fail("cannot write '%s': %s", path.c_str(), strerror(errno));
}

}  // namespace

std::string check_runtime_kit(const std::string& runtime_dir)
{
    for (const char* name : runtime_kit_files) {
        std::string path = runtime_dir + "/" + name;
        if (access(path.c_str(), R_OK) != 0)
            fail("runtime kit not found: cannot read '%s': %s (build the kit, or give its directory with "
                 "--runtime-dir)",
                 path.c_str(), strerror(errno));
    }
    char* absolute = realpath(runtime_dir.c_str(), nullptr);
    if (!absolute)
        fail("runtime kit not found: '%s': %s", runtime_dir.c_str(), strerror(errno));
    std::string result = absolute;
    free(absolute);
    return result;
}

void link_packed_executable(const cross_toolchain& toolchain, const link_request& request)
{
    const std::string& dir = request.work_dir;
    // Every tool runs in the work directory on plain names, so that no
    // path of this machine ends up in the executable.
    write_work_file(dir + "/payload.s",
                    assembly_source(request.payload_file, request.payload_size, request.strings));
    remember_temporary(dir + "/payload.o");
    run_tool({toolchain.compiler, "-c", "-x", "assembler", "payload.s", "-o", "payload.o"}, dir);

    write_work_file(dir + "/icons.ico", request.icon_file);
    write_work_file(dir + "/application.manifest", request.manifest);
    write_work_file(dir + "/resources.rc", resource_script(request.strings, request.executable_name, "icons.ico",
                                                          "application.manifest"));
    remember_temporary(dir + "/resources.o");
    // The resource script is preprocessed with the same toolchain's driver,
    // rather than whatever C compiler windres would find on PATH.
    run_tool({toolchain.windres, "--preprocessor=" + toolchain.compiler, "--preprocessor-arg=-E",
              "--preprocessor-arg=-xc", "--preprocessor-arg=-DRC_INVOKED", "--input-format=rc",
              "--output-format=coff", "-i", "resources.rc", "-o", "resources.o"},
             dir);

    std::vector<std::string> link = {
        toolchain.compiler,
        "-static",
        "-municode",
        request.console ? "-mconsole" : "-mwindows",
        std::string("-Wl,--stack,") + launcher_stack_reserve,
        "-Wl,--no-insert-timestamp",
        "-s",
        "-o", request.output_file,
        "payload.o",
        "resources.o",
        // The entry point sits in an archive and the C runtime asks for it
        // only after the archives have been read: name it up front.
        "-Wl,--undefined=wWinMain",
        "-Wl,--start-group",
    };
    for (const char* name : runtime_kit_files)
        link.push_back(request.runtime_dir + "/" + name);
    link.push_back("-Wl,--end-group");
    link.push_back("-lshell32");
    link.push_back("-luser32");
    remember_temporary(dir + "/" + request.output_file);
    run_tool(link, dir);
}

// The manifest and version details of packed executables, as the options
// set them and as an independent reader (pefile, Python's XML parser) and
// `voskar-pack info` read them back; the well-formedness check of a user's
// manifest; the narrow-main hint; --licenses.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "pack_test_support.h"
#include "packer/image/application_manifest.h"
#include "pe_builder.h"

namespace {

// A main DLL as VOSKAR_MAIN makes it: run_code and the adapter's mark.
std::string narrow_main_dll()
{
    pe_recipe recipe;
    recipe.exports = {"run_code", "voskar_narrow_main"};
    return crafted_pe(recipe);
}

struct packed {
    tool_run run;
    read_back_facts facts;
};

// Packs main_dll_bytes as app.dll into dir/out/NAME.exe with options.
packed pack_with(const scratch_dir& dir, const std::string& main_dll_bytes, const std::vector<std::string>& options,
                 const std::string& name = "Tool")
{
    write_file(dir / "app.dll", main_dll_bytes);
    mkdir((dir / "out").c_str(), 0755);
    std::vector<std::string> args = {"-o", dir / ("out/" + name + ".exe"), "-l1"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(dir / "app.dll");
    packed result{run_program(args), {}};
    if (result.run.status == 0) {
        result.facts = read_back(dir / ("out/" + name + ".exe"));
        for (const std::string& problem : result.facts.problems) ADD_FAILURE() << problem;
    }
    return result;
}

TEST(ManifestSettings, OptionsAndTheKindOfMainDllChooseWhatTheManifestDeclares)
{
    const std::string wide = valid_main_dll(), narrow = narrow_main_dll();
    const char* none = "(missing)";
    struct manifest_case {
        const char* what;
        const std::string* dll;
        std::vector<std::string> options;
        const char* code_page;
        const char* dpi_aware;
        const char* dpi_awareness;
        const char* level;
        const char* long_paths;
    } cases[] = {
        {"a wide run_code", &wide, {"--gui"}, none, none, none, "asInvoker", "true"},
        {"the narrow-main adapter", &narrow, {"--console"}, "UTF-8", none, none, "asInvoker", "true"},
        {"the adapter, told otherwise",
         &narrow,
         {"--console", "--no-utf8-code-page"},
         none,
         none,
         none,
         "asInvoker",
         "true"},
        {"a wide run_code, asked for", &wide, {"--utf8-code-page"}, "UTF-8", none, none, "asInvoker", "true"},
        {"unaware", &wide, {"--dpi-aware", "unaware"}, none, "false", "unaware", "asInvoker", "true"},
        {"system", &wide, {"--dpi-aware=system"}, none, "true", "system", "asInvoker", "true"},
        {"per monitor", &wide, {"--dpi-aware", "per-monitor"}, none, "true/pm", "PerMonitor", "asInvoker", "true"},
        {"per monitor v2",
         &wide,
         {"--dpi-aware", "per-monitor-v2"},
         none,
         "true/pm",
         "PerMonitorV2, PerMonitor",
         "asInvoker",
         "true"},
        {"administrator",
         &wide,
         {"--execution-level", "require-administrator"},
         none,
         none,
         none,
         "requireAdministrator",
         "true"},
        {"highest, in the manifest's spelling",
         &wide,
         {"--execution-level", "highestAvailable"},
         none,
         none,
         none,
         "highestAvailable",
         "true"},
        {"no long paths", &wide, {"--no-long-paths"}, none, none, none, "asInvoker", none},
    };
    for (const manifest_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        packed result = pack_with(dir, *c.dll, c.options);
        ASSERT_EQ(result.run.status, 0) << result.run.err;
        const read_back_facts& f = result.facts;
        EXPECT_EQ(f["manifest.identity"], "Tool 1.0.0.0");
        EXPECT_EQ(f["manifest.activeCodePage"], c.code_page);
        EXPECT_EQ(f["manifest.dpiAware"], c.dpi_aware);
        EXPECT_EQ(f["manifest.dpiAwareness"], c.dpi_awareness);
        EXPECT_EQ(f["manifest.requestedExecutionLevel"], c.level);
        EXPECT_EQ(f["manifest.longPathAware"], c.long_paths);
    }
}

TEST(ManifestSettings, IdentityIsTheProductInTheCharactersAnIdentityMayHold)
{
    EXPECT_EQ(manifest_identity_name("Voskar Resource Test"), "Voskar_Resource_Test");
    EXPECT_EQ(manifest_identity_name("Acme.Tool-2_x"), "Acme.Tool-2_x");
    EXPECT_EQ(manifest_identity_name("caf\u00e9 \u6f22"), "caf___") << "one '_' per character, not per byte";
    EXPECT_EQ(manifest_identity_name("..dots.."), "dots");
    EXPECT_EQ(manifest_identity_name("..."), "Application");

    scratch_dir dir;
    packed result = pack_with(dir, valid_main_dll(), {"--product", "My Tool", "--product-version", "2.5-beta"});
    ASSERT_EQ(result.run.status, 0) << result.run.err;
    EXPECT_EQ(result.facts["manifest.identity"], "My_Tool 2.5.0.0");
}

TEST(ManifestSettings, BadOptionValuesAndAManifestWithSettingsAreUsageErrors)
{
    scratch_dir dir;
    write_file(dir / "own.manifest", "<assembly/>");
    for (const std::vector<std::string>& options : {std::vector<std::string>{"--dpi-aware", "yes"},
                                                    {"--execution-level", "root"},
                                                    {"--console", "--gui"},
                                                    {"--manifest", dir / "own.manifest", "--dpi-aware", "system"},
                                                    {"--manifest", dir / "own.manifest", "--no-long-paths"},
                                                    {"--manifest", dir / "own.manifest", "--utf8-code-page"}}) {
        packed result = pack_with(dir, valid_main_dll(), options);
        EXPECT_EQ(result.run.status, 2) << options[0] << " " << options[1];
        EXPECT_FALSE(exists(dir / "out/Tool.exe"));
    }
}

TEST(OwnManifest, AWellFormedManifestIsWrittenAsItIs)
{
    scratch_dir dir;
    const std::string manifest =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- mine -->\n"
        "<asmv1:assembly xmlns:asmv1=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion='1.0'>\n"
        "  <asmv1:assemblyIdentity name=\"Mine.App\" version=\"4.3.2.1\" type=\"win32\"/>\n"
        "  <description>Caf\u00e9 &amp; &#x6F22; <![CDATA[<raw>]]></description>\n"
        "  <application xmlns=\"urn:schemas-microsoft-com:asm.v3\"><windowsSettings>\n"
        "    <dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\"> true </dpiAware>\n"
        "  </windowsSettings></application>\n"
        "</asmv1:assembly>\n<?after it?>\n";
    write_file(dir / "own.manifest", manifest);
    packed result = pack_with(dir, narrow_main_dll(), {"--console", "--manifest", dir / "own.manifest"});
    ASSERT_EQ(result.run.status, 0) << result.run.err;
    EXPECT_EQ(result.facts["manifest.identity"], "Mine.App 4.3.2.1");
    EXPECT_EQ(result.facts["manifest.dpiAware"], "true");
    EXPECT_EQ(result.facts["manifest.activeCodePage"], "(missing)") << "the user's manifest is not changed";
    tool_run info = run_program({"info", dir / "out/Tool.exe"});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("  identity_name: Mine.App\n  identity_version: 4.3.2.1\n"), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("  active_code_page: (not declared)\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("  dpi_aware: true\n"), std::string::npos) << info.out;
}

TEST(OwnManifest, AManifestThatIsNotWellFormedIsRefusedWithWhereAndWhy)
{
    struct bad_case {
        const char* text;
        const char* message;
    } cases[] = {
        {"<assembly><a></assembly>", "line 1, column 16: </assembly> closes <a>"},
        {"<assembly>\n  <a>\n</assembly>", "line 3, column 3: </assembly> closes <a>"},
        {"<assembly>", "the element <assembly> is never closed"},
        {"<assembly a=\"1\" a=\"2\"/>", "line 1, column 17: the attribute a is given twice"},
        {"<assembly a=1/>", "the value of the attribute a is not in quotes"},
        {"<assembly a=\"x<y\"/>", "a '<' in the value of the attribute a"},
        {"<assembly>&nbsp;</assembly>", "line 1, column 11: an unknown entity '&nbsp;'"},
        {"<assembly>a & b</assembly>", "a '&' that starts no reference"},
        {"<assembly>&#0;</assembly>", "a character reference '&#0;' to no allowed character"},
        {"<assembly>\xC3(</assembly>", "line 1, column 11: a byte that is not UTF-8 text"},
        {"<!DOCTYPE assembly><assembly/>", "a document type declaration"},
        // An XML declaration only as the very first thing: not after a
        // newline, nor a second one, nor inside the root.
        {"\n<?xml version=\"1.0\"?><assembly/>",
         "line 2, column 1: an XML declaration that is not at the very start of the document"},
        {"<?xml version=\"1.0\"?>\n<?xml version=\"1.0\"?><assembly/>", "line 2, column 1: an XML declaration"},
        {"<assembly><?xml?></assembly>", "line 1, column 11: an XML declaration that is not at the very start"},
        {"<assembly/><?xml version=\"1.0\"?>", "an XML declaration that is not at the very start"},
        {"<assembly/><more/>", "more after the root element"},
        {"text<assembly/>", "text before the root element"},
        {"", "no root element"},
        {"<assembly><!-- a -- b --></assembly>", "\"--\" inside a comment"},
        {"<assembly><!-- open</assembly>", "a comment that is never closed"},
        {"<assembly>]]></assembly>", "\"]]>\" in text"},
        {"<html/>", "the root element is <html>, not the <assembly> of an application manifest"},
    };
    for (const bad_case& c : cases) {
        std::string fault = manifest_fault(c.text);
        EXPECT_NE(fault.find(c.message), std::string::npos) << "'" << c.text << "' gives: " << fault;
        EXPECT_EQ(fault.compare(0, 5, "line "), 0) << fault;
    }
    for (const char* good : {"<assembly/>", "<?xml version=\"1.0\"?><a:assembly xmlns:a=\"x\" b='&lt;&#65;'/>",
                             "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<?xml-stylesheet href=\"a\"?><assembly/>",
                             "<assembly>\r\n<x>&gt;&quot;&apos;&#x10FFFF;</x><![CDATA[&<]]></assembly>\n"})
        EXPECT_EQ(manifest_fault(good), "") << good;

    scratch_dir dir;
    write_file(dir / "bad.manifest", "<assembly>\n  <trustInfo>\n</assembly>\n");
    packed result = pack_with(dir, valid_main_dll(), {"--manifest", dir / "bad.manifest"});
    EXPECT_EQ(result.run.status, 1);
    EXPECT_EQ(result.run.err, "voskar-pack: manifest '" + dir / "bad.manifest" +
                                  "' is not a well-formed application manifest: line 3, column 3: </assembly> "
                                  "closes <trustInfo>\n");
    EXPECT_FALSE(exists(dir / "out/Tool.exe"));
}

TEST(ManifestSettings, EveryManifestMadeFromOptionsIsWellFormed)
{
    for (bool utf8 : {false, true}) {
        for (dpi_mode dpi : {dpi_mode::unset, dpi_mode::unaware, dpi_mode::per_monitor_v2}) {
            manifest_settings settings;
            settings.identity_name = "A";
            settings.identity_version = "1.0.0.0";
            settings.utf8_code_page = utf8;
            settings.dpi = dpi;
            settings.long_path_aware = !utf8;
            EXPECT_EQ(manifest_fault(application_manifest(settings)), "");
        }
    }
}

// A 1 x 1 picture in 24 bits: the smallest --splash takes.
std::string one_pixel_bmp()
{
    std::string file(58, '\0');
    const unsigned char header[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  40,
                                    0,   0,   0,  1, 0, 0, 0, 1, 0, 0, 0,  1, 0, 24, 0};
    file.replace(0, sizeof header, (const char*)header, sizeof header);
    return file;
}

TEST(InfoOptions, TheOptionsLineAndTheUnpackWindowSayWhatWasPacked)
{
    const struct {
        std::vector<std::string> options;
        const char* line;
        const char* unpack_window;
    } cases[] = {
        {{}, "options: \n", "1"},
        {{"--no-progress-window"}, "options: --no-progress-window\n", "0"},
        {{"--splash=@BMP@"}, "options: --splash\n", "2"},
        {{"--cache"}, "options: --cache\n", "1"},
        // A console program never shows that window, however it was packed.
        {{"--console"}, "options: --console\n", "0"},
        {{"--console", "--no-progress-window"}, "options: --console\n", "0"},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        write_file(dir / "splash.bmp", one_pixel_bmp());
        std::vector<std::string> options = c.options;
        for (std::string& option : options) {
            if (option == "--splash=@BMP@") option = "--splash=" + (dir / "splash.bmp");
        }
        SCOPED_TRACE(c.line);
        packed result = pack_with(dir, valid_main_dll(), options);
        ASSERT_EQ(result.run.status, 0) << result.run.err;
        tool_run info = run_program({"info", dir / "out/Tool.exe"});
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find(c.line), std::string::npos) << info.out;
        EXPECT_NE(info.out.find(std::string("  unpack_window: ") + c.unpack_window + "\n"), std::string::npos)
            << info.out;
    }
}

TEST(VersionFields, OptionsFillTheVersionResourceAndInfoShowsThem)
{
    scratch_dir dir;
    packed result = pack_with(dir, valid_main_dll(),
                              {"--console", "--no-sweep", "--company", "Acme \u00c9tudes", "--copyright",
                               "\u00a9 2026 Acme", "--description", "Does \"things\"", "--original-filename",
                               "tool-1.exe", "--comments", "built by CI", "--product-version", "1.2"});
    ASSERT_EQ(result.run.status, 0) << result.run.err;
    const read_back_facts& f = result.facts;
    EXPECT_EQ(f["version.CompanyName"], "Acme \u00c9tudes");
    EXPECT_EQ(f["version.LegalCopyright"], "\u00a9 2026 Acme");
    EXPECT_EQ(f["version.FileDescription"], "Does \"things\"");
    EXPECT_EQ(f["version.OriginalFilename"], "tool-1.exe");
    EXPECT_EQ(f["version.Comments"], "built by CI");
    EXPECT_EQ(f["version.ProductName"], "Tool");
    EXPECT_EQ(f["version.InternalName"], "Tool");

    tool_run info = run_program({"info", dir / "out/Tool.exe"});
    ASSERT_EQ(info.status, 0) << info.err;
    for (const char* line :
         {"subsystem: console\n", "options: --console --no-sweep\n", "  product_name: Tool\n",
          "  product_version: 1.2\n", "  sweep_dead_runs: 0\n",
          "  extraction_template: {TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}\n",
          "  product version (numeric): 1.2.0.0\n", "  CompanyName: Acme \u00c9tudes\n", "  Comments: built by CI\n",
          "  OriginalFilename: tool-1.exe\n", "  identity_name: Tool\n", "  execution_level: asInvoker\n",
          "  long_path_aware: true\n"})
        EXPECT_NE(info.out.find(line), std::string::npos) << line << " in:\n" << info.out;

    tool_run json = run_program({"info", "--format=json", dir / "out/Tool.exe"});
    ASSERT_EQ(json.status, 0) << json.err;
    tool_run listed = run_program({"list", "--format", "json", dir / "out/Tool.exe"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out.substr(listed.out.size() - json.out.size() - 1),
              json.out.substr(0, json.out.size() - 1) + "}\n")
        << "list ends with the same object under \"build\"";
    EXPECT_NE(listed.out.find(",\"build\":{\"subsystem\":\"console\",\"options\":\"--console --no-sweep\","),
              std::string::npos)
        << listed.out;
    EXPECT_NE(json.out.find("\"CompanyName\":\"Acme \u00c9tudes\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"FileDescription\":\"Does \\\"things\\\"\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"sweep_dead_runs\":0,"), std::string::npos) << json.out;

    // Python's JSON reader takes both.
    for (const std::string& text : {json.out, listed.out}) {
        write_file(dir / "settings.json", text);
        tool_run parsed =
            run_command("/usr/bin/python3", {"-c",
                                             "import json,sys; d=json.load(open(sys.argv[1])); "
                                             "d=d.get('build',d); print(d['version']['strings']['LegalCopyright'])",
                                             dir / "settings.json"});
        EXPECT_EQ(parsed.status, 0) << parsed.err;
        EXPECT_EQ(parsed.out, "\u00a9 2026 Acme\n");
    }
}

TEST(VersionFields, FieldsNotGivenAreLeftOutOrTakeTheirDefaults)
{
    scratch_dir dir;
    packed result = pack_with(dir, valid_main_dll(), {"--product", "Prod"});
    ASSERT_EQ(result.run.status, 0) << result.run.err;
    EXPECT_EQ(result.facts["version.CompanyName"], "(missing)");
    EXPECT_EQ(result.facts["version.LegalCopyright"], "(missing)");
    EXPECT_EQ(result.facts["version.Comments"], "(missing)");
    EXPECT_EQ(result.facts["version.FileDescription"], "Prod");
    EXPECT_EQ(result.facts["version.OriginalFilename"], "Tool.exe");

    packed too_long = pack_with(dir, valid_main_dll(), {"--comments", std::string(1024, 'c')});
    EXPECT_EQ(too_long.run.status, 1);
    EXPECT_EQ(too_long.run.err, "voskar-pack: the comments is 1024 UTF-16 units long; at most 1023 fit\n");
}

TEST(InfoCommand, RefusesWhatVoskarPackDidNotMake)
{
    scratch_dir dir;
    write_file(dir / "plain.exe", valid_main_dll());
    tool_run run = run_program({"info", dir / "plain.exe"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "voskar-pack: '" + dir / "plain.exe" +
                           "' is not an executable made by voskar-pack: no build values section\n");
    EXPECT_EQ(run_program({"info", "--format=tsv", dir / "plain.exe"}).status, 2);
    EXPECT_EQ(run_program({"info"}).status, 2);
    EXPECT_EQ(run_program({"info", "--level", "3", dir / "plain.exe"}).status, 2);
}

TEST(NarrowMainHint, ANarrowMainPackedAsAGuiProgramIsToldAboutConsole)
{
    struct hint_case {
        const char* what;
        bool narrow;
        std::vector<std::string> options;
        bool hint;
    } cases[] = {
        {"narrow, no subsystem option", true, {}, true},
        {"narrow, --console", true, {"--console"}, false},
        {"narrow, --gui", true, {"--gui"}, false},
        {"narrow, --quiet", true, {"--quiet"}, false},
        {"wide run_code", false, {}, false},
    };
    for (const hint_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        packed result = pack_with(dir, c.narrow ? narrow_main_dll() : valid_main_dll(), c.options);
        ASSERT_EQ(result.run.status, 0) << result.run.err;
        std::string hint = "voskar-pack: warning: '" + dir / "app.dll" +
                           "' is built with VOSKAR_MAIN, the adapter for command-line programs, but is packed as a "
                           "GUI program, which cmd.exe and PowerShell do not wait for: give --console for a "
                           "command-line program (or --gui to keep a GUI program)\n";
        EXPECT_EQ(result.run.err, c.hint ? hint : "");
    }
}

TEST(MainProgramKind, AProgramChoosesTheSubsystemAndInfoAndListSayWhatIsPacked)
{
    struct kind_case {
        const char* what;
        bool dll;
        uint16_t subsystem;
        std::vector<std::string> options;
        const char* launcher;  // the packed executable's subsystem
        const char* kind;      // "executable" or "dll"
        std::string warning;   // part of the one warning line, or "" for none
    } cases[] = {
        {"console program", false, 3, {}, "console", "executable", ""},
        {"windowed program", false, 2, {}, "gui", "executable", ""},
        {"console program with --console", false, 3, {"--console"}, "console", "executable", ""},
        {"windowed program with --gui", false, 2, {"--gui"}, "gui", "executable", ""},
        {"console program with --gui",
         false,
         3,
         {"--gui"},
         "gui",
         "executable",
         "' is a console program but is packed with --gui"},
        {"windowed program with --console",
         false,
         2,
         {"--console"},
         "console",
         "executable",
         "' is a windowed program but is packed with --console"},
        {"main DLL", true, 3, {}, "gui", "dll", ""},
        {"main DLL with --console", true, 0, {"--console"}, "console", "dll", ""},
    };
    for (const kind_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        pe_recipe recipe;
        recipe.dll = c.dll;
        recipe.subsystem = c.subsystem;
        packed result = pack_with(dir, crafted_pe(recipe), c.options);
        ASSERT_EQ(result.run.status, 0) << result.run.err;
        if (c.warning.empty()) {
            EXPECT_EQ(result.run.err, "");
        } else {
            EXPECT_EQ(result.run.err.find('\n'), result.run.err.size() - 1) << result.run.err;
            EXPECT_NE(result.run.err.find("voskar-pack: warning: '" + dir / "app.dll" + c.warning), std::string::npos)
                << result.run.err;
        }
        const std::string exe = dir / "out/Tool.exe";
        tool_run info = run_program({"info", exe});
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find(std::string("subsystem: ") + c.launcher + "\n"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find(std::string("main program: ") + c.kind + "\n"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find(std::string("  main_is_executable: ") + (c.dll ? "0" : "1") + "\n"),
                  std::string::npos)
            << info.out;
        tool_run json = run_program({"info", "--format=json", exe});
        EXPECT_NE(json.out.find(std::string(",\"main_program\":\"") + c.kind + "\","), std::string::npos) << json.out;
        tool_run listed = run_program({"list", exe});
        EXPECT_NE(listed.out.find(c.dll ? "\nmain program: DLL, loaded by a second copy of the launcher\n"
                                        : "\nmain program: executable, started as its own process once unpacked\n"),
                  std::string::npos)
            << listed.out;
    }
}

TEST(MainProgramKind, ASplashNeedsAGuiLauncherForAConsoleProgram)
{
    scratch_dir dir;
    pe_recipe recipe;
    recipe.dll = false;
    recipe.subsystem = 3;
    const std::string splash = std::string(VOSKAR_SOURCE_DIR) + "/tests/win/windows/files/splash.bmp";
    packed refused = pack_with(dir, crafted_pe(recipe), {"--splash", splash});
    EXPECT_EQ(refused.run.status, 1);
    EXPECT_NE(refused.run.err.find("--splash needs a GUI program, and '" + dir / "app.dll" +
                                   "' is a console program: give --gui"),
              std::string::npos)
        << refused.run.err;
    packed accepted = pack_with(dir, crafted_pe(recipe), {"--splash", splash, "--gui"});
    EXPECT_EQ(accepted.run.status, 0) << accepted.run.err;
}

TEST(Licences, LicensesPrintsTheLicenceAndTheNotices)
{
    tool_run run = run_program({"--licenses"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, read_file(VOSKAR_SOURCE_DIR "/LICENSE") + "\n" +
                           read_file(VOSKAR_SOURCE_DIR "/THIRD-PARTY-NOTICES.txt") + "\n");
    for (const char* part :
         {"1. Zstandard (libzstd)", "2. mingw-w64 runtime", "GCC RUNTIME LIBRARY EXCEPTION", "Lucent Technologies"})
        EXPECT_NE(run.out.find(part), std::string::npos) << part;
}

}  // namespace

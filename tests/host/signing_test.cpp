// Packed executables signed with Authenticode after packing (osslsigncode,
// a certificate made for the test): the signature verifies, the executable
// still reads back, list and extract still find the payload, and a changed
// byte breaks the signature.
#include <gtest/gtest.h>

#include <stdio.h>

#include "pack_test_support.h"
#include "pe_builder.h"

namespace {

const char sign_script[] = VOSKAR_SIGN_EXECUTABLE;
const char osslsigncode[] = "/usr/bin/osslsigncode";

// Packs a small application and signs it: dir/app.exe and dir/signed.exe,
// the certificate in dir/cert/.
void pack_and_sign(const scratch_dir& dir)
{
    write_file(dir / "app.dll", valid_main_dll());
    write_file(dir / "tree/data/greeting.txt", "hello\n");
    tool_run pack = run_program({"-o", dir / "app.exe", "--level", "3", dir / "app.dll", dir / "tree"});
    ASSERT_EQ(pack.status, 0) << pack.err;
    tool_run sign = run_command(sign_script, {dir / "app.exe", dir / "signed.exe", dir / "cert"});
    ASSERT_EQ(sign.status, 0) << sign.out << sign.err;
}

tool_run verify(const scratch_dir& dir, const std::string& exe)
{
    return run_command(osslsigncode, {"verify", "-CAfile", dir / "cert/cert.pem", "-in", exe});
}

uint32_t u32_at(const std::string& bytes, size_t offset)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | (unsigned char)bytes[offset + i];
    return value;
}

TEST(Signing, SignedExecutableVerifiesReadsBackAndListsItsRecords)
{
    scratch_dir dir;
    ASSERT_NO_FATAL_FAILURE(pack_and_sign(dir));
    tool_run checked = verify(dir, dir / "signed.exe");
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;

    read_back_facts facts = read_back(dir / "signed.exe");
    EXPECT_EQ(facts.problems, std::vector<std::string>{}) << "checksum, sizes and sections after signing";
    EXPECT_EQ(facts["version.ProductName"], "app");

    tool_run unsigned_list = run_program({"list", dir / "app.exe"});
    tool_run signed_list = run_program({"list", dir / "signed.exe"});
    EXPECT_EQ(signed_list.status, 0) << signed_list.err;
    EXPECT_EQ(signed_list.out, unsigned_list.out);
    tool_run extract = run_program({"extract", dir / "signed.exe", dir / "files"});
    EXPECT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(read_file(dir / "files/data/greeting.txt"), "hello\n");
}

TEST(Signing, AChangedByteMakesVerifyFail)
{
    scratch_dir dir;
    ASSERT_NO_FATAL_FAILURE(pack_and_sign(dir));
    std::string exe = read_file(dir / "signed.exe");
    read_back_facts facts = read_back(dir / "signed.exe");
    size_t pe = u32_at(exe, 0x3C);
    size_t optional = pe + 24;
    size_t certificates = u32_at(exe, optional + 112 + 8 * 4);
    size_t payload = std::stoul(facts["payload_offset"]);
    size_t resources = std::stoul(facts["resource.24.1.1033"]);
    ASSERT_GT(certificates, payload);
    // The certificate entry: length, revision, type, then the signature as
    // DER (a sequence with a two-byte length). What pads the entry to eight
    // bytes after it is covered by nothing, like the checksum below.
    ASSERT_EQ((unsigned char)exe[certificates + 8], 0x30);
    ASSERT_EQ((unsigned char)exe[certificates + 9], 0x82);
    size_t der_length = (unsigned char)exe[certificates + 10] << 8 | (unsigned char)exe[certificates + 11];
    size_t signature_end = certificates + 8 + 4 + der_length;
    ASSERT_LE(signature_end, exe.size());
    struct place {
        const char* what;
        size_t offset;
    };
    const place places[] = {
        {"DOS header", 2},
        {"subsystem field", optional + 68},
        {"section table", optional + 240 + 8},
        {"code", 0x1000 + 100},
        {"build values", payload - 0x4000 + 0x200},
        {"payload", payload + 20},
        {"manifest", resources + 10},
        {"last byte before the signature", certificates - 1},
        {"certificate directory entry", optional + 112 + 8 * 4},
        {"signature", certificates + 200},
        {"last byte of the signature", signature_end - 1},
    };
    for (const place& p : places) {
        std::string changed = exe;
        changed[p.offset] ^= 0x01;
        write_file(dir / "changed.exe", changed);
        EXPECT_NE(verify(dir, dir / "changed.exe").status, 0)
            << "a changed byte in the " << p.what << " still verifies";
    }

    // The image checksum is left out of the signed digest by design; a
    // change there shows as a checksum that no longer agrees.
    std::string changed = exe;
    changed[optional + 64] ^= 0x01;
    write_file(dir / "changed.exe", changed);
    read_back_facts changed_facts = read_back(dir / "changed.exe");
    ASSERT_EQ(changed_facts.problems.size(), 1u);
    EXPECT_EQ(changed_facts.problems[0].compare(0, 9, "checksum "), 0) << changed_facts.problems[0];
}

TEST(Signing, TheScriptWithoutItsArgumentsSaysHowToCallIt)
{
    tool_run run = run_command(sign_script, {});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("usage: sign-executable IN.exe OUT.exe CERT_DIR"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("unbound variable"), std::string::npos) << run.err;
}

}  // namespace

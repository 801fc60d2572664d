// The payload identity's text: every digest byte as two lower-case
// hexadecimal digits, high nibble first, so that the packer's {PAYLOAD_ID}
// and the launcher's check read the same digest the same way, and that two
// digests differing in any bit give two texts.
#include <gtest/gtest.h>

#include <string>

#include "rules/content_digest.h"
#include "rules/manifest_format.h"

namespace {

std::string identity_text(const unsigned char (&digest)[content_digest_size])
{
    std::string text(payload_identity_digits, '?');
    write_identity_digits(digest, &text[0]);
    return text;
}

TEST(ManifestFormat, IdentityDigitsAreEachNibbleInLowerCaseHexadecimal)
{
    const struct {
        unsigned char digest[content_digest_size];
        const char* text;
    } cases[] = {
        {{0x00, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32},
         "000123456789abcdeffedcba98765432"},
        // Every low nibble from 8 up, which a three-bit mask would lose.
        {{0x08, 0x19, 0x2a, 0x3b, 0x4c, 0x5d, 0x6e, 0x7f, 0xf8, 0xe9, 0xda, 0xcb, 0xbc, 0xad, 0x9e, 0x8f},
         "08192a3b4c5d6e7ff8e9dacbbcad9e8f"},
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
         "ffffffffffffffffffffffffffffffff"},
    };
    for (const auto& c : cases) EXPECT_EQ(identity_text(c.digest), c.text);
}

// The digest is XXH3-128 in its canonical (big-endian) form: the identity
// of an empty manifest body is that of no bytes at all.
TEST(ManifestFormat, TheContentDigestIsXxh3Of128BitsInCanonicalForm)
{
    unsigned char digest[content_digest_size];
    content_digest_of("", 0, digest);
    EXPECT_EQ(identity_text(digest), "99aa06d3014798d86001c324468d497f");
}

}  // namespace

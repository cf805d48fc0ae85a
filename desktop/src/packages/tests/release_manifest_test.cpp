/*
 * Checks how manifest and envelope bytes are turned into structs, without signatures or network.
 * Each document may be a JSON object with keys in any order or an array in fixed field order, and
 * both must give equal structs. The stable manifest has eleven fields and the employee-test one
 * thirteen; shared_fields reduces the second to the first, so later code can treat both alike.
 */
#include "packages/release_manifest.h"

#include <gtest/gtest.h>

#include <string>

#include "signed_release.h"

namespace {

using packages_test::bytes_of;

TEST(ReleaseManifestReader, ReadsTheObjectAndTheArrayFormAlike) {
    // Keys are out of order on purpose. The expiry is the largest unsigned 64-bit value and the
    // size is 2^31, so reading either through a signed type of the same width would fail.
    const std::string object = R"({"installer":"windows-msi","schema":1,"app":"kelto","target":"t","version":"1.0.0",
        "issued_at":10,"expires_at":18446744073709551615,"changelog":"\u0e01","url":"u","sha256":"s","size":2147483648})";
    // Here the Thai letter stands as itself and above as an escape; both must decode to the same
    // three UTF-8 bytes. The white space around the array is allowed.
    const std::string array = R"(  [1,"kelto","t","1.0.0",10,18446744073709551615,"ก","u","s",2147483648,"windows-msi"]
)";
    const packages::Manifest expected{1, "kelto", "t", "1.0.0", 10, 18446744073709551615u, "\xE0\xB8\x81",
                                      "u", "s", 2147483648u, "windows-msi"};
    EXPECT_EQ(packages::read_manifest(bytes_of(object)), expected);
    EXPECT_EQ(packages::read_manifest(bytes_of(array)), expected);
    // Thirteen fields are a test manifest, never a stable one.
    EXPECT_FALSE(packages::read_manifest(
        bytes_of(R"([1,"employee-test","unsigned-test","kelto","t","1.0.0",10,20,"","u","s",8,"windows-msi"])")));
}

TEST(ReleaseManifestReader, ReadsTheThirteenTestFieldsAndSharesEleven) {
    const std::string array = R"([2,"employee-test","unsigned-test","kelto","t","1.0.0",10,20,"c","u","s",8,"windows-msi"])";
    const auto test = packages::read_test_manifest(bytes_of(array));
    ASSERT_TRUE(test);
    EXPECT_EQ(test->channel, "employee-test");
    EXPECT_EQ(test->os_publisher_signature, "unsigned-test");
    const packages::Manifest shared{2, "kelto", "t", "1.0.0", 10, 20, "c", "u", "s", 8, "windows-msi"};
    EXPECT_EQ(packages::shared_fields(*test), shared);
    // Leaving out the channel and publisher signature gives the eleven-field stable form, which
    // the test reader must refuse.
    EXPECT_FALSE(packages::read_test_manifest(bytes_of(R"([2,"kelto","t","1.0.0",10,20,"c","u","s",8,"windows-msi"])")));
}

TEST(ReleaseManifestReader, RefusesAnythingButOneStrictDocument) {
    const char* refused[] = {
        R"({"payload":"a"})",
        R"({"payload":"a","signature":"b","signature":"b"})",
        R"({"payload":"a","signature":"b"} {})",
        R"(// note
{"payload":"a","signature":"b"})",
        "\xEF\xBB\xBF{\"payload\":\"a\",\"signature\":\"b\"}",  // a byte-order mark is no white space
        R"({"payload":"a","signature":1})",
        R"(["a",null])",
        R"([["a"],"b"])",
        "",
    };
    for (const char* text : refused) EXPECT_FALSE(packages::read_envelope(bytes_of(text))) << text;
    // The accepted counterpart: reversed keys and white space on both sides are still one strict
    // document.
    const auto read = packages::read_envelope(bytes_of("\t{\"signature\":\"b\",\"payload\":\"a\"}\r\n"));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (packages::Envelope{"a", "b"}));
}

}  // namespace

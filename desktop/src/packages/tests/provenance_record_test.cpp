/*
 * Pins the stored text of a provenance record byte for byte, and the forms the reader accepts or
 * refuses. `sample` and `stored` describe the same record, once as a struct and once as JSON text,
 * so a fixed value changed in one has to be changed in the other. Writing is checked against the
 * text and reading against the struct, so an error shared by writer and reader can't cancel out.
 */
#include "packages/provenance_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "result_checks.h"

namespace {

using packages::provenance::Record;

Record sample(std::string envelope) {
    return Record{1, "kelto", "1.4.2", std::string(64, 'a'), "employee-test", 1'765'000'000, std::move(envelope)};
}

// Takes the envelope already escaped, so the expected text doesn't rest on the serializer's own
// escaping. Key order and the absence of spaces or a final newline are part of what is compared.
std::string stored(const std::string& escaped_envelope) {
    return R"({"schema":1,"app":"kelto","version":"1.4.2","package_sha256":")" + std::string(64, 'a') +
           R"(","channel":"employee-test","installed_at":1765000000,"signed_envelope":")" + escaped_envelope + "\"}";
}

TEST(ProvenanceRecord, ExactStoredBytesAndBack) {
    struct Case {
        std::string envelope;
        std::string escaped;
    };
    const std::vector<Case> cases = {
        {R"({"payload":"cGF5","signature":"c2ln"})", R"({\"payload\":\"cGF5\",\"signature\":\"c2ln\"})"},
        {"line one\nline two", R"(line one\nline two)"},
        {"back\\slash", R"(back\\slash)"},
        {"\b\t\f\r", R"(\b\t\f\r)"},
        {std::string("\x00\x01\x1f", 3), R"(\u0000\u0001\u001f)"},
        {"\x7f/", "\x7f/"},                      // DEL and the solidus need no escape
        {"\u0e44\u0e17\u0e22 \U0001F600", "\u0e44\u0e17\u0e22 \U0001F600"},  // multi-byte UTF-8 unchanged
        {"", ""},
    };
    for (const Case& c : cases) {
        const std::string bytes = packages::serialize_provenance_record(sample(c.envelope));
        EXPECT_EQ(bytes, stored(c.escaped)) << c.escaped;
        auto back = packages::parse_provenance_record(bytes);
        EXPECT_TRUE(succeeded(back)) << c.escaped;
        if (!back) continue;
        EXPECT_EQ(*back, sample(c.envelope)) << c.escaped;
    }
}

TEST(ProvenanceRecord, ReadForms) {
    const std::string sha = std::string(64, 'a');
    // The array form carries the seven values without names, so their order alone gives them
    // meaning.
    const std::string array = R"([1,"kelto","1.4.2",")" + sha + R"(","employee-test",1765000000,"env"])";
    const std::string reordered = R"({"signed_envelope":"env","channel":"employee-test","app":"kelto","schema":1,)"
                                  R"("installed_at":1765000000,"version":"1.4.2","package_sha256":")" + sha + "\"}";
    for (const std::string& text : {array, reordered, " \n\t" + array + "\r\n "}) {
        SCOPED_TRACE(text);
        auto parsed = packages::parse_provenance_record(text);
        EXPECT_TRUE(succeeded(parsed)) << text;
        if (!parsed) continue;
        EXPECT_EQ(*parsed, sample("env"));
    }

    const std::string base = stored("env");
    // Drops the closing brace so that a row can add a member, unknown or repeated, and close the
    // object again.
    const auto without_end = base.substr(0, base.size() - 1);
    // 4294967296 is 2^32, one more than a 32-bit unsigned number holds; cut down to 32 bits it
    // would read as 0. Keys have to match in case too.
    const std::vector<std::string> refused = {
        without_end + R"(,"extra":1})",
        without_end + R"(,"app":"kelto"})",
        R"([1,"kelto","1.4.2",")" + sha + R"(","employee-test",1765000000])",
        R"([1,"kelto","1.4.2",")" + sha + R"(","employee-test",1765000000,"env","more"])",
        R"({"schema":1,"app":"kelto","version":"1.4.2","package_sha256":")" + sha +
            R"(","channel":"employee-test","installed_at":1765000000,"signed_envelope":null})",
        R"({"schema":"1","app":"kelto","version":"1.4.2","package_sha256":")" + sha +
            R"(","channel":"employee-test","installed_at":1765000000,"signed_envelope":"env"})",
        R"({"schema":1,"app":"kelto","version":"1.4.2","package_sha256":")" + sha +
            R"(","channel":"employee-test","installed_at":-1,"signed_envelope":"env"})",
        R"({"schema":1,"app":"kelto","version":"1.4.2","package_sha256":")" + sha +
            R"(","channel":"employee-test","installed_at":1.5,"signed_envelope":"env"})",
        R"({"schema":4294967296,"app":"kelto","version":"1.4.2","package_sha256":")" + sha +
            R"(","channel":"employee-test","installed_at":1,"signed_envelope":"env"})",
        R"({"Schema":1,"app":"kelto","version":"1.4.2","package_sha256":")" + sha +
            R"(","channel":"employee-test","installed_at":1,"signed_envelope":"env"})",
        base + "x",
        "",
    };
    for (const std::string& text : refused) EXPECT_FALSE(packages::parse_provenance_record(text)) << text;
}

}  // namespace

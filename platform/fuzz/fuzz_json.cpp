// Fuzzes the strict JSON reader and the writer against each other: whatever
// parses must write back to text that parses to an equal value and writes
// identically, integer getters must agree with the literal, and any UTF-8
// string must survive the writer's escaping.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "fuzz_require.h"

using fuzz::require;

namespace {

namespace json = platform::json;

// An oracle for UTF-8 validity written apart from the parser's own check:
// decode each sequence, then refuse overlongs, surrogates and values above
// U+10FFFF by the decoded value.
bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (b < 0x80) { n = 1; cp = b; }
        else if ((b & 0xE0) == 0xC0) { n = 2; cp = b & 0x1Fu; }
        else if ((b & 0xF0) == 0xE0) { n = 3; cp = b & 0x0Fu; }
        else if ((b & 0xF8) == 0xF0) { n = 4; cp = b & 0x07u; }
        else return false;
        if (i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = cp << 6 | (c & 0x3Fu);
        }
        static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
        i += n;
    }
    return true;
}

std::string write(const json::Value& v) {
    platform::SecretBuffer out;
    json::Writer(out).value(v);
    return std::string(out.view());
}

void check_numbers(const json::Value& v) {
    if (v.is_number()) {
        const std::string_view text = *v.number_text();
        if (auto u = v.as_u64()) require(std::to_string(*u) == text, "as_u64 matches the literal");
        if (auto i = v.as_i64()) require(std::to_string(*i) == text || text == "-0", "as_i64 matches the literal");
        if (text.find_first_of(".eE") != std::string_view::npos)
            require(!v.as_u64() && !v.as_i64(), "fractions are not integers");
    }
    for (const json::Value& e : v.elements()) check_numbers(e);
    for (const json::Member& m : v.members()) check_numbers(m.value);
}

// What a parse keeping only "a" at the top builds from the text that gave
// `v`: the top object's "a" members, and deeper objects emptied.
json::Value kept_part(const json::Value& v, std::size_t depth) {
    switch (v.kind()) {
        case json::Kind::Array: {
            std::vector<json::Value> elements;
            for (const json::Value& e : v.elements()) elements.push_back(kept_part(e, depth + 1));
            return json::Value::make_array(std::move(elements));
        }
        case json::Kind::Object: {
            std::vector<json::Member> members;
            for (const json::Member& m : v.members())
                if (depth == 0 && m.key.view() == "a") members.push_back({m.key.clone(), kept_part(m.value, depth + 1)});
            return json::Value::make_object(std::move(members));
        }
        default: return json::free_form_copy(v);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const json::ParseLimits limits{.max_bytes = 1 << 20, .max_depth = 64};

    if (auto parsed = json::parse(text, limits)) {
        const std::string once = write(*parsed);
        auto reparsed = json::parse(once, limits);
        require(reparsed.ok(), "written text parses");
        require(*reparsed == *parsed, "written text parses to an equal value");
        require(write(*reparsed) == once, "writing is stable");
        require(once.size() <= text.size(), "compact text is never longer than the input");
        check_numbers(*parsed);
        static constexpr std::string_view fields[] = {"a", "b"};
        if (auto record = json::Record::open(*parsed, fields, {.optional = fields})) {
            for (const json::Member& m : parsed->members())
                require(m.key.view() == "a" || m.key.view() == "b", "Refuse lets only declared keys through");
        }
    }

    // Skipping what is not kept checks it all the same, with the same texts.
    {
        constexpr std::string_view top[] = {"a"};
        const std::span<const std::string_view> by_depth[] = {top};
        json::ParseLimits keep_all = limits;
        keep_all.repeated_keys = json::RepeatedKeys::Keep;
        json::ParseLimits keep_a = keep_all;
        keep_a.kept_keys = by_depth;
        const auto whole = json::parse(text, keep_all);
        const auto kept = json::parse(text, keep_a);
        require(whole.ok() == kept.ok(), "skipped values are refused like built ones");
        if (whole.ok())
            require(*kept == kept_part(*whole, 0), "only kept members are built");
        else
            require(whole.error().message == kept.error().message, "skipped values fail with the same text");
    }

    // The input as one string value: the writer must escape it so that it
    // parses back to the same bytes, and the parser must agree with the
    // oracle about UTF-8.
    const json::Value as_string = json::Value::make_string(text);
    const std::string quoted = write(as_string);
    auto back = json::parse(quoted, {.max_bytes = quoted.size(), .max_depth = 1});
    if (valid_utf8(text)) {
        require(back.ok(), "a UTF-8 string written by the writer parses");
        require(back->as_string() == text, "a written string reads back unchanged");
    } else {
        require(!back.ok(), "invalid UTF-8 is refused");
    }
    return 0;
}

// Strict JSON: a parser that refuses duplicate keys, caps size and depth and
// accepts only UTF-8; one typed record reader that refuses or ignores
// undeclared keys, record by record; and a compact writer. Every string
// buffer is zeroed before release, so a reply that carries tokens leaves no
// copy behind.
//
// Parse error texts (callers map them to their own): "JSON text is too large",
// "JSON nesting is too deep", "Unexpected end of JSON text", "Invalid JSON
// syntax", "Trailing text after JSON value", "Invalid JSON number", "Invalid
// JSON string escape", "Invalid UTF-8 in JSON string", "Control character in
// JSON string", "Duplicate key in JSON object", "JSON text holds too many
// values". The record reader's texts are the constants declared with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"
#include "platform/secret.h"

namespace platform::json {

enum class Kind { Null, Bool, Number, String, Array, Object };

class Value;

struct Member;

class Value {
public:
    Value();  // null
    ~Value();
    // A moved-from value is null.
    Value(Value&& other) noexcept;
    Value& operator=(Value&& other) noexcept;
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::Null; }
    bool is_bool() const { return kind_ == Kind::Bool; }
    bool is_number() const { return kind_ == Kind::Number; }
    bool is_string() const { return kind_ == Kind::String; }
    bool is_array() const { return kind_ == Kind::Array; }
    bool is_object() const { return kind_ == Kind::Object; }

    // Absent when the value is of another kind.
    std::optional<bool> as_bool() const;
    std::optional<std::string_view> as_string() const;
    // Integers only: a literal with a fraction or an exponent, or one out of
    // range, is absent. A literal with a minus sign is never a u64.
    std::optional<std::uint64_t> as_u64() const;
    std::optional<std::int64_t> as_i64() const;
    std::optional<double> as_double() const;
    // The number's literal text as it stood in the input.
    std::optional<std::string_view> number_text() const;

    // Arrays: the elements; objects: the members in input order.
    std::span<const Value> elements() const;
    std::span<const Member> members() const;

    // The member of that name, or null when absent or not an object. A linear
    // search: records are small.
    const Value* find(std::string_view key) const;

    // Builders, used by the parser and by tests. `literal` must already be a
    // number in JSON's grammar and `text` valid UTF-8; nothing is checked.
    static Value make_null();
    static Value make_bool(bool b);
    static Value make_number(std::string_view literal);
    static Value make_string(std::string_view text);
    static Value make_array(std::vector<Value> elements);
    static Value make_object(std::vector<Member> members);

private:
    Kind kind_ = Kind::Null;
    bool bool_ = false;
    SecretBuffer text_;  // string contents, or a number's literal
    std::vector<Value> elements_;
    std::vector<Member> members_;
};

struct Member {
    SecretBuffer key;
    Value value;
};

// Same kind and contents; numbers compare by literal text, objects member by
// member in order. Iterative, so any depth is safe.
bool operator==(const Value& a, const Value& b);

// What the parser does with a key that occurs twice in one object: refuse
// the text, or keep every member in input order for the reader to judge
// (typed records refuse repeats, free-form values keep the later one).
enum class RepeatedKeys { Refuse, Keep };

struct ParseLimits {
    std::size_t max_bytes = 262'144;
    std::size_t max_depth = 64;
    // Keep is for readers that skip undeclared keys and judge repeats of
    // their own keys themselves, and for free-form values.
    RepeatedKeys repeated_keys = RepeatedKeys::Refuse;
    // For readers that ignore undeclared keys, so that what they skip costs
    // no memory: entry n names the keys kept by objects inside n containers
    // (the top value is inside none); deeper objects keep none. Any other
    // member's value is checked like the rest of the text but never built.
    // Empty keeps every member. Needs RepeatedKeys::Keep: skipped keys are
    // not compared.
    std::span<const std::span<const std::string_view>> kept_keys = {};
    // The most values the result may hold, containers included (skipped
    // values do not count); the next one is refused before it is built.
    std::size_t max_values = std::numeric_limits<std::size_t>::max();
};

// The whole input must be one JSON value, with white space around it only.
// The size is checked before any parsing; nesting deeper than max_depth
// arrays and objects is refused, and the parser never recurses.
Result<Value> parse(std::string_view text, ParseLimits limits = {});

// A deep copy in free-form order: every object's members sorted by key
// bytes, and of two equal keys only the later kept. A copy of a value
// already in that order is an exact clone. Iterative, so any depth is safe.
Value free_form_copy(const Value& v);

// What a record does with a key it does not declare.
enum class UnknownKeys { Refuse, Ignore };

// How one kind of record is read, beyond its fields: those its object form
// may lack, and what it does with keys it does not declare.
struct RecordRules {
    std::span<const std::string_view> optional = {};
    UnknownKeys unknown = UnknownKeys::Refuse;
};

// The record reader's error texts.
inline constexpr std::string_view not_a_record_message = "JSON record is not an object or an array";
inline constexpr std::string_view undeclared_key_message = "Undeclared key in JSON record";
inline constexpr std::string_view missing_key_message = "Missing key in JSON record";
inline constexpr std::string_view repeated_key_message = "Repeated key in JSON record";
inline constexpr std::string_view field_count_message = "Wrong number of JSON record fields";
inline constexpr std::string_view wrong_type_message = "Wrong type for JSON member";

// Reads one typed record in one of two forms: an object with each declared
// key at most once, in any order; or an array of exactly as many elements as
// there are fields, in the declared order. Keys match byte for byte. Every
// field is required but those the rules name optional, which the object form
// may lack (never the array form). An undeclared key is refused or skipped
// as the rules say; a declared key repeated in the object is refused. It
// checks, in this order: the form, undeclared keys, missing keys, repeats.
// Null is never a typed getter's value, and integers are plain literals (no
// sign, fraction or exponent) within the getter's width. It borrows the
// value and the names, which must outlive it.
class Record {
public:
    static Result<Record> open(const Value& value, std::span<const std::string_view> fields, RecordRules rules = {});

    // The field's value, or null when an optional field is absent.
    const Value* find(std::string_view field) const;
    // The same, and null also when the field holds JSON null.
    const Value* present(std::string_view field) const;

    Result<std::string_view> string(std::string_view field) const;
    Result<std::uint64_t> u64(std::string_view field) const;
    Result<std::uint32_t> u32(std::string_view field) const;
    Result<bool> boolean(std::string_view field) const;

private:
    Record(std::span<const std::string_view> fields, std::vector<const Value*> values)
        : fields_(fields), values_(std::move(values)) {}
    // The value of a declared field; asking for an undeclared one is a fault of the caller.
    const Value& at(std::string_view field) const;

    std::span<const std::string_view> fields_;
    std::vector<const Value*> values_;  // in declared order
};

// Appends compact JSON (no white space) to a buffer. The caller writes
// members in the order they must appear.
class Writer {
public:
    explicit Writer(SecretBuffer& out) : out_(out) {}

    Writer& begin_object();
    Writer& end_object();
    Writer& begin_array();
    Writer& end_array();
    Writer& key(std::string_view name);
    // Standard escaping: '"', '\\' and control characters; other bytes,
    // non-ASCII UTF-8 included, are copied. `text` must be valid UTF-8.
    Writer& string(std::string_view text);
    Writer& number(std::uint64_t n);
    Writer& number(std::int64_t n);
    Writer& boolean(bool b);
    Writer& null();
    // A value already in JSON form, inserted as it is.
    Writer& raw(std::string_view json_text);
    // A whole value tree (numbers as their literal text); iterative.
    Writer& value(const Value& v);

private:
    void separate();
    SecretBuffer& out_;
    std::vector<bool> first_in_level_;
    bool after_key_ = false;
};

// An object of string members written in ascending byte order of their
// names, whatever order they were added in. Values are borrowed, not copied,
// and names must be distinct.
class SortedObject {
public:
    SortedObject& add(std::string_view name, std::string_view value);
    void write(Writer& writer) const;

private:
    std::vector<std::pair<std::string_view, std::string_view>> members_;
};

}  // namespace platform::json

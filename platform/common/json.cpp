/*
 * Reads JSON text into a tree of values, checks such trees as records with declared fields, and
 * writes JSON text back out. Parsing goes through the text once with a stack of open containers,
 * handing each finished value to the container around it. Numbers stay as their literal text until
 * an accessor converts them, so a number written back keeps its spelling. Equality, the free-form
 * copy and the writing of a tree also walk with their own stacks instead of calling themselves. An
 * opened record points into its tree, which must therefore outlive it unchanged.
 */
#include "platform/json.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include "platform/utf8.h"

namespace platform::json {

// ---------------------------------------------------------------------------
// Value

Value::Value() = default;
Value::~Value() = default;
// The source is left Null instead of keeping its old kind, so a moved-from value can be filled
// again. Parser::run() counts on this when it hands its one value on.
Value::Value(Value&& other) noexcept
    : kind_(std::exchange(other.kind_, Kind::Null)),
      bool_(std::exchange(other.bool_, false)),
      text_(std::move(other.text_)),
      elements_(std::move(other.elements_)),
      members_(std::move(other.members_)) {}

Value& Value::operator=(Value&& other) noexcept {
    // Without this test a self-move would move the text and the vectors onto themselves, which
    // need not keep their contents.
    if (this != &other) {
        kind_ = std::exchange(other.kind_, Kind::Null);
        bool_ = std::exchange(other.bool_, false);
        text_ = std::move(other.text_);
        elements_ = std::move(other.elements_);
        members_ = std::move(other.members_);
    }
    return *this;
}

std::optional<bool> Value::as_bool() const {
    if (kind_ != Kind::Bool) return std::nullopt;
    return bool_;
}

// The view points into this value's own text, so it must not be used after the value is destroyed,
// moved from or assigned to.
std::optional<std::string_view> Value::as_string() const {
    if (kind_ != Kind::String) return std::nullopt;
    return text_.view();
}

namespace {

// Goes by spelling, not by worth: "1.0" and "1e3" are whole numbers, yet neither counts as an
// integer here.
bool is_integer_literal(std::string_view literal) {
    return literal.find_first_of(".eE") == std::string_view::npos;
}

template <class Int>
std::optional<Int> parse_integer(std::string_view literal) {
    if (!is_integer_literal(literal)) return std::nullopt;
    Int n{};
    const char* end = literal.data() + literal.size();
    // from_chars takes a minus sign only for signed types, so "-1" gives nullopt through as_u64()
    // and -1 through as_i64().
    const auto [ptr, ec] = std::from_chars(literal.data(), end, n);
    // Overflow shows in `ec`: 18446744073709551616, one past the top of uint64_t, gives nullopt
    // and does not wrap. Comparing `ptr` with `end` refuses a literal that was read only in part.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return n;
}

}  // namespace

std::optional<std::uint64_t> Value::as_u64() const {
    if (kind_ != Kind::Number) return std::nullopt;
    return parse_integer<std::uint64_t>(text_.view());
}

std::optional<std::int64_t> Value::as_i64() const {
    if (kind_ != Kind::Number) return std::nullopt;
    return parse_integer<std::int64_t>(text_.view());
}

// Integer literals are accepted too, at the precision of a double: 9007199254740993 comes back as
// 9007199254740992. A literal beyond the range, such as 1e400, gives nullopt.
std::optional<double> Value::as_double() const {
    if (kind_ != Kind::Number) return std::nullopt;
    const std::string_view literal = text_.view();
    double d = 0;
    const char* end = literal.data() + literal.size();
    const auto [ptr, ec] = std::from_chars(literal.data(), end, d);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return d;
}

std::optional<std::string_view> Value::number_text() const {
    if (kind_ != Kind::Number) return std::nullopt;
    return text_.view();
}

// Empty for a value made as another kind, so a caller that must tell an empty array from a
// non-array has to look at the kind.
std::span<const Value> Value::elements() const { return elements_; }
std::span<const Member> Value::members() const { return members_; }

// Scans in input order and returns the first match, so where repeated keys were kept the earliest
// one wins here, while free_form_copy() keeps the last. The pointer leads into this value's
// members.
const Value* Value::find(std::string_view key) const {
    for (const Member& m : members_)
        if (m.key.view() == key) return &m.value;
    return nullptr;
}

Value Value::make_null() { return Value(); }

Value Value::make_bool(bool b) {
    Value v;
    v.kind_ = Kind::Bool;
    v.bool_ = b;
    return v;
}

// The literal is not checked here. It has to be a valid JSON number already, because
// Writer::value() later writes it out as it stands.
Value Value::make_number(std::string_view literal) {
    Value v;
    v.kind_ = Kind::Number;
    v.text_.append(literal);
    return v;
}

Value Value::make_string(std::string_view text) {
    Value v;
    v.kind_ = Kind::String;
    v.text_.append(text);
    return v;
}

Value Value::make_array(std::vector<Value> elements) {
    Value v;
    v.kind_ = Kind::Array;
    v.elements_ = std::move(elements);
    return v;
}

Value Value::make_object(std::vector<Member> members) {
    Value v;
    v.kind_ = Kind::Object;
    v.members_ = std::move(members);
    return v;
}

// Compares pairs of nodes from a work list, stopping at the first difference. The order in which
// pairs are taken does not matter, since each of them has to match.
bool operator==(const Value& a, const Value& b) {
    std::vector<std::pair<const Value*, const Value*>> todo{{&a, &b}};
    while (!todo.empty()) {
        // Copies the two pointers out, as pop_back() destroys the pair they came from.
        const auto [x, y] = todo.back();
        todo.pop_back();
        if (x->kind() != y->kind()) return false;
        switch (x->kind()) {
            case Kind::Null: break;
            case Kind::Bool:
                if (x->as_bool() != y->as_bool()) return false;
                break;
            case Kind::Number:
                // Literals are compared as text, so 1 and 1.0 are unequal here, and so are 1e2 and
                // 100.
                if (x->number_text() != y->number_text()) return false;
                break;
            case Kind::String:
                if (x->as_string() != y->as_string()) return false;
                break;
            case Kind::Array: {
                const auto xs = x->elements();
                const auto ys = y->elements();
                // This has to come before the loop, which uses the length of `xs` to index `ys`.
                if (xs.size() != ys.size()) return false;
                for (std::size_t i = 0; i < xs.size(); ++i) todo.emplace_back(&xs[i], &ys[i]);
                break;
            }
            case Kind::Object: {
                const auto xs = x->members();
                const auto ys = y->members();
                if (xs.size() != ys.size()) return false;
                for (std::size_t i = 0; i < xs.size(); ++i) {
                    // Members are matched by position, so {"a":1,"b":2} and {"b":2,"a":1} are
                    // unequal.
                    if (xs[i].key.view() != ys[i].key.view()) return false;
                    todo.emplace_back(&xs[i].value, &ys[i].value);
                }
                break;
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Parser: an explicit stack of open containers instead of recursion, so the
// depth of the input never reaches the machine stack.

namespace {

constexpr const char* kTooLarge = "JSON text is too large";
constexpr const char* kTooDeep = "JSON nesting is too deep";
constexpr const char* kEnd = "Unexpected end of JSON text";
constexpr const char* kSyntax = "Invalid JSON syntax";
constexpr const char* kTrailing = "Trailing text after JSON value";
constexpr const char* kNumber = "Invalid JSON number";
constexpr const char* kEscape = "Invalid JSON string escape";
constexpr const char* kUtf8 = "Invalid UTF-8 in JSON string";
constexpr const char* kControl = "Control character in JSON string";
constexpr const char* kDuplicate = "Duplicate key in JSON object";
constexpr const char* kTooMany = "JSON text holds too many values";

// One open container, with the children built for it so far. In a skipped frame both vectors stay
// empty, because nothing below it is built.
struct Frame {
    bool is_object = false;
    bool skipped = false;  // inside a value that is checked, not built
    std::vector<Value> elements;
    std::vector<Member> members;
    SecretBuffer key;  // the key whose value is being read
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a character that is not a hex digit, which read_hex4() tests before using the
// result.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Sorting names keeps the check at n log n even for objects with very many
// members, and unlike a hash set cannot be driven quadratic by chosen keys.
bool has_duplicate_key(const std::vector<Member>& members) {
    if (members.size() < 2) return false;
    std::vector<std::string_view> keys;
    keys.reserve(members.size());
    for (const Member& m : members) keys.push_back(m.key.view());
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

// What reading at the start of a value found: the whole value, or a
// container whose first member or element comes next.
enum class ValueStart { Whole, Opened };

// What followed a complete value: the end of the document, or a comma
// before the next value of its container.
enum class AfterValue { Document, NextValue };

// Holds the position in the text and the count of built values, while the open containers live in
// run()'s stack and are passed to each step. A step that succeeds leaves `pos_` just past what it
// read; after a failure the parse ends, so no step restores the position.
class Parser {
public:
    Parser(std::string_view text, ParseLimits limits) : text_(text), limits_(limits) {}

    Result<Value> run();

private:
    bool at_end() const { return pos_ >= text_.size(); }
    // Does no bounds check, so at_end() must have been found false at this position first.
    char peek() const { return text_[pos_]; }
    void skip_space() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
    }
    // A fault at the end of the input reads better as "end of text".
    const char* fault(const char* message) const { return at_end() ? kEnd : message; }

    // A null `out` checks the string without keeping it.
    Status<> read_string(SecretBuffer* out);
    Status<> read_escape(SecretBuffer* out);
    Result<std::uint32_t> read_hex4();
    Result<std::string_view> read_number();
    Status<> read_literal(std::string_view word);
    Status<> read_key(Frame& frame);
    bool builds_next(const std::vector<Frame>& stack) const;
    // The steps of run(); a value that is only checked, not built, stays null.
    Result<ValueStart> open_container(std::vector<Frame>& stack, bool build, Value& value);
    Status<> read_scalar(bool build, Value& value);
    Result<AfterValue> hand_on(std::vector<Frame>& stack, Value& value, bool built);
    Status<> close_container(Frame& top, Value& value) const;

    std::string_view text_;
    ParseLimits limits_;
    // Stays at or below text_.size(), which keeps subtractions such as text_.size() - pos_ from
    // wrapping around.
    std::size_t pos_ = 0;
    std::size_t built_ = 0;  // values built so far
};

Result<std::uint32_t> Parser::read_hex4() {
    // Makes sure of all four characters at once, so the loop can read without testing for the end.
    // A text cut short inside the digits is reported as a bad escape.
    if (text_.size() - pos_ < 4) return fail(kEscape);
    std::uint32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int h = hex_value(text_[pos_++]);
        if (h < 0) return fail(kEscape);
        // Each digit shifts the earlier ones up by four bits: "00e9" goes through 0, 0, 14 and
        // ends at 14 * 16 + 9 = 233.
        unit = unit * 16 + static_cast<std::uint32_t>(h);
    }
    return unit;
}

// After the backslash.
Status<> Parser::read_escape(SecretBuffer* out) {
    // The escape is checked in full even when `out` is null, so skipped strings obey the same
    // rules as kept ones.
    if (at_end()) return fail(kEnd);
    const char c = text_[pos_++];
    char plain = 0;
    switch (c) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': break;
        default: return fail(kEscape);
    }
    if (c != 'u') {
        if (out != nullptr) out->push_back(plain);
        return {};
    }
    auto first = read_hex4();
    if (!first) return first.failure();
    std::uint32_t cp = *first;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(kEscape);  // a lone low surrogate
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (text_.size() - pos_ < 2 || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') return fail(kEscape);
        pos_ += 2;
        auto second = read_hex4();
        if (!second) return second.failure();
        if (*second < 0xDC00 || *second > 0xDFFF) return fail(kEscape);
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
    }
    if (out != nullptr) utf8::append_code_point(*out, cp);
    return {};
}

// At the opening quote.
Status<> Parser::read_string(SecretBuffer* out) {
    ++pos_;
    for (;;) {
        // Copy a run of plain characters in one piece.
        const std::size_t run_start = pos_;
        while (!at_end()) {
            // The cast matters where char is signed: a byte from 0x80 up would be negative there
            // and pass for a control character.
            const auto byte = static_cast<unsigned char>(peek());
            if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80) break;
            ++pos_;
        }
        // The run is appended before looking at what ended it, so text ahead of an escape or a
        // multi-byte character goes in first and the order is kept.
        if (out != nullptr) out->append(text_.substr(run_start, pos_ - run_start));
        if (at_end()) return fail(kEnd);
        const auto byte = static_cast<unsigned char>(peek());
        if (byte == '"') {
            ++pos_;
            return {};
        }
        if (byte == '\\') {
            ++pos_;
            if (auto s = read_escape(out); !s) return s;
        } else if (byte < 0x20) {
            return fail(kControl);
        } else {
            // Bytes from 0x80 up must form a valid UTF-8 sequence, which is then taken as one unit
            // of step.length bytes.
            const utf8::Step step = utf8::step(text_, pos_);
            if (!step.valid) return fail(kUtf8);
            if (out != nullptr) out->append(text_.substr(pos_, step.length));
            pos_ += step.length;
        }
    }
}

// The literal as it stands in the text.
Result<std::string_view> Parser::read_number() {
    // Must be called at a minus sign or a digit. Reading stops at the first character that cannot
    // continue the number and does not judge it: in [12x] the literal is 12, and hand_on() then
    // refuses the x.
    const std::size_t start = pos_;
    if (peek() == '-') ++pos_;
    if (at_end()) return fail(kEnd);
    if (peek() == '0') {
        ++pos_;
        // A zero may only stand alone before the fraction or exponent, so 0.5 and -0 pass and 012
        // fails.
        if (!at_end() && is_digit(peek())) return fail(kNumber);  // leading zero
    } else if (is_digit(peek())) {
        while (!at_end() && is_digit(peek())) ++pos_;
    } else {
        return fail(kNumber);
    }
    if (!at_end() && peek() == '.') {
        ++pos_;
        // A point needs a digit after it. "1." at the end of the text is reported as an early end,
        // "1.x" as a bad number.
        if (at_end() || !is_digit(peek())) return fail(fault(kNumber));
        while (!at_end() && is_digit(peek())) ++pos_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
        ++pos_;
        if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
        if (at_end() || !is_digit(peek())) return fail(fault(kNumber));
        while (!at_end() && is_digit(peek())) ++pos_;
    }
    return text_.substr(start, pos_ - start);
}

Status<> Parser::read_literal(std::string_view word) {
    const std::string_view rest = text_.substr(pos_);
    // What follows the word is left to hand_on(): "truex" matches here and fails there on the x.
    if (rest.substr(0, word.size()) == word) {
        pos_ += word.size();
        return {};
    }
    // A prefix of the word that runs into the end is a truncated text.
    if (rest.size() < word.size() && word.substr(0, rest.size()) == rest) return fail(kEnd);
    return fail(kSyntax);
}

// A member's key and its colon, with the white space around them.
Status<> Parser::read_key(Frame& frame) {
    skip_space();
    if (at_end()) return fail(kEnd);
    // Also refuses a trailing comma, since in {"a":1,} the character found here is the closing
    // brace.
    if (peek() != '"') return fail(kSyntax);
    // The frame may still hold the previous key, because a member that was not built never had its
    // key moved out. Without this, the keys "a" and "b" would run together as "ab".
    frame.key.truncate(0);
    if (auto s = read_string(frame.skipped ? nullptr : &frame.key); !s) return s;
    skip_space();
    if (at_end()) return fail(kEnd);
    if (peek() != ':') return fail(kSyntax);
    ++pos_;
    return {};
}

// Whether the value that comes next in the innermost open container is
// built, or only checked.
bool Parser::builds_next(const std::vector<Frame>& stack) const {
    // The outermost value is built whatever the limits say about keys.
    if (stack.empty()) return true;
    const Frame& top = stack.back();
    if (top.skipped) return false;
    if (!top.is_object || limits_.kept_keys.empty()) return true;
    // Each open container takes a level, arrays included. In {"a":[{"b":1}]} the outer object is
    // level 0, the array level 1 and the inner object level 2, so "b" is looked up in
    // kept_keys[2].
    const std::size_t depth = stack.size() - 1;
    // Below the listed levels no object member is built. With one level that keeps "a",
    // {"a":{"x":1}} gives an "a" holding an empty object.
    if (depth >= limits_.kept_keys.size()) return false;
    const auto kept = limits_.kept_keys[depth];
    return std::find(kept.begin(), kept.end(), top.key.view()) != kept.end();
}

Result<Value> Parser::run() {
    if (text_.size() > limits_.max_bytes) return fail(kTooLarge);
    std::vector<Frame> stack;
    // One value for the whole parse, filled in place by the steps: handing it
    // on moves it out and leaves it null, and a value that is only checked
    // never touches it, so no value is made or destroyed for what is skipped.
    Value value;
    // Each turn reads the start of one value. An opened container goes straight to the next turn
    // for its first child, while a whole value is handed on, which may close several containers
    // before the next turn.
    for (;;) {
        assert(value.is_null());
        skip_space();
        if (at_end()) return fail(kEnd);
        // Has to be asked before open_container() pushes a frame, as the answer depends on the
        // container and key around this value.
        const bool build = builds_next(stack);
        // Skipped values are not counted, since the count is only raised when `build` is true.
        // Containers and nulls do count: [1,2] makes three values, so it passes a limit of 3 and
        // [1,2,3] does not.
        if (build && ++built_ > limits_.max_values) return fail(kTooMany);
        if (peek() == '{' || peek() == '[') {
            auto start = open_container(stack, build, value);
            if (!start) return start.failure();
            if (*start == ValueStart::Opened) continue;
        } else if (auto s = read_scalar(build, value); !s) {
            return s.failure();
        }
        auto after = hand_on(stack, value, build);
        if (!after) return after.failure();
        if (*after == AfterValue::Document) return value;
    }
}

// At "{" or "[": an empty container is a whole value; any other goes on the
// stack, an object with its first member's key read.
Result<ValueStart> Parser::open_container(std::vector<Frame>& stack, bool build, Value& value) {
    // Tested before looking inside, so empty containers count as well. With a limit of 2, [[1]]
    // passes and [[[]]] fails at the third bracket.
    if (stack.size() >= limits_.max_depth) return fail(kTooDeep);
    Frame frame;
    frame.is_object = peek() == '{';
    // Set before read_key(), which uses it to decide whether the first key is stored. Every
    // container opened inside a skipped one is skipped in turn through builds_next().
    frame.skipped = !build;
    ++pos_;
    skip_space();
    if (at_end()) return fail(kEnd);
    if (peek() != (frame.is_object ? '}' : ']')) {
        if (frame.is_object) {
            if (auto s = read_key(frame); !s) return s.failure();
        }
        stack.push_back(std::move(frame));
        return ValueStart::Opened;
    }
    ++pos_;
    if (build) value = frame.is_object ? Value::make_object({}) : Value::make_array({});
    return ValueStart::Whole;
}

// A string, number or literal.
Status<> Parser::read_scalar(bool build, Value& value) {
    const char c = peek();
    if (c == '"') {
        SecretBuffer text;
        // A null buffer makes read_string() check the string without storing it.
        if (auto s = read_string(build ? &text : nullptr); !s) return s;
        if (build) value = Value::make_string(text.view());
    } else if (c == '-' || is_digit(c)) {
        auto literal = read_number();
        if (!literal) return literal.failure();
        if (build) value = Value::make_number(*literal);
    } else if (c == 't' || c == 'f') {
        const bool b = c == 't';
        if (auto s = read_literal(b ? "true" : "false"); !s) return s;
        if (build) value = Value::make_bool(b);
    } else if (c == 'n') {
        // `value` is already null when a step begins, so there is nothing to assign.
        return read_literal("null");
    } else {
        return fail(kSyntax);
    }
    return {};
}

// Hands a complete value to its container, closing every container that
// ends right after it; `value` is then the container closed last. Whether a
// value was built is known from its start: a closed container was built
// unless it was skipped.
Result<AfterValue> Parser::hand_on(std::vector<Frame>& stack, Value& value, bool built) {
    // In [[1]] the 1 goes into the inner array, whose bracket turns `value` into [1]. The next
    // turn puts that into the outer array, closes it as well, and finds the stack empty.
    for (;;) {
        if (stack.empty()) {
            skip_space();
            if (!at_end()) return fail(kTrailing);
            return AfterValue::Document;
        }
        Frame& top = stack.back();
        // A value that was not built leaves no trace in its container, neither a null element nor
        // a member with only a key.
        if (built) {
            if (top.is_object)
                top.members.push_back(Member{std::move(top.key), std::move(value)});
            else
                top.elements.push_back(std::move(value));
        }
        skip_space();
        if (at_end()) return fail(kEnd);
        const char next = peek();
        ++pos_;
        if (next == ',') {
            if (top.is_object) {
                // The next key is read here so that run() finds the position at the start of a
                // value for arrays and objects alike.
                if (auto s = read_key(top); !s) return s.failure();
            }
            return AfterValue::NextValue;
        }
        if (next != (top.is_object ? '}' : ']')) return fail(kSyntax);
        if (auto s = close_container(top, value); !s) return s.failure();
        // Read before pop_back(), which destroys the frame that `top` refers to.
        built = !top.skipped;
        stack.pop_back();
    }
}

// The container whose closing bracket was just read, into `value` unless it
// was only checked.
Status<> Parser::close_container(Frame& top, Value& value) const {
    if (top.is_object) {
        // The check waits until the object is complete, so it runs once for each object and not
        // for each member. It sees only stored members.
        if (limits_.repeated_keys == RepeatedKeys::Refuse && has_duplicate_key(top.members)) return fail(kDuplicate);
        if (!top.skipped) value = Value::make_object(std::move(top.members));
    } else if (!top.skipped) {
        value = Value::make_array(std::move(top.elements));
    }
    return {};
}

}  // namespace

Result<Value> parse(std::string_view text, ParseLimits limits) {
    // Keys in skipped parts are never stored, so repeats among them would go unnoticed. That is
    // why leaving out keys may not be combined with refusing repeated ones.
    assert(limits.kept_keys.empty() || limits.repeated_keys == RepeatedKeys::Keep);
    return Parser(text, limits).run();
}

// ---------------------------------------------------------------------------
// Free-form copy

namespace {

// The members to keep, in key order: a stable sort keeps equal keys in
// input order, so the last of each run is the later one.
std::vector<const Member*> free_form_members(std::span<const Member> members) {
    std::vector<const Member*> sorted;
    sorted.reserve(members.size());
    for (const Member& m : members) sorted.push_back(&m);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Member* a, const Member* b) { return a->key.view() < b->key.view(); });
    std::vector<const Member*> kept;
    kept.reserve(sorted.size());
    // Keeps a member when the next one in sorted order has another key or there is none. From
    // {"b":1,"a":2,"b":3} the sorted order is a:2, b:1, b:3, and a:2 and b:3 are kept.
    for (std::size_t i = 0; i < sorted.size(); ++i)
        if (i + 1 == sorted.size() || sorted[i + 1]->key.view() != sorted[i]->key.view()) kept.push_back(sorted[i]);
    return kept;
}

// For scalars only: an array or object would come out as null, so free_form_copy() tests for both
// before calling. The optionals can be dereferenced because the kind was just matched.
Value scalar_copy(const Value& v) {
    switch (v.kind()) {
        case Kind::Bool: return Value::make_bool(*v.as_bool());
        case Kind::Number: return Value::make_number(*v.number_text());
        case Kind::String: return Value::make_string(*v.as_string());
        default: return Value::make_null();
    }
}

}  // namespace

// Arrays keep their order, while the members of every object are sorted by key and a repeated key
// is reduced to its last value. Number literals keep their spelling.
Value free_form_copy(const Value& v) {
    // Each open container: its source, the sources of its children still to
    // copy, and the children copied so far.
    struct Open {
        const Value* source;
        std::vector<const Member*> members;
        std::size_t next = 0;
        std::vector<Value> elements;
        std::vector<Member> copied;
    };
    auto open_of = [](const Value& item) {
        Open o{&item, {}, 0, {}, {}};
        if (item.is_object()) o.members = free_form_members(item.members());
        return o;
    };
    if (!v.is_array() && !v.is_object()) return scalar_copy(v);
    std::vector<Open> stack;
    stack.push_back(open_of(v));
    for (;;) {
        // Fetched anew on each turn, because pushing onto the stack may move its items and leave
        // an older reference dangling.
        Open& top = stack.back();
        const std::size_t count = top.source->is_array() ? top.source->elements().size() : top.members.size();
        if (top.next < count) {
            const Value& child =
                top.source->is_array() ? top.source->elements()[top.next] : top.members[top.next]->value;
            if (child.is_array() || child.is_object()) {
                // `next` is not advanced yet. When the child is finished, the parent's `next`
                // still points at it and so gives the key to store it under.
                stack.push_back(open_of(child));
                continue;
            }
            if (top.source->is_array())
                top.elements.push_back(scalar_copy(child));
            else
                top.copied.push_back(Member{top.members[top.next]->key.clone(), scalar_copy(child)});
            ++top.next;
            continue;
        }
        // The children are moved out before pop_back() destroys the frame that owns them.
        Value done = top.source->is_array() ? Value::make_array(std::move(top.elements))
                                            : Value::make_object(std::move(top.copied));
        stack.pop_back();
        if (stack.empty()) return done;
        Open& parent = stack.back();
        if (parent.source->is_array())
            parent.elements.push_back(std::move(done));
        else
            parent.copied.push_back(Member{parent.members[parent.next]->key.clone(), std::move(done)});
        // The counterpart of the `continue` after opening a child: only now is that child dealt
        // with.
        ++parent.next;
    }
}

// ---------------------------------------------------------------------------
// Record

namespace {

bool declares(std::span<const std::string_view> names, std::string_view key) {
    return std::find(names.begin(), names.end(), key) != names.end();
}

}  // namespace

// Lines up one pointer for each field, in the order of `fields`, whichever form the value has. The
// pointers lead into `value`, and an optional field that is absent gets a null pointer.
Result<Record> Record::open(const Value& value, std::span<const std::string_view> fields, RecordRules rules) {
    std::vector<const Value*> values;
    values.reserve(fields.size());
    if (value.is_array()) {
        // In array form a field is known by its position alone, so the count must match exactly
        // and `rules` plays no part: an optional field still needs its element.
        if (value.elements().size() != fields.size()) return fail(field_count_message);
        for (const Value& element : value.elements()) values.push_back(&element);
        return Record(fields, std::move(values));
    }
    if (!value.is_object()) return fail(not_a_record_message);
    std::size_t declared_members = 0;
    // Counts every member with a declared name, repeats included, for the comparison at the end.
    for (const Member& m : value.members()) {
        if (declares(fields, m.key.view()))
            ++declared_members;
        else if (rules.unknown == UnknownKeys::Refuse)
            return fail(undeclared_key_message);
    }
    for (std::string_view field : fields) {
        const Value* found = value.find(field);
        if (found == nullptr && !declares(rules.optional, field)) return fail(missing_key_message);
        values.push_back(found);
    }
    // Each field found stands for one member at least, so more declared
    // members than fields found means a key given twice.
    const auto found_count =
        fields.size() - static_cast<std::size_t>(std::count(values.begin(), values.end(), nullptr));
    // With fields "a" and "b", where "b" is optional, {"a":1,"a":2} has two declared members but
    // one field found, so it is refused. Repeats of an undeclared key are not counted.
    if (declared_members != found_count) return fail(repeated_key_message);
    return Record(fields, std::move(values));
}

const Value* Record::find(std::string_view field) const {
    const auto it = std::find(fields_.begin(), fields_.end(), field);
    // Asking for a field the record does not declare is the caller's typo:
    // loud where asserts are on, an absent value where they are not.
    assert(it != fields_.end() && "field not declared by the record");
    if (it == fields_.end()) return nullptr;
    // `fields_` and `values_` run in parallel, so the position of the name is also that of its
    // value.
    return values_[static_cast<std::size_t>(it - fields_.begin())];
}

// Treats an explicit null like an absent field. Callers that must tell the two apart need find().
const Value* Record::present(std::string_view field) const {
    const Value* found = find(field);
    return found != nullptr && !found->is_null() ? found : nullptr;
}

// Gives a shared null value for an absent field, so the typed readers need no test of their own:
// an absent field fails there as a wrong type. The static keeps the returned reference valid after
// the call.
const Value& Record::at(std::string_view field) const {
    static const Value absent;
    const Value* found = find(field);
    return found != nullptr ? *found : absent;
}

namespace {
// The accessor passed in fixes T and does all the checking. A wrong kind, a fraction read as an
// integer and an integer out of range all end in the same failure.
template <class T>
Result<T> typed(const Value& value, std::optional<T> (Value::*get)() const) {
    std::optional<T> v = (value.*get)();
    if (!v) return fail(wrong_type_message);
    return *v;
}
}  // namespace

Result<std::string_view> Record::string(std::string_view field) const { return typed(at(field), &Value::as_string); }
Result<std::uint64_t> Record::u64(std::string_view field) const { return typed(at(field), &Value::as_u64); }
Result<bool> Record::boolean(std::string_view field) const { return typed(at(field), &Value::as_bool); }

Result<std::uint32_t> Record::u32(std::string_view field) const {
    const auto n = at(field).as_u64();
    // Reads at full width first, so that 4294967296 is refused and not cut down to 0. The largest
    // value accepted is 4294967295.
    if (!n || *n > std::numeric_limits<std::uint32_t>::max()) return fail(wrong_type_message);
    return static_cast<std::uint32_t>(*n);
}

// ---------------------------------------------------------------------------
// Writer

namespace {

// Copies runs of ordinary bytes in one piece and escapes only quotes, backslashes and bytes below
// 0x20. Bytes from 0x80 up pass through unchecked, so the output is valid UTF-8 only if `text` is.
void write_escaped(SecretBuffer& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
        out.append(text.substr(run_start, i - run_start));
        // The next run starts after the escaped byte, which must not be written a second time as
        // plain text.
        run_start = i + 1;
        out.push_back('\\');
        switch (byte) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '\b': out.push_back('b'); break;
            case '\f': out.push_back('f'); break;
            case '\n': out.push_back('n'); break;
            case '\r': out.push_back('r'); break;
            case '\t': out.push_back('t'); break;
            default:
                out.append("u00");
                out.push_back(kHex[byte >> 4]);
                out.push_back(kHex[byte & 0xF]);
        }
    }
    // Writes what follows the last escaped byte, or the whole text if nothing was escaped.
    out.append(text.substr(run_start));
    out.push_back('"');
}

template <class Int>
void write_integer(SecretBuffer& out, Int n) {
    // The longest results, 18446744073709551615 and -9223372036854775808, take 20 characters, so
    // the conversion cannot run out of room.
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
    assert(ec == std::errc());
    (void)ec;
    out.append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

}  // namespace

// Runs before every key and every value to decide on the comma. In {"a":1,"b":2} the key "a" is
// first and gets none, each number follows its key and gets none, and "b" gets one. The flags in
// first_in_level_ stand for the open containers, innermost last.
void Writer::separate() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    // Outside any container there is nothing to separate.
    if (first_in_level_.empty()) return;
    if (!first_in_level_.back()) out_.push_back(',');
    first_in_level_.back() = false;
}

Writer& Writer::begin_object() {
    separate();
    out_.push_back('{');
    // Pushed after separate(), which has to act on the surrounding container's flag and not on the
    // new one.
    first_in_level_.push_back(true);
    return *this;
}

Writer& Writer::end_object() {
    // An object may not end between a key and its value. That the innermost container is an object
    // and not an array is for the caller to ensure.
    assert(!first_in_level_.empty() && !after_key_);
    first_in_level_.pop_back();
    out_.push_back('}');
    return *this;
}

Writer& Writer::begin_array() {
    separate();
    out_.push_back('[');
    first_in_level_.push_back(true);
    return *this;
}

Writer& Writer::end_array() {
    assert(!first_in_level_.empty() && !after_key_);
    first_in_level_.pop_back();
    out_.push_back(']');
    return *this;
}

Writer& Writer::key(std::string_view name) {
    // Must stand before separate(), which clears the flag and would take this key for the value of
    // the one before.
    assert(!after_key_);
    separate();
    write_escaped(out_, name);
    out_.push_back(':');
    after_key_ = true;
    return *this;
}

Writer& Writer::string(std::string_view text) {
    separate();
    write_escaped(out_, text);
    return *this;
}

Writer& Writer::number(std::uint64_t n) {
    separate();
    write_integer(out_, n);
    return *this;
}

Writer& Writer::number(std::int64_t n) {
    separate();
    write_integer(out_, n);
    return *this;
}

Writer& Writer::boolean(bool b) {
    separate();
    out_.append(b ? "true" : "false");
    return *this;
}

Writer& Writer::null() {
    separate();
    out_.append("null");
    return *this;
}

// Adds the comma where one is due but does not look at the text, which has to be exactly one
// complete JSON value.
Writer& Writer::raw(std::string_view json_text) {
    separate();
    out_.append(json_text);
    return *this;
}

// Goes through the same calls a caller would make, so commas come out right when the tree is
// nested inside something already begun. Members are written in stored order, repeated keys
// included.
Writer& Writer::value(const Value& v) {
    // Open containers with the index of the next child to write.
    std::vector<std::pair<const Value*, std::size_t>> open;
    auto start = [&](const Value& item) {
        switch (item.kind()) {
            case Kind::Null: null(); break;
            case Kind::Bool: boolean(*item.as_bool()); break;
            case Kind::Number: raw(*item.number_text()); break;
            case Kind::String: string(*item.as_string()); break;
            case Kind::Array: begin_array(); open.emplace_back(&item, 0); break;
            case Kind::Object: begin_object(); open.emplace_back(&item, 0); break;
        }
    };
    start(v);
    while (!open.empty()) {
        auto& [container, next] = open.back();
        if (container->is_array() && next < container->elements().size()) {
            // `next` is advanced before start() runs, because start() may grow `open` and leave
            // both references dangling. Neither is used again in this turn.
            start(container->elements()[next++]);
        } else if (container->is_object() && next < container->members().size()) {
            const Member& m = container->members()[next++];
            key(m.key.view());
            start(m.value);
        } else {
            // Reached when the children are used up, and at once for an empty container.
            if (container->is_array())
                end_array();
            else
                end_object();
            open.pop_back();
        }
    }
    return *this;
}

// ---------------------------------------------------------------------------
// SortedObject

SortedObject& SortedObject::add(std::string_view name, std::string_view value) {
    members_.emplace_back(name, value);
    return *this;
}

void SortedObject::write(Writer& writer) const {
    // Sorts a copy, so write() leaves the object as it was and can be called again.
    std::vector<std::pair<std::string_view, std::string_view>> sorted = members_;
    // string_view compares bytes as unsigned values, which is byte order.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Names must be unique: std::sort gives equal ones no fixed order, so the output would no
    // longer be determined by the members alone.
    assert(std::adjacent_find(sorted.begin(), sorted.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }) == sorted.end());
    writer.begin_object();
    for (const auto& [name, value] : sorted) writer.key(name).string(value);
    writer.end_object();
}

}  // namespace platform::json

#pragma once
// Strict JSON reading over simdjson's DOM and one deterministic writer.
//
// Reading: `Document::parse` takes the whole text or refuses it with `ParseFailure`. It refuses
// what RFC 8259 refuses (simdjson is strict: invalid UTF-8, lone surrogate escapes, trailing
// commas, ...), plus a leading byte-order mark, nesting deeper than the limit and numbers that do
// not fit a double or a 64-bit integer. Integers are kept apart from floats: "1" is an integer,
// "1.0" and "1e0" are floats. Duplicate object keys are kept as written (RFC 8259 allows them);
// formats that forbid them check with `hasExactKeys`, which refuses any repeat.
//
// A `Value` is a small non-owning view; it stays valid while its `Document` lives.
//
// Secret text (device key records, decrypted documents) is read with `Document::parseSecret`:
// simdjson copies the input into a padded buffer and unescapes strings into its string buffer, so
// a reused parser would keep the last secret it read. A secret document is parsed from a padded
// copy of our own into a parser kept only for secrets, and the used part of every buffer that saw
// the text (padded copy, string buffer, tape) and the stack the parser ran on are wiped when the
// document is destroyed or the parse fails.
//
// Writing: `Writer` emits compact text (no white space) or the pretty form (two-space indent,
// ": " after keys, empty containers as "[]" and "{}"). Strings are escaped minimally: quote,
// backslash and control characters; everything else is copied as UTF-8. The same calls always
// give the same bytes.

#include "json/Failure.h"
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvila::json {

namespace codes {
inline constexpr std::string_view JSON_TOO_LARGE = "JSON_TOO_LARGE";
inline constexpr std::string_view JSON_BYTE_ORDER_MARK = "JSON_BYTE_ORDER_MARK";
inline constexpr std::string_view JSON_INVALID = "JSON_INVALID";
inline constexpr std::string_view JSON_PARSER_UNAVAILABLE = "JSON_PARSER_UNAVAILABLE";
inline constexpr std::string_view JSON_WRONG_TYPE = "JSON_WRONG_TYPE";
inline constexpr std::string_view JSON_INDEX_OUT_OF_RANGE = "JSON_INDEX_OUT_OF_RANGE";
inline constexpr std::string_view JSON_MEMBER_MISSING = "JSON_MEMBER_MISSING";
} // namespace codes

// Text that is not JSON this reader accepts.
class ParseFailure : public Failure
{
public:
    using Failure::Failure;
};

// Thrown by the typed getters of `Value` when the value has another type or is missing.
class TypeFailure : public Failure
{
public:
    using Failure::Failure;
};

// The names the JSON layer had before every failure type shared one base.
using ParseError = ParseFailure;
using TypeError = TypeFailure;

enum class Type
{
    null,
    boolean,
    integer,
    floating,
    string,
    array,
    object
};

struct Limits
{
    std::size_t maxBytes = 64u * 1024u * 1024u;
    std::size_t maxDepth = 256;
};

class Value;

class ArrayRange;
class ObjectRange;

class Value
{
public:
    Type type() const;
    bool isNull() const { return type() == Type::null; }
    bool isBool() const { return type() == Type::boolean; }
    // True for an integer written without fraction or exponent that fits int64 or uint64.
    bool isInteger() const { return type() == Type::integer; }
    bool isNumber() const { return type() == Type::integer || type() == Type::floating; }
    bool isString() const { return type() == Type::string; }
    bool isArray() const { return type() == Type::array; }
    bool isObject() const { return type() == Type::object; }

    bool asBool() const;
    // The integer as int64; an integer above INT64_MAX throws TypeFailure.
    std::int64_t asInt64() const;
    // True when the integer is non-negative and above INT64_MAX (only uint64 holds it).
    bool isLargeUnsigned() const;
    std::uint64_t asUint64() const;
    double asDouble() const; // integer or float
    std::string_view asString() const;

    // Number of elements (array) or members (object, duplicates counted).
    std::size_t size() const;
    // Array element by index (linear for simdjson's DOM; prefer iteration).
    Value at(std::size_t index) const;
    // The first member with this key, if any.
    std::optional<Value> find(std::string_view key) const;
    // The first member with this key; throws TypeFailure when missing.
    Value get(std::string_view key) const;
    // True when this is an object whose keys are exactly the given ones, each once.
    bool hasExactKeys(std::initializer_list<std::string_view> keys) const;

    ArrayRange elements() const;
    ObjectRange members() const;

    // Opaque simdjson element; an implementation detail.
    struct Raw
    {
        const void* doc = nullptr;
        std::size_t index = 0;
    };
    explicit Value(Raw raw) : raw_(raw) {}
    Raw raw() const { return raw_; }

private:
    Raw raw_;
};

struct Member
{
    std::string_view key;
    Value value;
};

class ArrayIterator
{
public:
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    explicit ArrayIterator(Value::Raw raw) : raw_(raw) {}
    Value operator*() const;
    ArrayIterator& operator++();
    bool operator==(const ArrayIterator& o) const { return raw_.index == o.raw_.index; }

private:
    Value::Raw raw_;
};

class ObjectIterator
{
public:
    using value_type = Member;
    using difference_type = std::ptrdiff_t;
    explicit ObjectIterator(Value::Raw raw) : raw_(raw) {}
    Member operator*() const;
    ObjectIterator& operator++();
    bool operator==(const ObjectIterator& o) const { return raw_.index == o.raw_.index; }

private:
    Value::Raw raw_;
};

class ArrayRange
{
public:
    ArrayRange(ArrayIterator b, ArrayIterator e) : b_(b), e_(e) {}
    ArrayIterator begin() const { return b_; }
    ArrayIterator end() const { return e_; }

private:
    ArrayIterator b_, e_;
};

class ObjectRange
{
public:
    ObjectRange(ObjectIterator b, ObjectIterator e) : b_(b), e_(e) {}
    ObjectIterator begin() const { return b_; }
    ObjectIterator end() const { return e_; }

private:
    ObjectIterator b_, e_;
};

// A parsed document. Move-only; owns the parser memory its values point into.
class Document
{
public:
    static Document parse(std::string_view text, const Limits& limits = {});
    // The same checks; every parser buffer that held the text is wiped afterwards (see above).
    static Document parseSecret(std::string_view text, const Limits& limits = {});
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();
    Value root() const;

private:
    struct Impl;
    explicit Document(std::unique_ptr<Impl> impl);
    static Document parseWith(std::unique_ptr<Impl> impl, std::string_view text, const Limits& limits);
    std::unique_ptr<Impl> impl_;
};

class Writer
{
public:
    enum class Style
    {
        compact,
        pretty
    };
    // `wiped` is for secret text (a ledger, a key record): the buffer grows without leaving its old
    // copy behind (the old one is wiped before it is freed), and the destructor wipes what is left.
    // Whoever calls take() owns the text and wipes it.
    enum class Buffer
    {
        plain,
        wiped
    };
    explicit Writer(Style style = Style::compact, Buffer buffer = Buffer::plain);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    Writer& beginObject();
    Writer& endObject();
    Writer& beginArray();
    Writer& endArray();
    Writer& key(std::string_view k);
    Writer& string(std::string_view s);
    Writer& integer(std::int64_t v);
    Writer& unsignedInteger(std::uint64_t v);
    // Shortest text that reads back to the same double; non-finite values throw.
    Writer& number(double v);
    Writer& boolean(bool v);
    Writer& null();
    // Copies a parsed value (any type) as it reads.
    Writer& value(const Value& v);

    // Convenience for optional text: null when absent.
    Writer& optionalString(const std::optional<std::string>& s);

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }
    void reserve(std::size_t n);

private:
    void beforeValue();
    void newline();
    // Makes room for `n` more bytes (plus a separator and an indent); a wiped buffer never lets
    // std::string reallocate on its own.
    void room(std::size_t n)
    {
        if (buffer_ == Buffer::wiped && out_.size() + n + 2 + 2 * frames_.size() > out_.capacity())
            grow(n + 2 + 2 * frames_.size());
    }
    void grow(std::size_t n);
    Style style_;
    Buffer buffer_;
    std::string out_;
    // One entry per open container: element count so far, and whether it is an object.
    struct Frame
    {
        std::size_t count = 0;
        bool object = false;
        bool afterKey = false;
    };
    std::vector<Frame> frames_;
};

// Appends `s` as a JSON string literal (quotes included) to `out`.
void appendQuoted(std::string& out, std::string_view s);

// Overwrites `size` bytes with zeros in a way the compiler cannot drop as a dead store.
void secureZero(void* data, std::size_t size);

} // namespace korvila::json

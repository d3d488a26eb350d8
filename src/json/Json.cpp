#include "json/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <simdjson.h>

namespace korvila::json {

namespace {

using simdjson::internal::tape_ref;
using simdjson::internal::tape_type;

tape_ref tape(Value::Raw raw)
{
    return tape_ref(static_cast<const simdjson::dom::document*>(raw.doc), raw.index);
}

[[noreturn]] void typeError()
{
    throw TypeFailure(codes::JSON_WRONG_TYPE);
}

// One spare parser per thread so repeated reads do not allocate and fault in a fresh tape; secret
// text has its own, which is wiped after every use.
thread_local std::unique_ptr<simdjson::dom::parser> spareParser;
thread_local std::unique_ptr<simdjson::dom::parser> spareSecretParser;
// The padded copy of secret input kept with it (wiped after every use), so a large document does
// not fault in fresh pages on every read.
thread_local std::unique_ptr<char[]> sparePadded;
thread_local std::size_t sparePaddedCapacity = 0;

constexpr std::size_t spareLimit = 16u * 1024u * 1024u;

void* (*volatile zeroFill)(void*, int, std::size_t) = std::memset;

// Wipes the stack below the caller's frame, where simdjson's stages may have left blocks of the
// input (its last partial 64-byte block is copied to the stack) while they ran.
#if defined(_MSC_VER)
__declspec(noinline)
#else
__attribute__((noinline))
#endif
    void wipeStackBelow()
{
    unsigned char scratch[32 * 1024];
    secureZero(scratch, sizeof scratch);
}

std::size_t roundUp64(std::size_t n)
{
    return (n + 63) / 64 * 64;
}

// Wipes what a parse of `length` bytes may have written into the parser's document: the unescaped
// strings (at most 5/3 of the input plus padding, the bound simdjson sizes its buffer by) and the
// tape (at most one word per input byte plus three; after a complete parse, exactly up to the
// closing root word, whose index the opening root word holds).
void wipeParsed(simdjson::dom::parser& parser, std::size_t length, bool complete)
{
    simdjson::dom::document& doc = parser.doc;
    const std::size_t capacity = doc.capacity();
    if (capacity == 0)
        return;
    if (doc.string_buf) {
        const std::size_t allocated = roundUp64(5 * capacity / 3 + simdjson::SIMDJSON_PADDING);
        secureZero(doc.string_buf.get(),
                   std::min(allocated, roundUp64(5 * length / 3 + simdjson::SIMDJSON_PADDING)));
    }
    if (doc.tape) {
        const std::size_t bound = std::min(roundUp64(capacity + 3), roundUp64(length + 3));
        const std::size_t used =
            complete ? std::size_t(doc.tape[0] & simdjson::internal::JSON_VALUE_MASK) + 1 : bound;
        const std::size_t words = std::min(bound, used);
        secureZero(doc.tape.get(), words * sizeof(std::uint64_t));
    }
}

} // namespace

void secureZero(void* data, std::size_t size)
{
    if (data && size)
        zeroFill(data, 0, size);
}

Type Value::type() const
{
    switch (tape(raw_).tape_ref_type()) {
    case tape_type::START_ARRAY:
        return Type::array;
    case tape_type::START_OBJECT:
        return Type::object;
    case tape_type::STRING:
        return Type::string;
    case tape_type::INT64:
    case tape_type::UINT64:
        return Type::integer;
    case tape_type::DOUBLE:
        return Type::floating;
    case tape_type::TRUE_VALUE:
    case tape_type::FALSE_VALUE:
        return Type::boolean;
    default:
        return Type::null;
    }
}

bool Value::asBool() const
{
    auto t = tape(raw_);
    if (t.is_true())
        return true;
    if (t.is_false())
        return false;
    typeError();
}

std::int64_t Value::asInt64() const
{
    auto t = tape(raw_);
    if (t.is_int64())
        return t.next_tape_value<int64_t>();
    if (t.is_uint64()) {
        auto v = t.next_tape_value<uint64_t>();
        if (v <= static_cast<uint64_t>(INT64_MAX))
            return static_cast<int64_t>(v);
    }
    typeError();
}

bool Value::isLargeUnsigned() const
{
    auto t = tape(raw_);
    return t.is_uint64() && t.next_tape_value<uint64_t>() > static_cast<uint64_t>(INT64_MAX);
}

std::uint64_t Value::asUint64() const
{
    auto t = tape(raw_);
    if (t.is_uint64())
        return t.next_tape_value<uint64_t>();
    if (t.is_int64()) {
        auto v = t.next_tape_value<int64_t>();
        if (v >= 0)
            return static_cast<uint64_t>(v);
    }
    typeError();
}

double Value::asDouble() const
{
    auto t = tape(raw_);
    if (t.is_double())
        return t.next_tape_value<double>();
    if (t.is_int64())
        return static_cast<double>(t.next_tape_value<int64_t>());
    if (t.is_uint64())
        return static_cast<double>(t.next_tape_value<uint64_t>());
    typeError();
}

std::string_view Value::asString() const
{
    auto t = tape(raw_);
    if (t.tape_ref_type() != tape_type::STRING)
        typeError();
    return t.get_string_view();
}

std::size_t Value::size() const
{
    auto t = tape(raw_);
    auto type = t.tape_ref_type();
    if (type != tape_type::START_ARRAY && type != tape_type::START_OBJECT)
        typeError();
    uint32_t n = t.scope_count();
    if (n < 0xFFFFFF)
        return n;
    // The tape saturates the count for huge containers; count by walking.
    std::size_t count = 0;
    if (type == tape_type::START_ARRAY) {
        for (auto it = elements().begin(), e = elements().end(); !(it == e); ++it)
            ++count;
    } else {
        for (auto it = members().begin(), e = members().end(); !(it == e); ++it)
            ++count;
    }
    return count;
}

ArrayRange Value::elements() const
{
    auto t = tape(raw_);
    if (t.tape_ref_type() != tape_type::START_ARRAY)
        typeError();
    Value::Raw first{raw_.doc, raw_.index + 1};
    Value::Raw end{raw_.doc, t.matching_brace_index() - 1};
    return {ArrayIterator(first), ArrayIterator(end)};
}

ObjectRange Value::members() const
{
    auto t = tape(raw_);
    if (t.tape_ref_type() != tape_type::START_OBJECT)
        typeError();
    Value::Raw first{raw_.doc, raw_.index + 1};
    Value::Raw end{raw_.doc, t.matching_brace_index() - 1};
    return {ObjectIterator(first), ObjectIterator(end)};
}

Value Value::at(std::size_t index) const
{
    std::size_t i = 0;
    for (Value v : elements()) {
        if (i++ == index)
            return v;
    }
    throw TypeFailure(codes::JSON_INDEX_OUT_OF_RANGE);
}

std::optional<Value> Value::find(std::string_view key) const
{
    for (Member m : members()) {
        if (m.key == key)
            return m.value;
    }
    return std::nullopt;
}

Value Value::get(std::string_view key) const
{
    if (auto v = find(key))
        return *v;
    throw TypeFailure(codes::JSON_MEMBER_MISSING);
}

bool Value::hasExactKeys(std::initializer_list<std::string_view> keys) const
{
    if (!isObject() || size() != keys.size())
        return false;
    // Equal counts and every wanted key present means each member is one of the wanted keys
    // exactly once, provided the wanted keys are distinct (they are, at every call site).
    for (std::string_view k : keys) {
        bool found = false;
        for (Member m : members()) {
            if (m.key == k) {
                if (found)
                    return false;
                found = true;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

Value ArrayIterator::operator*() const
{
    return Value(raw_);
}

ArrayIterator& ArrayIterator::operator++()
{
    raw_.index = tape(raw_).after_element();
    return *this;
}

Member ObjectIterator::operator*() const
{
    auto k = tape(raw_);
    return Member{k.get_string_view(), Value(Value::Raw{raw_.doc, raw_.index + 1})};
}

ObjectIterator& ObjectIterator::operator++()
{
    // Skip the key (one tape word) and then the value.
    Value::Raw value{raw_.doc, raw_.index + 1};
    raw_.index = tape(value).after_element();
    return *this;
}

struct Document::Impl
{
    std::unique_ptr<simdjson::dom::parser> parser;
    simdjson::dom::element root;
    // Secret text: our own padded copy of the input and the length parsed from it.
    bool secret = false;
    std::unique_ptr<char[]> padded;
    std::size_t paddedCapacity = 0;
    bool parsed = false; // the parse completed, so the tape's root word tells its used length
    std::size_t length = 0;

    ~Impl()
    {
        if (secret) {
            if (padded)
                secureZero(padded.get(), length + simdjson::SIMDJSON_PADDING);
            if (parser)
                wipeParsed(*parser, length, parsed);
            if (parser && !spareSecretParser && parser->capacity() <= spareLimit)
                spareSecretParser = std::move(parser);
            if (padded && !sparePadded && paddedCapacity <= spareLimit + simdjson::SIMDJSON_PADDING) {
                sparePadded = std::move(padded);
                sparePaddedCapacity = paddedCapacity;
            }
            return;
        }
        if (parser && !spareParser && parser->capacity() <= spareLimit)
            spareParser = std::move(parser);
    }
};

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

namespace {

void checkText(std::string_view text, const Limits& limits)
{
    if (text.size() > limits.maxBytes)
        throw ParseFailure(codes::JSON_TOO_LARGE);
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
        throw ParseFailure(codes::JSON_BYTE_ORDER_MARK);
}

std::unique_ptr<simdjson::dom::parser> takeParser(std::unique_ptr<simdjson::dom::parser>& spare,
                                                  const Limits& limits)
{
    if (spare && spare->max_depth() == limits.maxDepth)
        return std::move(spare);
    // simdjson's own capacity cap stays at its default; our size check is the limit.
    return std::make_unique<simdjson::dom::parser>();
}

} // namespace

Document Document::parse(std::string_view text, const Limits& limits)
{
    checkText(text, limits);
    auto impl = std::make_unique<Impl>();
    impl->parser = takeParser(spareParser, limits);
    return parseWith(std::move(impl), text, limits);
}

Document Document::parseSecret(std::string_view text, const Limits& limits)
{
    checkText(text, limits);
    auto impl = std::make_unique<Impl>();
    impl->secret = true;
    impl->parser = takeParser(spareSecretParser, limits);
    // Our own padded copy, so no buffer of simdjson's keeps the text (its copy cannot be reached).
    impl->length = text.size();
    const std::size_t needed = text.size() + simdjson::SIMDJSON_PADDING;
    if (sparePadded && sparePaddedCapacity >= needed) {
        impl->padded = std::move(sparePadded);
        impl->paddedCapacity = sparePaddedCapacity;
    } else {
        impl->padded.reset(new char[needed]);
        impl->paddedCapacity = needed;
    }
    if (!text.empty())
        std::memcpy(impl->padded.get(), text.data(), text.size());
    std::memset(impl->padded.get() + text.size(), 0, simdjson::SIMDJSON_PADDING);
    // A failed parse destroys `impl` on the way out, which wipes its buffers as well.
    Document doc = parseWith(std::move(impl), std::string_view(), limits);
    wipeStackBelow();
    return doc;
}

// Parses `text`, or the padded copy a secret `impl` holds.
Document Document::parseWith(std::unique_ptr<Impl> impl, std::string_view text, const Limits& limits)
{
    const std::size_t length = impl->secret ? impl->length : text.size();
    if (impl->parser->max_depth() != limits.maxDepth || impl->parser->capacity() < length) {
        auto err = impl->parser->allocate(std::max(length, impl->parser->capacity()), limits.maxDepth);
        if (err)
            throw ParseFailure(codes::JSON_PARSER_UNAVAILABLE);
    }
    simdjson::dom::element root;
    if (impl->secret) {
        auto result = impl->parser->parse(impl->padded.get(), length, false);
        if (result.error()) {
            wipeStackBelow();
            throw ParseFailure(codes::JSON_INVALID);
        }
        root = result.value_unsafe();
        impl->parsed = true;
    } else {
        // An empty view may carry a null pointer, which simdjson's copy must not see.
        const char* data = text.data() ? text.data() : "";
        auto result = impl->parser->parse(data, length, true);
        if (result.error())
            throw ParseFailure(codes::JSON_INVALID);
        root = result.value_unsafe();
    }
    impl->root = root;
    return Document(std::move(impl));
}

Value Document::root() const
{
    // The root element's tape position: simdjson stores the root value right after the
    // 'r' word, at index 1.
    const simdjson::dom::document* doc = &impl_->parser->doc;
    return Value(Value::Raw{doc, 1});
}

// ---- Writer ----------------------------------------------------------------------------------

void appendQuoted(std::string& out, std::string_view s)
{
    static const char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t start = 0;
    std::size_t i = 0;
    // Eight bytes at a time while none needs escaping (no control character, quote or backslash):
    // most text is plain, and a byte-wise scan dominated writing large documents.
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        const std::uint64_t quote = w ^ (ones * '"');
        const std::uint64_t slash = w ^ (ones * '\\');
        const std::uint64_t control = (w - ones * 0x20) & ~w & highs;
        const std::uint64_t zeroes = ((quote - ones) & ~quote) | ((slash - ones) & ~slash);
        if ((control | (zeroes & highs)) != 0)
            break;
    }
    for (; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(s.data() + start, i - start);
        start = i + 1;
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default: {
            char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.append(esc, 6);
        }
        }
    }
    out.append(s.data() + start, s.size() - start);
    out.push_back('"');
}

Writer::Writer(Style style, Buffer buffer) : style_(style), buffer_(buffer) {}

Writer::~Writer()
{
    // The whole capacity: a moved-out short string leaves its characters in the inline buffer.
    if (buffer_ == Buffer::wiped)
        secureZero(out_.data(), out_.capacity());
}

void Writer::reserve(std::size_t n)
{
    if (buffer_ == Buffer::wiped) {
        if (n > out_.size())
            grow(n - out_.size());
        return;
    }
    out_.reserve(n);
}

void Writer::grow(std::size_t n)
{
    if (out_.size() + n <= out_.capacity())
        return;
    std::string bigger;
    bigger.reserve(std::max(out_.capacity() * 2, out_.size() + n));
    bigger.append(out_);
    secureZero(out_.data(), out_.capacity());
    out_.swap(bigger);
}

void Writer::newline()
{
    out_.push_back('\n');
    out_.append(frames_.size() * 2, ' ');
}

void Writer::beforeValue()
{
    if (frames_.empty())
        return;
    Frame& f = frames_.back();
    if (f.object) {
        if (!f.afterKey)
            throw std::logic_error("JSON writer: value without key inside an object");
        f.afterKey = false;
        return;
    }
    if (f.count++ > 0)
        out_.push_back(',');
    if (style_ == Style::pretty)
        newline();
}

Writer& Writer::key(std::string_view k)
{
    room(6 * k.size() + 4);
    if (frames_.empty() || !frames_.back().object || frames_.back().afterKey)
        throw std::logic_error("JSON writer: key outside an object");
    Frame& f = frames_.back();
    if (f.count++ > 0)
        out_.push_back(',');
    if (style_ == Style::pretty)
        newline();
    appendQuoted(out_, k);
    out_.append(style_ == Style::pretty ? ": " : ":");
    f.afterKey = true;
    return *this;
}

Writer& Writer::beginObject()
{
    room(1);
    beforeValue();
    out_.push_back('{');
    frames_.push_back(Frame{0, true, false});
    return *this;
}

Writer& Writer::endObject()
{
    room(1);
    if (frames_.empty() || !frames_.back().object || frames_.back().afterKey)
        throw std::logic_error("JSON writer: unbalanced object");
    bool any = frames_.back().count > 0;
    frames_.pop_back();
    if (any && style_ == Style::pretty)
        newline();
    out_.push_back('}');
    return *this;
}

Writer& Writer::beginArray()
{
    room(1);
    beforeValue();
    out_.push_back('[');
    frames_.push_back(Frame{0, false, false});
    return *this;
}

Writer& Writer::endArray()
{
    room(1);
    if (frames_.empty() || frames_.back().object)
        throw std::logic_error("JSON writer: unbalanced array");
    bool any = frames_.back().count > 0;
    frames_.pop_back();
    if (any && style_ == Style::pretty)
        newline();
    out_.push_back(']');
    return *this;
}

Writer& Writer::string(std::string_view s)
{
    room(6 * s.size() + 2);
    beforeValue();
    appendQuoted(out_, s);
    return *this;
}

Writer& Writer::integer(std::int64_t v)
{
    room(24);
    beforeValue();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
    return *this;
}

Writer& Writer::unsignedInteger(std::uint64_t v)
{
    room(24);
    beforeValue();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
    return *this;
}

Writer& Writer::number(double v)
{
    if (!std::isfinite(v))
        throw std::invalid_argument("JSON cannot hold a non-finite number");
    room(34);
    beforeValue();
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    out_.append(text);
    // Keep floats recognisable as floats when read back ("2" would read as an integer).
    if (text.find_first_of(".eEn") == std::string_view::npos)
        out_.append(".0");
    return *this;
}

Writer& Writer::boolean(bool v)
{
    room(5);
    beforeValue();
    out_.append(v ? "true" : "false");
    return *this;
}

Writer& Writer::null()
{
    room(4);
    beforeValue();
    out_.append("null");
    return *this;
}

Writer& Writer::optionalString(const std::optional<std::string>& s)
{
    return s ? string(*s) : null();
}

Writer& Writer::value(const Value& v)
{
    switch (v.type()) {
    case Type::null:
        return null();
    case Type::boolean:
        return boolean(v.asBool());
    case Type::integer:
        return v.isLargeUnsigned() ? unsignedInteger(v.asUint64()) : integer(v.asInt64());
    case Type::floating:
        return number(v.asDouble());
    case Type::string:
        return string(v.asString());
    case Type::array:
        beginArray();
        for (Value e : v.elements())
            value(e);
        return endArray();
    case Type::object:
        beginObject();
        for (Member m : v.members()) {
            key(m.key);
            value(m.value);
        }
        return endObject();
    }
    return *this;
}

} // namespace korvila::json

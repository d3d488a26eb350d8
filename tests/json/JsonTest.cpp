/*
 * Tests the JSON reader and writer against a public conformance suite, hostile inputs, size and
 * depth limits, integer and float typing, exact-key checks, the writer's two output styles, secret
 * parsing and failure codes. Every reader check goes through accepts, which runs both the plain
 * and the secret parser and flags any case where they disagree. A round-trip test writes 300
 * random values, has Python's json module read them back into a canonical form that tags integers
 * and floats, and compares that form value by value with our own reading of the same text.
 */
#include "json/Json.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>

using namespace korvila::json;

namespace {

std::string readFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether the text is accepted; the reading of secret text must agree on every case.
bool accepts(std::string_view text)
{
    // Both flags start true and only a ParseError clears them, so any other exception escapes and
    // fails the test.
    bool plain = true, secret = true;
    try {
        Document::parse(text);
    } catch (const ParseError&) {
        plain = false;
    }
    try {
        Document::parseSecret(text);
    } catch (const ParseError&) {
        secret = false;
    }
    // The text is cut to 80 bytes so that huge cases such as the 10 MiB string or the 100000
    // brackets do not flood the log.
    EXPECT_EQ(plain, secret) << "secret reading disagrees on: " << text.substr(0, 80);
    return plain;
}

} // namespace

TEST(JsonReader, PublicSuiteAcceptsYAndRefusesN)
{
    // The suite's file names decide the expectation: y_ files must be accepted, n_ files refused,
    // and all others are implementation-defined and only reported.
    std::filesystem::path dir(JSON_TEST_SUITE_CASES);
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    int y = 0, n = 0, iAccepted = 0, iRefused = 0;
    std::string iReport;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        std::string text = readFile(e.path());
        bool ok = accepts(text);
        if (name.starts_with("y_")) {
            ++y;
            EXPECT_TRUE(ok) << name << " should be accepted";
        } else if (name.starts_with("n_")) {
            ++n;
            EXPECT_FALSE(ok) << name << " should be refused";
        } else {
            (ok ? iAccepted : iRefused)++;
            iReport += (ok ? "  accepts " : "  refuses ") + name + "\n";
        }
    }
    // Pinning both totals makes the test fail if the directory is empty or partly missing, instead
    // of passing with nothing checked.
    EXPECT_EQ(y, 95);
    EXPECT_EQ(n, 188);
    // Outcomes for the implementation-defined cases are printed, not asserted.
    std::printf("implementation-defined cases: %d accepted, %d refused\n%s", iAccepted, iRefused,
                iReport.c_str());
}

TEST(JsonReader, RefusesHostileInput)
{
    // 100000 unclosed brackets exceed any depth limit long before the missing closers matter; the
    // second case is balanced and valid JSON, refused only for its depth.
    const std::string deep(100000, '[');
    // A 400-digit integer overflows every integer type; 1e400 and -1e400 overflow a double, and
    // the last three cases are a trailing comma, empty input and text after the value.
    const std::string bigInt = "[" + std::string(400, '7') + "]";
    const std::string cases[] = {
        deep,
        std::string(300, '[') + std::string(300, ']'), // deeper than the default limit
        bigInt,
        "[1e400]",
        "[-1e400]",
        "\xEF\xBB\xBF{}",       // byte-order mark
        "[\"\xFF\"]",           // invalid UTF-8 byte
        "[\"\xC0\xAF\"]",       // overlong encoding
        "[\"\xED\xA0\x80\"]",   // UTF-8 encoded surrogate
        "[\"\\uD800\"]",        // lone high surrogate escape
        "[\"\\uDC00\"]",        // lone low surrogate escape
        "[\"\\uD800\\u0041\"]", // high surrogate followed by a non-surrogate
        "{\"a\":1,}",
        "",
        "[1] x",
    };
    for (const auto& text : cases)
        EXPECT_FALSE(accepts(text)) << text.substr(0, 40);
}

TEST(JsonReader, LimitsAreEnforced)
{
    Limits small;
    // The text is 13 bytes, so it is refused for its size although its syntax is valid.
    small.maxBytes = 10;
    EXPECT_THROW(Document::parse("[1,2,3,4,5,6]", small), ParseError);
    Limits shallow;
    // With maxDepth 3, "[[1]]" nests two arrays and passes, while "[[[[1]]]]" nests four and is
    // refused.
    shallow.maxDepth = 3;
    EXPECT_NO_THROW(Document::parse("[[1]]", shallow));
    EXPECT_THROW(Document::parse("[[[[1]]]]", shallow), ParseError);
}

TEST(JsonReader, TenMegabyteStringIsRead)
{
    // The string plus brackets and quotes is 10485764 bytes, which shows the default byte limit is
    // at least that large.
    std::string text = "[\"" + std::string(10 * 1024 * 1024, 'a') + "\"]";
    auto doc = Document::parse(text);
    EXPECT_EQ(doc.root().at(0).asString().size(), 10u * 1024u * 1024u);
}

TEST(JsonReader, KeepsIntegersApartFromFloats)
{
    // 9007199254740991 is 2^53 - 1 and stays an integer; 18446744073709551615 is 2^64 - 1, beyond
    // int64, so it is marked large unsigned and asInt64 throws; 1.0 and 1e2 are floating although
    // their values are whole.
    auto doc =
        Document::parse(R"({"i":9007199254740991,"f":1.0,"e":1e2,"n":-5,"u":18446744073709551615,)"
                        R"("s":"a\u00e9\ud83d\ude00","b":true,"z":null,"a":[1,[2],{}],"dup":1,"dup":2})");
    Value r = doc.root();
    EXPECT_EQ(r.get("i").type(), Type::integer);
    EXPECT_EQ(r.get("i").asInt64(), 9007199254740991);
    EXPECT_EQ(r.get("f").type(), Type::floating);
    EXPECT_EQ(r.get("e").type(), Type::floating);
    EXPECT_EQ(r.get("n").asInt64(), -5);
    EXPECT_TRUE(r.get("u").isLargeUnsigned());
    EXPECT_THROW(r.get("u").asInt64(), TypeError);
    // The escaped surrogate pair becomes one four-byte UTF-8 sequence rather than two three-byte
    // halves.
    EXPECT_EQ(r.get("s").asString(), "a\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_TRUE(r.get("b").asBool());
    EXPECT_TRUE(r.get("z").isNull());
    EXPECT_EQ(r.get("a").size(), 3u);
    EXPECT_EQ(r.get("a").at(1).at(0).asInt64(), 2);
    EXPECT_EQ(r.get("dup").asInt64(), 1); // first one wins for lookups
    EXPECT_THROW(r.get("s").asInt64(), TypeError);
    // A missing member throws rather than yielding a null value.
    EXPECT_THROW(r.get("missing"), TypeError);
}

TEST(JsonReader, ExactKeysRefuseMissingExtraAndRepeatedKeys)
{
    // Only an object whose keys are exactly a and b, in any order, passes; a missing, extra or
    // repeated key, or an array, fails.
    struct Case
    {
        const char* text;
        bool exact;
    } cases[] = {
        {R"({"a":1,"b":2})", true},        {R"({"b":2,"a":1})", true},  {R"({"a":1})", false},
        {R"({"a":1,"b":2,"c":3})", false}, {R"({"a":1,"a":2})", false}, {R"([1,2])", false},
    };
    for (const auto& c : cases) {
        auto doc = Document::parse(c.text);
        EXPECT_EQ(doc.root().hasExactKeys({"a", "b"}), c.exact) << c.text;
    }
}

TEST(JsonWriter, CompactAndPrettyForms)
{
    // The same sequence of calls feeds both writers, so any difference in the texts comes from the
    // style alone.
    auto build = [](Writer& w) {
        w.beginObject()
            .key("a")
            .integer(-3)
            .key("b")
            .beginArray()
            .string("x\"\\\n\x01")
            .boolean(false)
            .null()
            .endArray()
            .key("c")
            .beginObject()
            .endObject()
            .key("d")
            .beginArray()
            .endArray()
            .endObject();
    };
    Writer compact;
    build(compact);
    EXPECT_EQ(compact.text(), R"({"a":-3,"b":["x\"\\\n\u0001",false,null],"c":{},"d":[]})");
    Writer pretty(Writer::Style::pretty);
    build(pretty);
    // Pretty output indents by two spaces, puts a space after each colon, keeps empty containers
    // as {} and [] and ends without a newline.
    EXPECT_EQ(pretty.text(),
              "{\n  \"a\": -3,\n  \"b\": [\n    \"x\\\"\\\\\\n\\u0001\",\n    false,\n    null\n  ],\n"
              "  \"c\": {},\n  \"d\": []\n}");
}

TEST(JsonReader, SecretDocumentsStayIntactBesideOtherReads)
{
    // A secret document uses a parser of its own: plain reads and a second secret read while it
    // lives must not disturb its values, and its wiping must not disturb theirs.
    auto first = Document::parseSecret(R"({"key":"rahasia-pertama","n":7})");
    {
        // The inner scope destroys plain and second before first is read again, so their teardown
        // is checked against first's values.
        auto plain = Document::parse(R"({"key":"bukan-rahasia","n":1})");
        auto second = Document::parseSecret(R"({"key":"rahasia-kedua","list":[1,2,3]})");
        EXPECT_EQ(second.root().get("key").asString(), "rahasia-kedua");
        EXPECT_EQ(plain.root().get("key").asString(), "bukan-rahasia");
    }
    EXPECT_EQ(first.root().get("key").asString(), "rahasia-pertama");
    EXPECT_EQ(first.root().get("n").asInt64(), 7);
    // A reused secret parser reads a larger text after a smaller one.
    const std::string big = "{\"s\":\"" + std::string(100000, 'x') + "\"}";
    // The 100000-character text followed by "{}" reads a large document and then a tiny one on the
    // same parser.
    EXPECT_EQ(Document::parseSecret(big).root().get("s").asString().size(), 100000u);
    EXPECT_EQ(Document::parseSecret("{}").root().size(), 0u);
    EXPECT_THROW(Document::parseSecret(""), ParseError);
    Limits shallow;
    shallow.maxDepth = 2;
    // Depth limits apply to secret reads too: three nested arrays exceed maxDepth 2.
    EXPECT_THROW(Document::parseSecret("[[[1]]]", shallow), ParseError);
}

TEST(JsonWriter, WipedBufferWritesTheSameBytes)
{
    // A wiped buffer grows by its own steps; the text must not change, small or large.
    const std::string texts[] = {
        R"({"a":[1,2.5,"x\u0001y",{"b":null}],"c":true})",
        "[" + std::string(5000, ' ') + "\"" + std::string(70000, 'q') + "\"," + "\"\\\\\\\"\"]",
    };
    for (const std::string& text : texts) {
        const auto doc = Document::parse(text);
        for (const auto style : {Writer::Style::compact, Writer::Style::pretty}) {
            Writer plain(style);
            plain.value(doc.root());
            Writer wiped(style, Writer::Buffer::wiped);
            wiped.value(doc.root());
            EXPECT_EQ(wiped.text(), plain.text());
            Writer reserved(style, Writer::Buffer::wiped);
            // Reserving only 10 bytes makes almost all of the text arrive through growth steps;
            // take() returns the text for comparison.
            reserved.reserve(10);
            reserved.value(doc.root());
            EXPECT_EQ(reserved.take(), plain.text());
        }
    }
}

TEST(JsonWriter, MisuseThrows)
{
    Writer w;
    // Inside an object a value needs a key first, and closing an array while an object is open is
    // refused.
    w.beginObject();
    EXPECT_THROW(w.integer(1), std::logic_error);
    EXPECT_THROW(w.endArray(), std::logic_error);
    // 1.0 / 0.0 is infinity, which has no JSON form, so number refuses it with invalid_argument.
    EXPECT_THROW(Writer().number(1.0 / 0.0), std::invalid_argument);
}

namespace {

// Random JSON values over every type, with strings drawn from tricky characters.
void randomValue(Writer& w, std::mt19937_64& rng, int depth)
{
    // The pieces mix quote, backslash, newline, tab, control and DEL bytes, slash, space, a digit
    // and multi-byte UTF-8 sequences of two, three and four bytes, so escaping and pass-through
    // are both exercised.
    static const char* pieces[] = {"a",
                                   "\"",
                                   "\\",
                                   "\n",
                                   "\t",
                                   "\x1f",
                                   "\x7f",
                                   "/",
                                   "\xC3\xA9",
                                   "\xE2\x80\xA8",
                                   "\xF0\x9F\x98\x80",
                                   " ",
                                   "0",
                                   "\xE4\xB8\xAD"};
    auto str = [&] {
        std::string s;
        // A string joins 0 to 7 pieces, so empty strings occur too.
        int n = static_cast<int>(rng() % 8);
        for (int i = 0; i < n; ++i)
            s += pieces[rng() % std::size(pieces)];
        return s;
    };
    // Below depth 5 the kinds are 0 to 7, including arrays (6) and objects (7, default); deeper,
    // only 0 to 5 are drawn, so no containers appear and the recursion ends.
    int kind = static_cast<int>(rng() % (depth > 4 ? 6 : 8));
    switch (kind) {
    case 0:
        w.null();
        break;
    case 1:
        w.boolean(rng() & 1);
        break;
    case 2:
        // The cast spreads integers over the whole int64 range, negatives included.
        w.integer(static_cast<int64_t>(rng()));
        break;
    case 3:
        // A random int64 scaled by 2^-100 to 2^99 gives finite doubles from tiny fractions to
        // about 5.8e48, never infinity, so number never throws here.
        w.number(std::ldexp(static_cast<double>(static_cast<int64_t>(rng())),
                            static_cast<int>(rng() % 200) - 100));
        break;
    case 4:
    case 5:
        w.string(str());
        break;
    case 6: {
        w.beginArray();
        int n = static_cast<int>(rng() % 5);
        for (int i = 0; i < n; ++i)
            randomValue(w, rng, depth + 1);
        w.endArray();
        break;
    }
    default: {
        w.beginObject();
        int n = static_cast<int>(rng() % 5);
        for (int i = 0; i < n; ++i) {
            w.key(str() + std::to_string(i)); // distinct keys: Python keeps the last duplicate
            randomValue(w, rng, depth + 1);
        }
        w.endObject();
    }
    }
}

} // namespace

// Python's json module is an independent reader: everything the writer writes must read there
// to the same values. Python re-encodes what it read with sorted keys and so do we (through a
// read of our own output), and the two canonical texts must match.
TEST(JsonWriter, PythonReadsWhatWeWrite)
{
    // A fixed seed makes the 300 cases the same on every run.
    std::mt19937_64 rng(20261216);
    // The process id in the directory name keeps concurrent runs from sharing files.
    auto dir = std::filesystem::temp_directory_path() / ("korvila-json-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string lines;
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i) {
        // Odd cases are written pretty and even ones compact, so Python reads both styles.
        Writer w(i % 2 ? Writer::Style::pretty : Writer::Style::compact);
        randomValue(w, rng, 0);
        texts.push_back(w.take());
        // Our own reader must take it too.
        ASSERT_NO_THROW(Document::parse(texts.back())) << texts.back();
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        std::ofstream(dir / ("case" + std::to_string(i) + ".json"), std::ios::binary) << texts[i];
    }
    // canon tags each number as ["int", text] or ["float", repr] so 1 and 1.0 stay apart after
    // json.dumps; bool is tested first because Python treats it as an int; ensure_ascii escapes
    // all non-ASCII, which our reader must then decode.
    const char* script = R"PY(
import json, math, os, sys
d = sys.argv[1]
def canon(v):
    if isinstance(v, bool) or v is None: return v
    if isinstance(v, int): return ["int", str(v)]
    if isinstance(v, float): return ["float", repr(v)]
    if isinstance(v, str): return v
    if isinstance(v, list): return [canon(x) for x in v]
    return {k: canon(x) for k, x in v.items()}
n = 0
for name in sorted(os.listdir(d)):
    if not name.endswith('.json'): continue
    with open(os.path.join(d, name), 'rb') as f:
        raw = f.read()
    v = json.loads(raw.decode('utf-8'))
    with open(os.path.join(d, name[:-5] + '.py.out'), 'w', encoding='utf-8') as f:
        f.write(json.dumps(canon(v), sort_keys=True, ensure_ascii=True))
    n += 1
print(n)
)PY";
    std::ofstream(dir / "check.py") << script;
    std::string cmd = std::string(PYTHON_EXECUTABLE) + " " + (dir / "check.py").string() + " " + dir.string();
    // A nonzero exit, from a missing interpreter or from a file Python cannot decode or read,
    // stops the test before any comparison.
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    // Walk our reading of the text beside Python's canonical form of it.
    std::function<bool(Value, Value)> same = [&](Value ours, Value py) -> bool {
        switch (ours.type()) {
        case Type::integer:
            return py.isArray() && py.at(0).asString() == "int" &&
                   py.at(1).asString() == std::to_string(ours.asInt64());
        case Type::floating:
            return py.isArray() && py.at(0).asString() == "float" &&
                   std::strtod(std::string(py.at(1).asString()).c_str(), nullptr) == ours.asDouble();
        case Type::array: {
            if (!py.isArray() || py.size() != ours.size())
                return false;
            auto it = py.elements().begin();
            for (Value e : ours.elements()) {
                if (!same(e, *it))
                    return false;
                ++it;
            }
            return true;
        }
        case Type::object: {
            if (!py.isObject() || py.size() != ours.size())
                return false;
            for (Member m : ours.members()) {
                auto other = py.find(m.key);
                if (!other || !same(m.value, *other))
                    return false;
            }
            return true;
        }
        case Type::string:
            return py.isString() && py.asString() == ours.asString();
        case Type::boolean:
            return py.isBool() && py.asBool() == ours.asBool();
        case Type::null:
            return py.isNull();
        }
        // Reached only for a type outside the listed cases.
        return false;
    };
    int compared = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        std::string py = readFile(dir / ("case" + std::to_string(i) + ".py.out"));
        auto pyDoc = Document::parse(py);
        auto ours = Document::parse(texts[i]);
        EXPECT_TRUE(same(ours.root(), pyDoc.root())) << texts[i] << "\n" << py;
        ++compared;
    }
    // Counts the comparisons so a loop that ran short is caught.
    EXPECT_EQ(compared, 300);
    std::filesystem::remove_all(dir);
}

TEST(JsonReader, FailuresCarryACodeAndNothingOfTheText)
{
    // what() must equal code() exactly, so a failure message carries nothing of the input, such as
    // the 16-digit number in the first case.
    const auto codeOf = [](auto&& read) -> std::string {
        try {
            read();
        } catch (const korvila::Failure& failure) {
            EXPECT_EQ(std::string(failure.what()), failure.code()); // nothing beyond the code
            return failure.code();
        }
        return "no failure";
    };
    EXPECT_EQ(codeOf([] { Document::parse(R"({"nik":"3201234567890123",})"); }), "JSON_INVALID");
    // An unterminated object fails with the same general code in the secret parser.
    EXPECT_EQ(codeOf([] { Document::parseSecret(R"({"key":"c2VjcmV0")"); }), "JSON_INVALID");
    EXPECT_EQ(codeOf([] { Document::parse("\xEF\xBB\xBF{}"); }), "JSON_BYTE_ORDER_MARK");
    const auto doc = Document::parse(R"({"name":"SITI","n":1})");
    EXPECT_EQ(codeOf([&] { doc.root().get("alamat"); }), "JSON_MEMBER_MISSING");
    EXPECT_EQ(codeOf([&] { doc.root().get("name").asInt64(); }), "JSON_WRONG_TYPE");
    // at(5) on an object is a type mistake, not an index-out-of-range code.
    EXPECT_EQ(codeOf([&] { doc.root().at(5); }), "JSON_WRONG_TYPE");
    // The old names still catch them.
    EXPECT_THROW(Document::parse("{"), korvila::json::ParseError);
    EXPECT_THROW(doc.root().get("n").asString(), korvila::json::TypeError);
}

// The JSON reader: the lenient grammar and its exact error texts, escapes, depth and locale.
#include <RadianceLoader/JsonReader.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <clocale>
#include <cstdlib>
#include <cmath>
#include <string>
#include <vector>

namespace {

using radiance::JsonDocument;
using radiance::JsonKind;
using radiance::JsonValue;
using radiance::parseJsonDocument;

// `kind` is checked only when `ok` is true, and `message` only when it is false.
struct Case
{
    std::string text;
    bool ok;
    JsonKind kind;        // when ok
    std::string message;  // when not
};

TEST(JsonReader, DocumentsGiveKindOrExactError)
{
    // The grammar is lenient: \f and \v count as whitespace, and a raw tab is allowed inside a
    // string. A trailing comma gives "expected string" in an object but "unexpected token" in an
    // array. For "1e" the number stops at "1", so the "e" is reported as trailing.
    const Case cases[] = {
        {"", false, {}, "unexpected end of json"},
        {" \t\n ", false, {}, "unexpected end of json"},
        {"{}", true, JsonKind::Object, ""},
        {"[]", true, JsonKind::Array, ""},
        {"  42 \r\n", true, JsonKind::Number, ""},
        {"\f[1,\v2]\f", true, JsonKind::Array, ""},
        {"null", true, JsonKind::Null, ""},
        {"false", true, JsonKind::Bool, ""},
        {"\"a\tb\"", true, JsonKind::String, ""},
        {"{\"a\":1,}", false, {}, "expected string"},
        {"[1,]", false, {}, "unexpected token"},
        {"{\"a\" 1}", false, {}, "expected ':'"},
        {"{\"a\"", false, {}, "expected ':'"},
        {"[1 2]", false, {}, "expected ','"},
        {"{\"a\":1 \"b\":2}", false, {}, "expected ','"},
        {"[", false, {}, "unterminated array"},
        {"[1,", false, {}, "unterminated array"},
        {"[1", false, {}, "unexpected end in array"},
        {"{", false, {}, "unterminated object"},
        {"{\"a\":1,", false, {}, "unterminated object"},
        {"{\"a\":1", false, {}, "unexpected end in object"},
        {"{1:2}", false, {}, "expected string"},
        {"\"abc", false, {}, "unterminated string"},
        {"\"abc\\", false, {}, "unterminated escape"},
        {"\"\\x\"", false, {}, "unsupported escape"},
        {"\"\\u41\"", false, {}, "invalid unicode escape"},
        {"\"\\u00G1\"", false, {}, "invalid unicode escape"},
        {"truex", false, {}, "unexpected trailing characters"},
        {"tru", false, {}, "unexpected token"},
        {"+1", false, {}, "unexpected token"},
        {".5", false, {}, "unexpected token"},
        {"-", false, {}, "invalid number"},
        {"-x", false, {}, "invalid number"},
        {"1e", false, {}, "unexpected trailing characters"},
        {std::string(600, '['), false, {}, "nesting too deep"},
    };
    for (const Case& c : cases) {
        JsonDocument document;
        // Set beforehand so that a failure has to overwrite it; after a success the error is not
        // checked.
        std::string error = "previous";
        const bool ok = parseJsonDocument(c.text, document, error);
        EXPECT_EQ(ok, c.ok) << c.text;
        // The kind is compared only when both sides agree on success, so that a mismatch is
        // reported once, by the check above.
        if (ok && c.ok) {
            EXPECT_EQ(document.root().kind, c.kind) << c.text;
        }
        if (!ok) {
            EXPECT_EQ(error, c.message) << c.text;
            // A failed parse leaves the document's root as Null.
            EXPECT_EQ(document.root().kind, JsonKind::Null) << c.text;
        }
    }
}

TEST(JsonReader, ACancelEndsTheParsesUnderWayAndNoLaterOnes)
{
    // Four million numbers; this thread cancels until the parse on the other ends. A parse that ran to
    // its end before a cancel reached it is tried again.
    std::string text = "[";
    // Appends "1," four million times; the last comma then becomes ']', giving 8,000,001 bytes.
    for (int i = 0; i < 4000000; ++i)
        text += "1,";
    text.back() = ']';
    bool cancelled = false;
    for (int attempt = 0; attempt < 20 && !cancelled; ++attempt) {
        std::atomic<bool> done{false};
        bool ok = false;
        std::string error;
        std::thread parser([&] {
            JsonDocument document;
            ok = parseJsonDocument(text, document, error);
            done = true;
        });
        // Cancels again and again until the parse ends. A parse that finished before any cancel
        // reached it counts as not cancelled, and the attempt is repeated.
        while (!done)
            radiance::cancelJsonParses();
        parser.join();
        cancelled = !ok;
        if (!ok)
            EXPECT_EQ(error, radiance::kJsonParseCancelled);
    }
    EXPECT_TRUE(cancelled);
    JsonDocument document;
    std::string error;
    // A parse started after the cancels stop runs to its end, so a cancel affects only parses
    // already under way.
    EXPECT_TRUE(parseJsonDocument(text, document, error)) << error;
    EXPECT_EQ(document.root().size, 4000000u);
}

TEST(JsonReader, DepthUpToTheLimitParses)
{
    const int depth = radiance::kMaxJsonDepth;
    const std::string text = std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']');
    JsonDocument document;
    std::string error;
    EXPECT_TRUE(parseJsonDocument(text, document, error)) << error;
    // Each nested array is one value, so the count equals the depth; one more level is refused.
    EXPECT_EQ(document.valueCount(), std::size_t(depth));
    const std::string deeper = "[" + text + "]";
    EXPECT_FALSE(parseJsonDocument(deeper, document, error));
    EXPECT_EQ(error, "nesting too deep");
}

// The tree is bounded by its count of values, whatever the byte count: up to the limit a document
// parses, one value more is refused, and the file-text form says where the reader stopped.
TEST(JsonReader, ValuesUpToTheLimitParse)
{
    // The array itself is one value.
    std::string text = "[";
    // Each element takes two bytes, a "0" and a ",".
    text.reserve(2 * radiance::kMaxJsonValues);
    // Writes limit − 1 zeros, so together with the array itself there are exactly kMaxJsonValues
    // values.
    for (std::size_t i = 0; i + 1 < radiance::kMaxJsonValues; ++i)
        text += i ? ",0" : "0";
    text += "]";
    JsonDocument document;
    std::string error;
    ASSERT_TRUE(parseJsonDocument(text, document, error)) << error;
    EXPECT_EQ(document.root().items().size(), radiance::kMaxJsonValues - 1);
    EXPECT_EQ(document.valueCount(), radiance::kMaxJsonValues);
    // Strings holding the bytes that separate values, and empty containers, count as one value each.
    const std::string more = "{\"s\":\"a,b:[\\\"{\",\"e\":[ ],\"o\":{},\"a\":" + text + "}";
    // The refused parse leaves the root Null, as in the first test.
    EXPECT_FALSE(parseJsonDocument(more, document, error));
    EXPECT_EQ(error, radiance::kJsonTooManyValues);
    EXPECT_EQ(document.root().kind, JsonKind::Null);
    std::string problem;
    EXPECT_FALSE(radiance::parseJsonFileText(more, "big.json", document, problem));
    // Five values come before the zeros (the object, the string, the two empty containers, the array),
    // so the value past the limit is the fourth zero from the end.
    const std::size_t past = more.size() - 9;
    // With limit L, the five leading values and L − 1 zeros make L + 4. The value at L + 1 is zero
    // number L − 4, which has three zeros after it. From that zero to the end is "0,0,0,0]}", nine
    // bytes, hence size − 9.
    EXPECT_EQ(problem, "big.json: document holds more than 16000000 values at byte " + std::to_string(past) + " of " +
                           std::to_string(more.size()));
    // The same document object parses a small file after a refusal.
    EXPECT_TRUE(radiance::parseJsonFileText("{\"a\":1}", "small.json", document, problem));
}

// The tree is a few words a value whatever the document's shape: values and keys are counted once each,
// strings hold their decoded bytes, and nested containers are skipped whole.
TEST(JsonReader, TheTreeHoldsOneSlotPerValueAndKey)
{
    JsonDocument document;
    std::string error;
    ASSERT_TRUE(parseJsonDocument("{\"a\":[1,{\"b\":[]},\"x\\u0041\"],\"c\":{},\"d\":true}", document, error))
        << error;
    // object, a, [, 1, {, b, [], "xA", c, {}, d, true
    EXPECT_EQ(document.valueCount(), 12u);
    const JsonValue& root = document.root();
    ASSERT_EQ(root.members().size(), 3u);
    std::vector<std::string> keys;
    for (const radiance::JsonMember member : root.members())
        keys.emplace_back(member.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "c", "d"}));
    const JsonValue* a = radiance::findJsonMember(root, "a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->items().size(), 3u);
    std::vector<JsonKind> kinds;
    for (const JsonValue& item : a->items())
        kinds.push_back(item.kind);
    EXPECT_EQ(kinds, (std::vector<JsonKind>{JsonKind::Number, JsonKind::Object, JsonKind::String}));
    // next() is the slot just past a's whole subtree; the expectation puts it one slot before c's
    // value, the slot that key c takes in the count above.
    EXPECT_EQ(a->next(), radiance::findJsonMember(root, "c") - 1);
    const JsonValue* d = radiance::findJsonMember(root, "d");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->kind, JsonKind::Bool);
    EXPECT_TRUE(d->boolean);
    // d is the last value, so its end matches the root's end.
    EXPECT_EQ(d->next(), root.next());
    // Asking an object for items, an array for members or a bool for text gives an empty result.
    EXPECT_EQ(root.items().size(), 0u);
    EXPECT_EQ(a->members().size(), 0u);
    EXPECT_EQ(d->text(), "");
    // A moved document keeps its values where they were.
    const JsonDocument moved = std::move(document);
    // The moved-to document keeps the same root address, so the pointers `root` and `a` stay
    // usable.
    EXPECT_EQ(&moved.root(), &root);
    // From the first item of `a`, next() reaches the object {"b":[]}; its first key is "b".
    EXPECT_EQ(std::string((*a->items().begin()).next()->members().begin().operator*().key), "b");
}

double numberOf(const std::string& text)
{
    JsonDocument document;
    std::string error;
    EXPECT_TRUE(parseJsonDocument(text, document, error)) << text << ": " << error;
    EXPECT_EQ(document.root().kind, JsonKind::Number) << text;
    return document.root().number;
}

// Numbers take what strtod takes: leading zeros, a trailing dot, hex, inf and nan, with overflow
// giving HUGE_VAL. "+1" and ".5" are still refused above, before any number is read.
TEST(JsonReader, NumbersAreWhatStrtodTakesInTheCLocale)
{
    EXPECT_EQ(numberOf("007"), 7.0);
    EXPECT_EQ(numberOf("1."), 1.0);
    EXPECT_EQ(numberOf("0x10"), 16.0);
    EXPECT_EQ(numberOf("1.25e2"), 125.0);
    EXPECT_EQ(numberOf("1e999"), HUGE_VAL);
    EXPECT_EQ(numberOf("-inf"), -HUGE_VAL);
    EXPECT_TRUE(std::isnan(numberOf("-nan")));
}

TEST(JsonReader, NumbersIgnoreACommaDecimalLocale)
{
    // Copied, because the next setlocale call may overwrite the string it returned.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8")) {
        // Under CI the machine has one (scripts/bootstrap.sh): missing there, it is a failure.
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true")
            FAIL() << "no comma-decimal locale installed (scripts/bootstrap.sh generates de_DE.UTF-8)";
        GTEST_SKIP() << "no comma-decimal locale installed";
    }
    JsonDocument array;
    std::string error;
    // Parsed under the comma locale, where strtod itself would stop "2.5" at the dot. The locale
    // is restored before the read, so only the parse runs under it.
    EXPECT_TRUE(parseJsonDocument("[2.5, 0.125, 0x10, 1e999]", array, error)) << error;
    std::setlocale(LC_ALL, previous.c_str());
    std::vector<double> numbers;
    EXPECT_TRUE(radiance::readJsonNumberArray(array.root(), numbers));
    EXPECT_EQ(numbers, (std::vector<double>{2.5, 0.125, 16.0, HUGE_VAL}));
}

std::string stringOf(const std::string& text)
{
    JsonDocument document;
    std::string error;
    EXPECT_TRUE(parseJsonDocument(text, document, error)) << text << ": " << error;
    return std::string(document.root().text());
}

TEST(JsonReader, EscapesDecodeToUtf8)
{
    // A surrogate pair joins into one four-byte sequence. A surrogate without its partner becomes
    // U+FFFD (EF BF BD), and a character after it is kept.
    EXPECT_EQ(stringOf("\"\\u0041\""), "A");
    EXPECT_EQ(stringOf("\"\\u00e9\""), "\xC3\xA9");
    EXPECT_EQ(stringOf("\"\\uD83D\\uDE00\""), "\xF0\x9F\x98\x80");
    EXPECT_EQ(stringOf("\"\\uD83Dx\""), "\xEF\xBF\xBDx");         // lone high surrogate
    EXPECT_EQ(stringOf("\"\\uDE00\""), "\xEF\xBF\xBD");            // lone low surrogate
    EXPECT_EQ(stringOf("\"\\uD83D\\u0041\""), "\xEF\xBF\xBD" "A");  // high then a non-surrogate
    EXPECT_EQ(stringOf("\"\\u0000\"").size(), 1u);
    EXPECT_EQ(stringOf("\"\\b\\f\\n\\r\\t\\\"\\/\\\\\""), "\b\f\n\r\t\"/\\");
    EXPECT_EQ(stringOf("\"\xC3\xA9\""), "\xC3\xA9");
}

TEST(JsonReader, InvalidUtf8IsReplacedInMessages)
{
    struct Case
    {
        std::string in, out;
    } cases[] = {
        {"plain ascii", "plain ascii"},
        {"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\x99" "b", "a\xEF\xBF\xBD" "b"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong '/'
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // above U+10FFFF
        {"end\xE2\x82", "end\xEF\xBF\xBD\xEF\xBF\xBD"},             // cut sequence
        {std::string("nul\0in", 6), std::string("nul\0in", 6)},
    };
    // Each bad byte becomes one U+FFFD: the overlong pair gives two, the encoded surrogate three,
    // the code point above U+10FFFF four, and the cut tail one per byte. An embedded NUL passes
    // through.
    for (const Case& c : cases) {
        EXPECT_EQ(radiance::toValidUtf8(c.in), c.out) << c.in;
        // The cleaned text counts as valid over its whole length.
        EXPECT_EQ(radiance::validUtf8Prefix(c.out), c.out.size()) << c.in;
    }
    // The prefix stops just before the first invalid byte.
    EXPECT_EQ(radiance::validUtf8Prefix("ab\x99"), 2u);
}

TEST(JsonReader, MembersAndArrays)
{
    JsonDocument document;
    std::string error;
    ASSERT_TRUE(parseJsonDocument("{\"a\":1,\"a\":2,\"s\":[1,\"x\",3]}", document, error));
    const JsonValue& value = document.root();
    // Both "a" members are kept; findJsonMember returns the first one (1.0), matches case exactly,
    // and gives nullptr when called on a non-object.
    ASSERT_EQ(value.members().size(), 3u);
    const JsonValue* a = radiance::findJsonMember(value, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->number, 1.0);
    EXPECT_EQ(radiance::findJsonMember(value, "A"), nullptr);
    EXPECT_EQ(radiance::findJsonMember(*a, "a"), nullptr);

    std::vector<double> numbers = {9, 9, 9, 9};
    // On a string item the read stops and fails; the earlier contents are gone and only the
    // numbers read before it (1) remain.
    EXPECT_FALSE(radiance::readJsonNumberArray(*radiance::findJsonMember(value, "s"), numbers));
    EXPECT_EQ(numbers, std::vector<double>{1});
    numbers = {9};
    // On a value that is not an array the read fails and leaves the vector as it was.
    EXPECT_FALSE(radiance::readJsonNumberArray(value, numbers));
    EXPECT_EQ(numbers, std::vector<double>{9});

    std::vector<std::string> strings;
    // The same document object is reused for a second parse.
    ASSERT_TRUE(parseJsonDocument("[\"x\",\"y\"]", document, error));
    EXPECT_TRUE(radiance::readJsonStringArray(document.root(), strings));
    EXPECT_EQ(strings, (std::vector<std::string>{"x", "y"}));
}

} // namespace

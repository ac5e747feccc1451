// The JSON reader: the lenient grammar and its exact error texts, escapes, depth and locale.
#include <RadianceLoader/JsonReader.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cmath>
#include <string>

namespace {

using radiance::JsonKind;
using radiance::JsonValue;
using radiance::parseJsonDocument;

struct Case
{
    std::string text;
    bool ok;
    JsonKind kind;        // when ok
    std::string message;  // when not
};

TEST(JsonReader, DocumentsGiveKindOrExactError)
{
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
        JsonValue value;
        std::string error = "previous";
        const bool ok = parseJsonDocument(c.text, value, error);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (ok && c.ok) {
            EXPECT_EQ(value.kind, c.kind) << c.text;
        }
        if (!ok) {
            EXPECT_EQ(error, c.message) << c.text;
        }
    }
}

TEST(JsonReader, DepthUpToTheLimitParses)
{
    const int depth = radiance::kMaxJsonDepth;
    const std::string text = std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']');
    JsonValue value;
    std::string error;
    EXPECT_TRUE(parseJsonDocument(text, value, error)) << error;
    const std::string deeper = "[" + text + "]";
    EXPECT_FALSE(parseJsonDocument(deeper, value, error));
    EXPECT_EQ(error, "nesting too deep");
}

// The tree is bounded by its count of values, whatever the byte count: up to the limit a document
// parses, one value more is refused, and the file-text form says where the reader stopped.
TEST(JsonReader, ValuesUpToTheLimitParse)
{
    // The array itself is one value.
    std::string text = "[";
    for (std::size_t i = 0; i + 1 < radiance::kMaxJsonValues; ++i)
        text += i ? ",0" : "0";
    text += "]";
    JsonValue value;
    std::string error;
    ASSERT_TRUE(parseJsonDocument(text, value, error)) << error;
    EXPECT_EQ(value.items.size(), radiance::kMaxJsonValues - 1);
    // Strings holding the bytes that separate values, and empty containers, count as one value each.
    const std::string more = "{\"s\":\"a,b:[\\\"{\",\"e\":[ ],\"o\":{},\"a\":" + text + "}";
    EXPECT_FALSE(parseJsonDocument(more, value, error));
    EXPECT_EQ(error, radiance::kJsonTooManyValues);
    std::string problem;
    EXPECT_FALSE(radiance::parseJsonFileText(more, "big.json", value, problem));
    // Five values come before the zeros (the object, the string, the two empty containers, the array),
    // so the value past the limit is the fourth zero from the end.
    const std::size_t past = more.size() - 9;
    EXPECT_EQ(problem, "big.json: document holds more than 1000000 values at byte " + std::to_string(past) + " of " +
                           std::to_string(more.size()));
    // The document pass refuses before any tree is built; the reader on its own stops at the same value.
    radiance::JsonReader reader(more);
    EXPECT_FALSE(reader.parseValue(value, error));
    EXPECT_EQ(error, radiance::kJsonTooManyValues);
    EXPECT_EQ(reader.position, past);
    EXPECT_TRUE(radiance::parseJsonFileText("{\"a\":1}", "small.json", value, problem));
}

double numberOf(const std::string& text)
{
    JsonValue value;
    std::string error;
    EXPECT_TRUE(parseJsonDocument(text, value, error)) << text << ": " << error;
    EXPECT_EQ(value.kind, JsonKind::Number) << text;
    return value.number;
}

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
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8")) {
        // Under CI the machine has one (scripts/bootstrap.sh): missing there, it is a failure.
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true")
            FAIL() << "no comma-decimal locale installed (scripts/bootstrap.sh generates de_DE.UTF-8)";
        GTEST_SKIP() << "no comma-decimal locale installed";
    }
    JsonValue array;
    std::string error;
    EXPECT_TRUE(parseJsonDocument("[2.5, 0.125]", array, error)) << error;
    std::setlocale(LC_ALL, previous.c_str());
    ASSERT_EQ(array.items.size(), 2u);
    EXPECT_EQ(array.items[0].number, 2.5);
    EXPECT_EQ(array.items[1].number, 0.125);
}

std::string stringOf(const std::string& text)
{
    JsonValue value;
    std::string error;
    EXPECT_TRUE(parseJsonDocument(text, value, error)) << text << ": " << error;
    return value.text;
}

TEST(JsonReader, EscapesDecodeToUtf8)
{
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
    for (const Case& c : cases) {
        EXPECT_EQ(radiance::toValidUtf8(c.in), c.out) << c.in;
        EXPECT_EQ(radiance::validUtf8Prefix(c.out), c.out.size()) << c.in;
    }
    EXPECT_EQ(radiance::validUtf8Prefix("ab\x99"), 2u);
}

TEST(JsonReader, MembersAndArrays)
{
    JsonValue value;
    std::string error;
    ASSERT_TRUE(parseJsonDocument("{\"a\":1,\"a\":2,\"s\":[1,\"x\",3]}", value, error));
    ASSERT_EQ(value.members.size(), 3u);
    const JsonValue* a = radiance::findJsonMember(value, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->number, 1.0);
    EXPECT_EQ(radiance::findJsonMember(value, "A"), nullptr);
    EXPECT_EQ(radiance::findJsonMember(*a, "a"), nullptr);

    std::vector<double> numbers = {9, 9, 9, 9};
    EXPECT_FALSE(radiance::readJsonNumberArray(*radiance::findJsonMember(value, "s"), numbers));
    EXPECT_EQ(numbers, std::vector<double>{1});
    numbers = {9};
    EXPECT_FALSE(radiance::readJsonNumberArray(value, numbers));
    EXPECT_EQ(numbers, std::vector<double>{9});

    std::vector<std::string> strings;
    ASSERT_TRUE(parseJsonDocument("[\"x\",\"y\"]", value, error));
    EXPECT_TRUE(radiance::readJsonStringArray(value, strings));
    EXPECT_EQ(strings, (std::vector<std::string>{"x", "y"}));
}

} // namespace

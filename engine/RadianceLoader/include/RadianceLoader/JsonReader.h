// The plug-in's own JSON reader: text held in memory → a tree of plain values. Byte-oriented (no UTF-8
// check; bytes ≥ 0x80 pass through), lenient where the C library is (numbers are whatever strtod takes
// in the C locale, whatever the process locale; isspace white space). \u escapes decode to UTF-8 with
// surrogate pairs combined; a lone surrogate becomes U+FFFD. Nesting deeper than kMaxJsonDepth fails
// with "nesting too deep". Stateless: any number of parses may run at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace radiance {

enum class JsonKind : std::int32_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

struct JsonMember;

struct JsonValue
{
    JsonKind kind = JsonKind::Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<JsonValue> items;
    std::vector<JsonMember> members;
};

struct JsonMember
{
    std::string key;
    JsonValue value;
};

constexpr int kMaxJsonDepth = 512;
// Values (of every kind, nested ones included) one document may hold: real tilesets, KSX and glTF
// documents hold thousands. A document past it is refused with kJsonTooManyValues, which keeps a parse
// tree within about a hundred MB and a parse within a fraction of a second whatever the text is.
constexpr std::size_t kMaxJsonValues = 1000000;
constexpr const char kJsonTooManyValues[] = "document holds more than 1000000 values";

// One parse over text, which must outlive the reader. Every operation returns false and writes one
// message into error on failure; the value being filled then holds what was read so far.
class JsonReader
{
public:
    explicit JsonReader(const std::string& text) : text(text) {}

    bool parseValue(JsonValue& value, std::string& error);
    bool parseObject(JsonValue& value, std::string& error);  // position on '{'
    bool parseArray(JsonValue& value, std::string& error);   // position on '['
    bool parseString(std::string& out, std::string& error);  // position on '"'

    const std::string& text;
    std::size_t position = 0;

private:
    enum class Next { More, Closed, Failed };
    void skipSpace();
    // After an item or member: a comma (More), the closing bracket (Closed) or an error (Failed).
    Next afterElement(char close, const char* endMessage, std::string& error);
    bool atEnd() const { return position >= text.size(); }
    int depth = 0;
    std::size_t values = 0;
};

// A whole document: one value, then only white space ("unexpected trailing characters"). On failure
// stoppedAt (may be null) gets the byte position the reader stopped at.
bool parseJsonDocument(const std::string& text, JsonValue& value, std::string& error,
                       std::size_t* stoppedAt = nullptr);
// parseJsonDocument over the text of the file called name, for messages: a failure is told in problem
// as "<name>: <reader message> at byte N of M".
bool parseJsonFileText(const std::string& text, const std::string& name, JsonValue& value, std::string& problem);

// The first member named key (byte for byte), or null when value is no object or has none.
const JsonValue* findJsonMember(const JsonValue& value, const std::string& key);

// An array's numbers (strings) in order. False, out untouched, for a non-array; false at the first
// item of another kind, out holding the ones before it.
bool readJsonNumberArray(const JsonValue& value, std::vector<double>& out);
bool readJsonStringArray(const JsonValue& value, std::vector<std::string>& out);

// A JSON number into an integer field: truncated toward zero, saturating at the field's limits (±inf
// included). The one conversion every reader uses. False, out untouched, for NaN.
bool saturateJsonInteger(double number, std::int32_t& out);
bool saturateJsonInteger(double number, std::int64_t& out);
bool saturateJsonInteger(double number, std::uint32_t& out);
bool saturateJsonInteger(double number, std::uint64_t& out);

// The length of the longest prefix of text that is valid UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF).
std::size_t validUtf8Prefix(std::string_view text);
// text with every byte that does not belong to a valid UTF-8 sequence replaced by U+FFFD: for messages
// that quote file content.
std::string toValidUtf8(std::string_view text);

} // namespace radiance

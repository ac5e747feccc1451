#include <RadianceLoader/JsonReader.h>

#include "HugePages.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

namespace radiance {
namespace {

// C-locale white space, independent of the process locale.
bool isJsonSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Bumped by cancelJsonParses: a parse that began under another value ends.
std::atomic<std::uint64_t> g_cancelGeneration{0};
constexpr std::size_t kCancelCheckValues = 1u << 14;

int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

bool jsonFail(std::string& error, const char* message)
{
    error = message;
    return false;
}

// What one pass that builds nothing finds: the values a document holds (the reader's count) and its keys,
// so that a document of too many values is refused in the time it takes to scan it and a tree is given
// exactly the room it needs.
struct ValueCount
{
    std::size_t values = 0;
    std::size_t keys = 0;
    std::size_t pastLimit = std::string::npos; // where the value past kMaxJsonValues starts
};

// Values start where the reader counts them: the document's first value, an array's first item, the
// value after each comma in an array and after each colon in an object. Counting stops at a nesting
// deeper than the reader reads (which it refuses itself).
ValueCount countValues(const std::string& text)
{
    ValueCount count;
    const std::size_t n = text.size();
    const char* const data = text.data();
    const auto nextStart = [data, n](std::size_t i) {
        while (i < n && isJsonSpace(static_cast<unsigned char>(data[i])))
            ++i;
        return i;
    };
    std::vector<char> open;
    std::size_t i = nextStart(0);
    count.values = i < n ? 1 : 0;
    for (; i < n; ++i) {
        const char c = data[i];
        bool starts = false;
        switch (c) {
        case '"': {
            // The closing quote is the first one after an even run of backslashes.
            for (;;) {
                const void* quote = std::memchr(data + i + 1, '"', n - i - 1);
                if (!quote)
                    return count;
                const std::size_t at = std::size_t(static_cast<const char*>(quote) - data);
                std::size_t slashes = 0;
                while (at - slashes > i + 1 && data[at - slashes - 1] == '\\')
                    ++slashes;
                i = at;
                if (slashes % 2 == 0)
                    break;
            }
            continue;
        }
        case '[':
        case '{': {
            if (open.size() >= std::size_t(kMaxJsonDepth))
                return count;
            open.push_back(c);
            const std::size_t next = nextStart(i + 1);
            starts = c == '[' && next < n && data[next] != ']';
            break;
        }
        case ']':
        case '}':
            if (!open.empty())
                open.pop_back();
            break;
        case ',': starts = !open.empty() && open.back() == '['; break;
        case ':':
            starts = !open.empty() && open.back() == '{';
            count.keys += starts;
            break;
        default: break;
        }
        if (starts && ++count.values > kMaxJsonValues) {
            count.pastLimit = nextStart(i + 1);
            return count;
        }
    }
    return count;
}

} // namespace

JsonDocument::JsonDocument() : m_values(1) {}

// One parse of text into a document, appending values in document order. Every operation returns false
// and writes one message into error on failure.
class JsonParser
{
public:
    // values: room for the values and keys the document holds (the tree grows past it if need be).
    JsonParser(const std::string& text, JsonDocument& document, std::size_t values)
        : text(text), m_values(document.m_values), m_generation(g_cancelGeneration.load(std::memory_order_relaxed))
    {
        m_values.clear();
        m_values.reserve(values);
        detail::adviseHugePages(m_values.data(), values * sizeof(JsonValue));
        // Decoded strings never outgrow their text: one block of the text's size holds them all (its
        // pages cost memory only where strings are written).
        document.m_strings.reset(new char[text.size() + 1]);
        m_strings = document.m_strings.get();
        detail::adviseHugePages(m_strings, text.size() + 1);
    }

    bool parseValue(std::string& error);

    const std::string& text;
    std::size_t position = 0;

private:
    enum class Next { More, Closed, Failed };
    bool parseContainer(bool object, std::string& error); // position on '[' or '{'
    bool parseString(std::string& error);                 // position on '"'; appends a String value
    bool parseNumber(std::string& error);
    void skipSpace()
    {
        while (position < text.size() && isJsonSpace(static_cast<unsigned char>(text[position])))
            ++position;
    }
    // After an item or member: a comma (More), the closing bracket (Closed) or an error (Failed).
    Next afterElement(char close, const char* endMessage, std::string& error);
    bool atEnd() const { return position >= text.size(); }
    JsonValue& append(JsonKind kind)
    {
        m_values.emplace_back();
        m_values.back().kind = kind;
        return m_values.back();
    }

    std::vector<JsonValue>& m_values;
    char* m_strings = nullptr;
    std::size_t m_stringBytes = 0;
    int m_depth = 0;
    std::size_t m_count = 0;
    std::uint64_t m_generation;
};

JsonParser::Next JsonParser::afterElement(char close, const char* endMessage, std::string& error)
{
    skipSpace();
    if (atEnd()) {
        jsonFail(error, endMessage);
        return Next::Failed;
    }
    if (text[position] == close) {
        ++position;
        return Next::Closed;
    }
    if (text[position] != ',') {
        jsonFail(error, "expected ','");
        return Next::Failed;
    }
    ++position;
    skipSpace();
    return Next::More;
}

bool JsonParser::parseValue(std::string& error)
{
    skipSpace();
    if (atEnd())
        return jsonFail(error, "unexpected end of json");
    // Each value costs a slot of the tree: the count bounds memory and time, whatever the byte count.
    if (++m_count > kMaxJsonValues)
        return jsonFail(error, kJsonTooManyValues);
    if (m_count % kCancelCheckValues == 0 && g_cancelGeneration.load(std::memory_order_relaxed) != m_generation)
        return jsonFail(error, kJsonParseCancelled);
    const unsigned char c = static_cast<unsigned char>(text[position]);
    if (c == '"')
        return parseString(error);
    if (c == '[' || c == '{') {
        if (m_depth >= kMaxJsonDepth)
            return jsonFail(error, "nesting too deep");
        ++m_depth;
        const bool ok = parseContainer(c == '{', error);
        --m_depth;
        return ok;
    }
    if (c == '-' || isDigit(c))
        return parseNumber(error);
    const std::size_t left = text.size() - position;
    if (left >= 4 && text.compare(position, 4, "true") == 0) {
        append(JsonKind::Bool).boolean = true;
        position += 4;
        return true;
    }
    if (left >= 5 && text.compare(position, 5, "false") == 0) {
        append(JsonKind::Bool).boolean = false;
        position += 5;
        return true;
    }
    if (left >= 4 && text.compare(position, 4, "null") == 0) {
        append(JsonKind::Null);
        position += 4;
        return true;
    }
    return jsonFail(error, "unexpected token");
}

bool JsonParser::parseNumber(std::string& error)
{
    // Plain decimal forms go through from_chars, which takes what strtod takes for them; hexadecimal,
    // inf, nan and out-of-range forms through strtod itself. The text is a std::string, so it ends in a
    // zero byte strtod stops at.
    const char* const begin = text.c_str() + position;
    const char* const end = text.data() + text.size();
    const char* digits = begin + (*begin == '-' ? 1 : 0);
    double number = 0.0;
    const char* stop = begin;
    const bool plain = digits < end && isDigit(static_cast<unsigned char>(*digits)) &&
                       !(digits[0] == '0' && digits + 1 < end && (digits[1] == 'x' || digits[1] == 'X'));
    bool converted = false;
    if (plain) {
        const std::from_chars_result result = std::from_chars(begin, end, number, std::chars_format::general);
        if (result.ec == std::errc()) {
            stop = result.ptr;
            converted = true;
        }
    }
    if (!converted) {
        char* strtodEnd = nullptr;
        number = strtod_l(begin, &strtodEnd, cLocale());
        stop = strtodEnd;
    }
    if (stop == begin)
        return jsonFail(error, "invalid number");
    append(JsonKind::Number).number = number;
    position += std::size_t(stop - begin);
    return true;
}

bool JsonParser::parseContainer(bool object, std::string& error)
{
    const std::size_t index = m_values.size();
    append(object ? JsonKind::Object : JsonKind::Array);
    std::uint32_t size = 0;
    const auto finish = [&] {
        JsonValue& container = m_values[index];
        container.size = size;
        container.extent = std::uint32_t(m_values.size() - index);
        return true;
    };
    ++position;
    skipSpace();
    const char close = object ? '}' : ']';
    if (!atEnd() && text[position] == close) {
        ++position;
        return finish();
    }
    for (;;) {
        if (atEnd())
            return jsonFail(error, object ? "unterminated object" : "unterminated array");
        if (object) {
            if (atEnd() || text[position] != '"')
                return jsonFail(error, "expected string");
            if (!parseString(error))
                return false;
            skipSpace();
            if (atEnd() || text[position] != ':')
                return jsonFail(error, "expected ':'");
            ++position;
        }
        if (!parseValue(error))
            return false;
        ++size;
        const Next next = object ? afterElement('}', "unexpected end in object", error)
                                 : afterElement(']', "unexpected end in array", error);
        if (next == Next::Failed)
            return false;
        if (next == Next::Closed)
            return finish();
    }
}

bool JsonParser::parseString(std::string& error)
{
    if (atEnd() || text[position] != '"')
        return jsonFail(error, "expected string");
    ++position;
    char* const out = m_strings + m_stringBytes;
    std::size_t length = 0;
    const auto put = [out, &length](char c) { out[length++] = c; };
    const auto putUtf8 = [&put](std::uint32_t code) {
        if (code < 0x80) {
            put(char(code));
        } else if (code < 0x800) {
            put(char(0xC0 | (code >> 6)));
            put(char(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            put(char(0xE0 | (code >> 12)));
            put(char(0x80 | ((code >> 6) & 0x3F)));
            put(char(0x80 | (code & 0x3F)));
        } else {
            put(char(0xF0 | (code >> 18)));
            put(char(0x80 | ((code >> 12) & 0x3F)));
            put(char(0x80 | ((code >> 6) & 0x3F)));
            put(char(0x80 | (code & 0x3F)));
        }
    };
    // Reads the four hex digits after "\u" at position; false when they are not there.
    const auto readHex4 = [this](std::uint32_t& code) {
        if (text.size() - position < 4)
            return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(static_cast<unsigned char>(text[position + std::size_t(i)]));
            if (digit < 0)
                return false;
            code = code << 4 | std::uint32_t(digit);
        }
        position += 4;
        return true;
    };
    const char* const data = text.data();
    const std::size_t n = text.size();
    while (position < n) {
        // The run up to the next quote or backslash is copied as it stands.
        std::size_t run = position;
        while (run < n && data[run] != '"' && data[run] != '\\')
            ++run;
        std::memcpy(out + length, data + position, run - position);
        length += run - position;
        position = run;
        if (position >= n)
            break;
        const char c = data[position++];
        if (c == '"') {
            JsonValue& value = append(JsonKind::String);
            value.chars = out;
            value.size = std::uint32_t(length);
            m_stringBytes += length;
            return true;
        }
        if (atEnd())
            return jsonFail(error, "unterminated escape");
        switch (data[position++]) {
        case 'b': put('\b'); break;
        case 'f': put('\f'); break;
        case 'n': put('\n'); break;
        case 'r': put('\r'); break;
        case 't': put('\t'); break;
        case '"': put('"'); break;
        case '/': put('/'); break;
        case '\\': put('\\'); break;
        case 'u': {
            std::uint32_t code = 0;
            if (!readHex4(code))
                return jsonFail(error, "invalid unicode escape");
            if (code >= 0xD800 && code <= 0xDBFF) {
                // A high surrogate combines with an escaped low one that follows directly.
                std::uint32_t low = 0;
                const std::size_t mark = position;
                if (n - position >= 2 && data[position] == '\\' && data[position + 1] == 'u') {
                    position += 2;
                    if (readHex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
                        putUtf8(0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
                        break;
                    }
                    position = mark;
                }
                putUtf8(0xFFFD);
            } else if (code >= 0xDC00 && code <= 0xDFFF) {
                putUtf8(0xFFFD);
            } else {
                putUtf8(code);
            }
            break;
        }
        default:
            return jsonFail(error, "unsupported escape");
        }
    }
    return jsonFail(error, "unterminated string");
}

bool parseJsonDocument(const std::string& text, JsonDocument& document, std::string& error, std::size_t* stoppedAt)
{
    document = JsonDocument();
    const ValueCount count = countValues(text);
    if (count.pastLimit != std::string::npos) {
        if (stoppedAt)
            *stoppedAt = count.pastLimit;
        return jsonFail(error, kJsonTooManyValues);
    }
    JsonDocument parsed;
    JsonParser parser(text, parsed, count.values + count.keys);
    // A UTF-8 byte order mark before the value is skipped.
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        parser.position = 3;
    bool ok = parser.parseValue(error);
    if (ok) {
        while (parser.position < text.size() && isJsonSpace(static_cast<unsigned char>(text[parser.position])))
            ++parser.position;
        if (parser.position < text.size())
            ok = jsonFail(error, "unexpected trailing characters");
    }
    if (!ok) {
        if (stoppedAt)
            *stoppedAt = std::min(parser.position, text.size());
        return false;
    }
    document = std::move(parsed);
    return true;
}

void cancelJsonParses() { g_cancelGeneration.fetch_add(1, std::memory_order_relaxed); }

std::uint64_t jsonParseGeneration() { return g_cancelGeneration.load(std::memory_order_relaxed); }

bool parseJsonFileText(const std::string& text, const std::string& name, JsonDocument& document, std::string& problem)
{
    std::string error;
    std::size_t at = 0;
    if (parseJsonDocument(text, document, error, &at))
        return true;
    problem = name + ": " + error + " at byte " + std::to_string(at) + " of " + std::to_string(text.size());
    return false;
}

const JsonValue* findJsonMember(const JsonValue& value, const std::string& key)
{
    if (value.kind != JsonKind::Object)
        return nullptr;
    for (const JsonMember member : value.members())
        if (member.key == key)
            return &member.value;
    return nullptr;
}

namespace {
template <typename T, typename Take>
bool readArray(const JsonValue& value, std::vector<T>& out, JsonKind kind, Take take)
{
    if (value.kind != JsonKind::Array)
        return false;
    out.clear();
    out.reserve(value.items().size());
    for (const JsonValue& item : value.items()) {
        if (item.kind != kind)
            return false;
        out.push_back(take(item));
    }
    return true;
}
} // namespace

bool readJsonNumberArray(const JsonValue& value, std::vector<double>& out)
{
    return readArray(value, out, JsonKind::Number, [](const JsonValue& item) { return item.number; });
}

bool readJsonStringArray(const JsonValue& value, std::vector<std::string>& out)
{
    return readArray(value, out, JsonKind::String, [](const JsonValue& item) { return std::string(item.text()); });
}

namespace {
template <typename T>
bool saturate(double number, T& out)
{
    if (std::isnan(number))
        return false;
    using Limits = std::numeric_limits<T>;
    // 2^digits is exact in a double; the largest value is one below it.
    const double above = std::ldexp(1.0, Limits::digits);
    const double truncated = std::trunc(number);
    if (truncated >= above)
        out = Limits::max();
    else if (truncated <= double(Limits::min()))
        out = Limits::min();
    else
        out = T(truncated);
    return true;
}
} // namespace

bool saturateJsonInteger(double number, std::int32_t& out) { return saturate(number, out); }
bool saturateJsonInteger(double number, std::int64_t& out) { return saturate(number, out); }
bool saturateJsonInteger(double number, std::uint32_t& out) { return saturate(number, out); }
bool saturateJsonInteger(double number, std::uint64_t& out) { return saturate(number, out); }

namespace {

// The length of the valid UTF-8 sequence at the start of text, 0 when it is not one.
std::size_t utf8SequenceLength(std::string_view text)
{
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // up to U+10FFFF
    } else
        return 0;
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

} // namespace

std::size_t validUtf8Prefix(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t n = utf8SequenceLength(text.substr(i));
        if (n == 0)
            break;
        i += n;
    }
    return i;
}

std::string toValidUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t n = utf8SequenceLength(text.substr(i));
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.data() + i, n);
            i += n;
        }
    }
    return out;
}

} // namespace radiance

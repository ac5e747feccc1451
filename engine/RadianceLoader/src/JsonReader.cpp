#include <RadianceLoader/JsonReader.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <algorithm>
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

void appendUtf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

bool jsonFail(std::string& error, const char* message)
{
    error = message;
    return false;
}

} // namespace

void JsonReader::skipSpace()
{
    while (position < text.size() && isJsonSpace(static_cast<unsigned char>(text[position])))
        ++position;
}

JsonReader::Next JsonReader::afterElement(char close, const char* endMessage, std::string& error)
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

bool JsonReader::parseValue(JsonValue& value, std::string& error)
{
    skipSpace();
    if (atEnd())
        return jsonFail(error, "unexpected end of json");
    // Each value costs a node of the tree: the count bounds memory and time, whatever the byte count.
    if (++values > kMaxJsonValues)
        return jsonFail(error, kJsonTooManyValues);
    const unsigned char c = static_cast<unsigned char>(text[position]);
    if (c == '"') {
        value = JsonValue();
        value.kind = JsonKind::String;
        return parseString(value.text, error);
    }
    if (c == '[' || c == '{') {
        if (depth >= kMaxJsonDepth)
            return jsonFail(error, "nesting too deep");
        ++depth;
        const bool ok = c == '[' ? parseArray(value, error) : parseObject(value, error);
        --depth;
        return ok;
    }
    if (c == '-' || isDigit(c)) {
        // The text is a std::string, so it ends in a zero byte strtod stops at.
        const char* begin = text.c_str() + position;
        char* end = nullptr;
        const double number = strtod_l(begin, &end, cLocale());
        if (end == begin)
            return jsonFail(error, "invalid number");
        value = JsonValue();
        value.kind = JsonKind::Number;
        value.number = number;
        position += std::size_t(end - begin);
        return true;
    }
    const std::size_t left = text.size() - position;
    if (left >= 4 && text.compare(position, 4, "true") == 0) {
        value = JsonValue();
        value.kind = JsonKind::Bool;
        value.boolean = true;
        position += 4;
        return true;
    }
    if (left >= 5 && text.compare(position, 5, "false") == 0) {
        value = JsonValue();
        value.kind = JsonKind::Bool;
        position += 5;
        return true;
    }
    if (left >= 4 && text.compare(position, 4, "null") == 0) {
        value = JsonValue();
        position += 4;
        return true;
    }
    return jsonFail(error, "unexpected token");
}

bool JsonReader::parseObject(JsonValue& value, std::string& error)
{
    value = JsonValue();
    value.kind = JsonKind::Object;
    ++position;
    skipSpace();
    if (!atEnd() && text[position] == '}') {
        ++position;
        return true;
    }
    for (;;) {
        if (atEnd())
            return jsonFail(error, "unterminated object");
        JsonMember member;
        if (!parseString(member.key, error))
            return false;
        skipSpace();
        if (atEnd() || text[position] != ':')
            return jsonFail(error, "expected ':'");
        ++position;
        if (!parseValue(member.value, error))
            return false;
        value.members.push_back(std::move(member));
        const Next next = afterElement('}', "unexpected end in object", error);
        if (next != Next::More)
            return next == Next::Closed;
    }
}

bool JsonReader::parseArray(JsonValue& value, std::string& error)
{
    value = JsonValue();
    value.kind = JsonKind::Array;
    ++position;
    skipSpace();
    if (!atEnd() && text[position] == ']') {
        ++position;
        return true;
    }
    for (;;) {
        if (atEnd())
            return jsonFail(error, "unterminated array");
        JsonValue item;
        if (!parseValue(item, error))
            return false;
        value.items.push_back(std::move(item));
        const Next next = afterElement(']', "unexpected end in array", error);
        if (next != Next::More)
            return next == Next::Closed;
    }
}

bool JsonReader::parseString(std::string& out, std::string& error)
{
    if (atEnd() || text[position] != '"')
        return jsonFail(error, "expected string");
    ++position;
    out.clear();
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
    while (!atEnd()) {
        const char c = text[position++];
        if (c == '"')
            return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (atEnd())
            return jsonFail(error, "unterminated escape");
        switch (text[position++]) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '"': out += '"'; break;
        case '/': out += '/'; break;
        case '\\': out += '\\'; break;
        case 'u': {
            std::uint32_t code = 0;
            if (!readHex4(code))
                return jsonFail(error, "invalid unicode escape");
            if (code >= 0xD800 && code <= 0xDBFF) {
                // A high surrogate combines with an escaped low one that follows directly.
                std::uint32_t low = 0;
                const std::size_t mark = position;
                if (text.size() - position >= 2 && text[position] == '\\' && text[position + 1] == 'u') {
                    position += 2;
                    if (readHex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
                        appendUtf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
                        break;
                    }
                    position = mark;
                }
                appendUtf8(out, 0xFFFD);
            } else if (code >= 0xDC00 && code <= 0xDFFF) {
                appendUtf8(out, 0xFFFD);
            } else {
                appendUtf8(out, code);
            }
            break;
        }
        default:
            return jsonFail(error, "unsupported escape");
        }
    }
    return jsonFail(error, "unterminated string");
}

namespace {

// Where the value past kMaxJsonValues starts, from one pass that builds nothing, so that a document of
// millions of values is refused in the time it takes to scan it. Values start where the reader counts
// them: the document's first value, an array's first item, the value after each comma in an array and
// after each colon in an object. npos when the text holds no more values, or nests deeper than the
// reader reads (which it refuses itself).
std::size_t findValuePastLimit(const std::string& text)
{
    constexpr std::size_t none = std::string::npos;
    const std::size_t n = text.size();
    const auto nextStart = [&text, n](std::size_t i) {
        while (i < n && isJsonSpace(static_cast<unsigned char>(text[i])))
            ++i;
        return i;
    };
    std::vector<char> open;
    std::size_t i = nextStart(0);
    std::size_t values = i < n ? 1 : 0;
    for (; i < n; ++i) {
        const char c = text[i];
        bool starts = false;
        switch (c) {
        case '"':
            for (++i; i < n && text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
            continue;
        case '[':
        case '{': {
            if (open.size() >= std::size_t(kMaxJsonDepth))
                return none;
            open.push_back(c);
            const std::size_t next = nextStart(i + 1);
            starts = c == '[' && next < n && text[next] != ']';
            break;
        }
        case ']':
        case '}':
            if (!open.empty())
                open.pop_back();
            break;
        case ',': starts = !open.empty() && open.back() == '['; break;
        case ':': starts = !open.empty() && open.back() == '{'; break;
        default: break;
        }
        if (starts && ++values > kMaxJsonValues)
            return nextStart(i + 1);
    }
    return none;
}

} // namespace

bool parseJsonDocument(const std::string& text, JsonValue& value, std::string& error, std::size_t* stoppedAt)
{
    if (const std::size_t past = findValuePastLimit(text); past != std::string::npos) {
        value = JsonValue();
        if (stoppedAt)
            *stoppedAt = past;
        return jsonFail(error, kJsonTooManyValues);
    }
    JsonReader reader(text);
    bool ok = reader.parseValue(value, error);
    if (ok) {
        while (reader.position < text.size() && isJsonSpace(static_cast<unsigned char>(text[reader.position])))
            ++reader.position;
        if (reader.position < text.size())
            ok = jsonFail(error, "unexpected trailing characters");
    }
    if (!ok && stoppedAt)
        *stoppedAt = std::min(reader.position, text.size());
    return ok;
}

bool parseJsonFileText(const std::string& text, const std::string& name, JsonValue& value, std::string& problem)
{
    std::string error;
    std::size_t at = 0;
    if (parseJsonDocument(text, value, error, &at))
        return true;
    problem = name + ": " + error + " at byte " + std::to_string(at) + " of " + std::to_string(text.size());
    return false;
}

const JsonValue* findJsonMember(const JsonValue& value, const std::string& key)
{
    if (value.kind != JsonKind::Object)
        return nullptr;
    for (const JsonMember& member : value.members)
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
    out.reserve(value.items.size());
    for (const JsonValue& item : value.items) {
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
    return readArray(value, out, JsonKind::String, [](const JsonValue& item) { return item.text; });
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

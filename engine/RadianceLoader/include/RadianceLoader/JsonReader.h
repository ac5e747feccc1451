// The plug-in's own JSON reader: text held in memory → a compact tree of plain values. Byte-oriented (no
// UTF-8 check; bytes ≥ 0x80 pass through), lenient where the C library is (numbers are whatever strtod
// takes in the C locale, whatever the process locale; isspace white space). \u escapes decode to UTF-8
// with surrogate pairs combined; a lone surrogate becomes U+FFFD. Nesting deeper than kMaxJsonDepth fails
// with "nesting too deep". Stateless: any number of parses may run at once.
//
// A parsed document is one array of 16-byte values in document order (a container is followed by its
// items; an object's members are each a key string then the value) and one block of string bytes: a
// tree costs 16 bytes a value and 16 a key, plus its strings, whatever its shape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace radiance {

enum class JsonKind : std::int32_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

struct JsonMember;
class JsonItems;
class JsonMembers;

// One value inside a JsonDocument, valid while the document lives; never made on its own. Only the
// field of its kind is meaningful: number for Number, boolean for Bool, text() for String, items() for
// Array, members() for Object (the others are empty).
struct JsonValue
{
    JsonKind kind = JsonKind::Null;
    std::uint32_t size = 0; // String: bytes; Array, Object: items or members
    union {
        double number = 0.0;
        bool boolean;
        const char* chars;      // String
        std::uint32_t extent;   // Array, Object: values (keys included) this one and its contents take
    };

    std::string_view text() const { return kind == JsonKind::String ? std::string_view(chars, size) : std::string_view(); }
    JsonItems items() const;
    JsonMembers members() const;
    // The value after this one and all it contains: its next sibling inside a container.
    const JsonValue* next() const { return this + (kind == JsonKind::Array || kind == JsonKind::Object ? extent : 1); }
};
static_assert(sizeof(JsonValue) == 16, "a parsed value stays 16 bytes");

struct JsonMember
{
    std::string_view key;
    const JsonValue& value;
};

// The items of an array in document order (none for other kinds).
class JsonItems
{
public:
    class iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = JsonValue;
        using difference_type = std::ptrdiff_t;
        using pointer = const JsonValue*;
        using reference = const JsonValue&;
        explicit iterator(const JsonValue* at) : m_at(at) {}
        const JsonValue& operator*() const { return *m_at; }
        const JsonValue* operator->() const { return m_at; }
        iterator& operator++() { m_at = m_at->next(); return *this; }
        bool operator==(const iterator& o) const { return m_at == o.m_at; }
        bool operator!=(const iterator& o) const { return m_at != o.m_at; }
    private:
        const JsonValue* m_at;
    };
    JsonItems(const JsonValue* first, const JsonValue* end, std::size_t size) : m_first(first), m_end(end), m_size(size) {}
    iterator begin() const { return iterator(m_first); }
    iterator end() const { return iterator(m_end); }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
private:
    const JsonValue* m_first;
    const JsonValue* m_end;
    std::size_t m_size;
};

// The members of an object in document order, duplicates included (none for other kinds).
class JsonMembers
{
public:
    class iterator
    {
    public:
        explicit iterator(const JsonValue* key) : m_key(key) {}
        JsonMember operator*() const { return {m_key->text(), m_key[1]}; }
        iterator& operator++() { m_key = m_key[1].next(); return *this; }
        bool operator!=(const iterator& o) const { return m_key != o.m_key; }
        bool operator==(const iterator& o) const { return m_key == o.m_key; }
    private:
        const JsonValue* m_key;
    };
    JsonMembers(const JsonValue* first, const JsonValue* end, std::size_t size) : m_first(first), m_end(end), m_size(size) {}
    iterator begin() const { return iterator(m_first); }
    iterator end() const { return iterator(m_end); }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
private:
    const JsonValue* m_first;
    const JsonValue* m_end;
    std::size_t m_size;
};

inline JsonItems JsonValue::items() const
{
    if (kind != JsonKind::Array)
        return JsonItems(this, this, 0);
    return JsonItems(this + 1, next(), size);
}

inline JsonMembers JsonValue::members() const
{
    if (kind != JsonKind::Object)
        return JsonMembers(this, this, 0);
    return JsonMembers(this + 1, next(), size);
}

// A parsed document: owns its values and string bytes. Movable (values keep their addresses), not
// copyable. A document that failed to parse, or was never parsed, holds one Null value.
class JsonDocument
{
public:
    JsonDocument();
    JsonDocument(JsonDocument&&) noexcept = default;
    JsonDocument& operator=(JsonDocument&&) noexcept = default;
    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;

    const JsonValue& root() const { return m_values.front(); }
    // Values held, keys included.
    std::size_t valueCount() const { return m_values.size(); }

private:
    friend class JsonParser;
    std::vector<JsonValue> m_values;
    std::unique_ptr<char[]> m_strings;
};

constexpr int kMaxJsonDepth = 512;
// Values (of every kind, nested ones included; keys not counted) one document may hold. A 64 MiB
// document (the size documents are held to) of real tiles holds up to about 13 million; a document past
// the bound is refused with kJsonTooManyValues before any tree is built, which keeps a tree within about
// 550 MB whatever the text is.
constexpr std::size_t kMaxJsonValues = 16000000;
constexpr const char kJsonTooManyValues[] = "document holds more than 16000000 values";

// A whole document: an optional UTF-8 byte order mark, one value, then only white space ("unexpected
// trailing characters"). Every failure returns false and writes one message into error; document then
// holds one Null value. On failure stoppedAt (may be null) gets the byte position the reader stopped at.
// A parse ends early with "parse cancelled" once cancelJsonParses() was called.
bool parseJsonDocument(const std::string& text, JsonDocument& document, std::string& error,
                       std::size_t* stoppedAt = nullptr);
constexpr const char kJsonParseCancelled[] = "parse cancelled";
// Ends the parses running now (any thread) with kJsonParseCancelled; parses begun later run as usual.
// Readers that go on from a parsed document (tile trees, walks over them) take the generation when they
// begin and stop once it has changed.
void cancelJsonParses();
std::uint64_t jsonParseGeneration();
// parseJsonDocument over the text of the file called name, for messages: a failure is told in problem
// as "<name>: <reader message> at byte N of M".
bool parseJsonFileText(const std::string& text, const std::string& name, JsonDocument& document, std::string& problem);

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

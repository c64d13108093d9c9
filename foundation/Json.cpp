#include "foundation/Json.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace kvo::json
{
namespace
{
void appendUtf8 (std::string& out, juce::juce_wchar c)
{
    const auto u = static_cast<uint32_t> (c);
    if (u < 0x80)
    {
        out += static_cast<char> (u);
    }
    else if (u < 0x800)
    {
        out += static_cast<char> (0xC0 | (u >> 6));
        out += static_cast<char> (0x80 | (u & 0x3F));
    }
    else if (u < 0x10000)
    {
        out += static_cast<char> (0xE0 | (u >> 12));
        out += static_cast<char> (0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char> (0x80 | (u & 0x3F));
    }
    else
    {
        out += static_cast<char> (0xF0 | (u >> 18));
        out += static_cast<char> (0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char> (0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char> (0x80 | (u & 0x3F));
    }
}

constexpr juce::juce_wchar replacement = 0xFFFD;

// One character of UTF-8 text at p (before end), moving p past it. What no UTF-8 text can
// hold (a byte that starts no character, a sequence cut short, an overlong form, a surrogate,
// a value past U+10FFFF) gives U+FFFD, one for each such sequence: the writer and the reader
// meet the same characters in the same bytes.
juce::juce_wchar nextCharacter (const juce::uint8*& p, const juce::uint8* end)
{
    const auto lead = *p++;
    if (lead < 0x80)
        return lead;
    int extra = 0;
    juce::uint32 value = 0, smallest = 0;
    if (lead >= 0xC0 && lead < 0xE0)
        extra = 1, value = lead & 0x1Fu, smallest = 0x80;
    else if (lead >= 0xE0 && lead < 0xF0)
        extra = 2, value = lead & 0x0Fu, smallest = 0x800;
    else if (lead >= 0xF0 && lead < 0xF8)
        extra = 3, value = lead & 0x07u, smallest = 0x10000;
    else
        return replacement; // a continuation byte without its lead, or no lead at all
    for (; extra > 0; --extra)
    {
        if (p == end || (*p & 0xC0) != 0x80)
            return replacement; // cut short: the byte that broke it starts the next character
        value = (value << 6) | (*p++ & 0x3Fu);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return replacement;
    return (juce::juce_wchar)value;
}

// The four hex digits after "\u" at p as a UTF-16 unit, moving p past them; -1 (p unmoved)
// when there are not four.
int hexUnit (const juce::uint8*& p, const juce::uint8* end)
{
    if (end - p < 4)
        return -1;
    int unit = 0;
    for (int i = 0; i < 4; ++i)
    {
        const int digit = juce::CharacterFunctions::getHexDigitValue (p[i]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    p += 4;
    return unit;
}

// The text as the writer would spell each string's characters: every character valid UTF-8,
// and inside strings an escaped surrogate pair written as its character, an escaped surrogate
// without its partner as U+FFFD. Strings open with either quote, as in JUCE's reader.
std::string readable (const juce::String& text)
{
    const auto* p = reinterpret_cast<const juce::uint8*> (text.toRawUTF8());
    const auto* const end = p + std::strlen (text.toRawUTF8()); // every byte (JUCE's count ends at a bad one)
    std::string out;
    out.reserve ((size_t)(end - p));
    juce::juce_wchar quote = 0; // the quote that opened the string we are in; 0 outside strings
    while (p < end)
    {
        const auto c = nextCharacter (p, end);
        if (quote == 0 || c == quote)
        {
            quote = quote == 0 && (c == '"' || c == '\'') ? c : 0;
            appendUtf8 (out, c);
            continue;
        }
        if (c != '\\' || p == end)
        {
            appendUtf8 (out, c);
            continue;
        }
        const auto escaped = nextCharacter (p, end);
        const int unit = escaped == 'u' ? hexUnit (p, end) : -1;
        if (unit < 0xD800 || unit > 0xDFFF)
        {
            out += '\\'; // any other escape stays as it was written
            appendUtf8 (out, escaped);
            if (unit >= 0)
                out.append (reinterpret_cast<const char*> (p - 4), 4);
            continue;
        }
        auto next = p;
        if (unit < 0xDC00 && end - next >= 6 && next[0] == '\\' && next[1] == 'u')
        {
            next += 2;
            const int low = hexUnit (next, end);
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                p = next;
                appendUtf8 (out, (juce::juce_wchar) (0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
                continue;
            }
        }
        appendUtf8 (out, replacement);
    }
    return out;
}

void newLine (std::string& out, Layout layout, int depth)
{
    if (layout == Layout::indented)
    {
        out += "\r\n";
        out.append (static_cast<size_t> (depth) * 2, ' ');
    }
}

void write (std::string& out, const juce::var& v, Layout layout, int depth)
{
    if (v.isString())
    {
        appendQuoted (out, v.toString());
    }
    else if (v.isBool())
    {
        out += static_cast<bool> (v) ? "true" : "false";
    }
    else if (v.isInt() || v.isInt64())
    {
        out += std::to_string (static_cast<juce::int64> (v));
    }
    else if (v.isDouble())
    {
        const auto d = static_cast<double> (v);
        if (!std::isfinite (d))
        {
            out += "null"; // NaN and infinities are no JSON
        }
        else
        {
            // The shortest text that reads back as exactly this number (JUCE's own text
            // keeps 15 or 16 digits, and a saved value came back a little different); a
            // whole number keeps its ".0", as the files have always said.
            char text[32];
            const auto written = std::to_chars (text, text + sizeof (text), d);
            const std::string number (text, written.ptr);
            out += number;
            if (number.find_first_of (".e") == std::string::npos)
                out += ".0";
        }
    }
    else if (const auto* array = v.getArray())
    {
        out += '[';
        for (int i = 0; i < array->size(); ++i)
        {
            if (i > 0)
                out += layout == Layout::spacedLine ? ", " : ",";
            newLine (out, layout, depth + 1);
            write (out, array->getReference (i), layout, depth + 1);
        }
        if (!array->isEmpty())
            newLine (out, layout, depth);
        out += ']';
    }
    else if (auto* object = v.getDynamicObject())
    {
        const auto& props = object->getProperties();
        out += '{';
        for (int i = 0; i < props.size(); ++i)
        {
            if (i > 0)
                out += layout == Layout::spacedLine ? ", " : ",";
            newLine (out, layout, depth + 1);
            appendQuoted (out, props.getName (i).toString());
            out += layout == Layout::singleLine ? ":" : ": ";
            write (out, props.getValueAt (i), layout, depth + 1);
        }
        if (!props.isEmpty())
            newLine (out, layout, depth);
        out += '}';
    }
    else
    {
        out += "null";
    }
}
} // namespace

void appendQuoted (std::string& out, const juce::String& text)
{
    static const char* hex = "0123456789abcdef";
    out += '"';
    // Walking characters as the reader does (not bytes) re-encodes the text, so the file is
    // valid UTF-8 even if a string came from a damaged tag, and reads back as it was written.
    const auto* p = reinterpret_cast<const juce::uint8*> (text.toRawUTF8());
    const auto* const end = p + std::strlen (text.toRawUTF8()); // every byte (JUCE's count ends at a bad one)
    while (p < end)
    {
        const auto c = nextCharacter (p, end);
        switch (c)
        {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20)
            {
                out += "\\u00";
                out += hex[(c >> 4) & 0xF];
                out += hex[c & 0xF];
            }
            else
            {
                appendUtf8 (out, c);
            }
            break;
        }
    }
    out += '"';
}

juce::String toString (const juce::var& value, Layout layout)
{
    std::string out;
    write (out, value, layout, 0);
    return juce::String::fromUTF8 (out.data(), static_cast<int> (out.size()));
}

bool parse (const juce::String& text, juce::var& result)
{
    result = juce::var();

    // Damaged UTF-8 and escaped surrogates read as the writer writes them (U+FFFD), so a
    // string read and written again reads back the same, and one bad byte costs no file.
    const auto clean = readable (text);
    const auto source = juce::String::fromUTF8 (clean.data(), (int)std::min<size_t> (clean.size(), INT_MAX));

    // JUCE's reader recurses once per nesting level, adds up an integer's digits in a
    // signed 64-bit value and an exponent's digits in an int, all without an overflow
    // check: each is refused here, before it runs (as is a minus before a non-digit).
    int depth = 0;
    juce::juce_wchar quote = 0; // inside a string opened by this quote
    bool escaped = false;
    enum
    {
        outside,
        integerPart,
        fraction,
        exponentPart
    } number = outside;
    uint64_t integer = 0;
    int exponent = 0;
    constexpr auto maxInteger = (uint64_t)std::numeric_limits<juce::int64>::max();
    constexpr int maxExponent = 999999;
    for (auto p = source.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
            continue;
        }

        const bool digit = c >= '0' && c <= '9';
        if (number == integerPart && digit)
        {
            const auto d = (uint64_t)(c - '0');
            if (integer > (maxInteger - d) / 10)
                return false;
            integer = integer * 10 + d;
            continue;
        }
        if (number == exponentPart && digit)
        {
            exponent = exponent * 10 + (c - '0');
            if (exponent > maxExponent)
                return false;
            continue;
        }
        if (number != outside && (c == 'e' || c == 'E'))
        {
            number = exponentPart;
            exponent = 0;
            continue;
        }
        if (number != outside && c == '.')
        {
            number = fraction;
            continue;
        }
        if ((number == fraction && digit) || (number == exponentPart && (c == '+' || c == '-')))
            continue;
        number = outside;
        if (c == '-')
        {
            // JUCE's reader takes whatever follows the minus (after white space) as the
            // first digit, so "-[" would start a number worth 43: only a digit may follow.
            auto next = p;
            while (!next.isEmpty() && juce::CharacterFunctions::isWhitespace (*next))
                ++next;
            if (!(*next >= '0' && *next <= '9'))
                return false;
        }
        if (digit || c == '-')
        {
            number = integerPart;
            integer = digit ? (uint64_t)(c - '0') : 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c; // JUCE's reader takes a string in single quotes too
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }

    juce::var parsed;
    if (juce::JSON::parse (source, parsed).failed())
        return false;
    result = parsed;
    return true;
}
} // namespace kvo::json

#include "foundation/Json.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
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
    // Walking code points (not bytes) re-encodes the text, so the file is valid UTF-8 even
    // if a string came from a damaged tag.
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        auto c = p.getAndAdvance();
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
                if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
                    c = 0xFFFD; // not encodable in UTF-8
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

    // Text built from unchecked bytes may hold malformed UTF-8, which JUCE's reader and the
    // walk below could step through differently (a bad lead byte swallowing a quote).
    if (!juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int)std::min<size_t> (text.getNumBytesAsUTF8(), INT_MAX)))
        return false;

    // JUCE's reader recurses once per nesting level, adds up an integer's digits in a
    // signed 64-bit value and an exponent's digits in an int, all without an overflow
    // check: each is refused here, before it runs (as is a minus before a non-digit).
    int depth = 0;
    bool inString = false, escaped = false;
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
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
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
        else if (c == '"')
        {
            inString = true;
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
    if (juce::JSON::parse (text, parsed).failed())
        return false;
    result = parsed;
    return true;
}
} // namespace kvo::json

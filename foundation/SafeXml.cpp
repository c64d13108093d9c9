#include "foundation/SafeXml.h"

#include "platform/SafeFile.h"

#include <cstdint>
#include <cstring>

namespace kvo::xml
{
namespace
{
bool startsWithNoCase (const char* p, const char* end, const char* word)
{
    for (; *word != 0; ++p, ++word)
        if (p >= end || juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) *p)
                            != (juce::juce_wchar) (unsigned char) *word)
            return false;
    return true;
}

const char* findText (const char* from, const char* end, const char* what)
{
    const auto len = std::strlen (what);
    for (auto* p = from; p + len <= end; ++p)
        if (std::memcmp (p, what, len) == 0)
            return p;
    return nullptr;
}

// The end of a tag ('>') outside quoted attribute values, or null.
const char* tagEnd (const char* p, const char* end)
{
    char quote = 0;
    for (; p < end; ++p)
    {
        if (quote != 0)
        {
            if (*p == quote)
                quote = 0;
        }
        else if (*p == '"' || *p == '\'')
            quote = *p;
        else if (*p == '>')
            return p;
    }
    return nullptr;
}

// Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF). JUCE's
// reader trusts a lead byte's length: a lead byte near the end of malformed text makes
// it step over the terminating zero and read past the string.
bool isUtf8 (const unsigned char* p, const unsigned char* end)
{
    while (p < end)
    {
        const unsigned c = *p++;
        if (c < 0x80)
            continue;
        int extra = 0;
        unsigned low = 0x80, high = 0xBF; // allowed range of the first continuation byte
        if (c >= 0xC2 && c <= 0xDF)
            extra = 1;
        else if (c >= 0xE0 && c <= 0xEF)
        {
            extra = 2;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            extra = 3;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        }
        else
            return false;
        if (end - p < extra || *p < low || *p > high)
            return false;
        for (int i = 1; i < extra; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += extra;
    }
    return true;
}

// Every '&' starts one of the five predefined entities or a complete character reference
// to a code point in 1..U+10FFFF. JUCE's parser reads an unknown entity's name back in as
// markup, steps over the character after an unterminated hexadecimal reference (past
// the end of the text when it is the last) and writes larger code points as malformed
// UTF-8.
bool referencesValid (const char* p, const char* end)
{
    while ((p = findText (p, end, "&")) != nullptr)
    {
        ++p;
        if (p >= end || *p != '#')
        {
            bool known = false;
            for (auto* name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
                known = known || startsWithNoCase (p, end, name);
            if (! known)
                return false;
            continue;
        }
        ++p;
        const bool hex = p < end && (*p == 'x' || *p == 'X');
        if (hex)
            ++p;
        uint32_t code = 0;
        int digits = 0;
        for (; p < end && *p != ';'; ++p, ++digits)
        {
            const int v = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *p)
                              : (*p >= '0' && *p <= '9' ? *p - '0' : -1);
            if (v < 0 || digits >= 8)
                return false;
            code = code * (hex ? 16u : 10u) + (uint32_t) v;
        }
        if (p >= end || digits == 0 || code == 0 || code > 0x10FFFF)
            return false;
    }
    return true;
}
} // namespace

bool isUtf8 (const char* text, size_t n)
{
    const auto* p = reinterpret_cast<const unsigned char*> (text);
    return p != nullptr && isUtf8 (p, p + n);
}

juce::String screen (const juce::String& text, const Limits& limits)
{
    const auto* begin = text.toRawUTF8();
    const auto size = std::strlen (begin);
    if (size > limits.maxBytes)
        return "document too large";
    if (! isUtf8 (reinterpret_cast<const unsigned char*> (begin), reinterpret_cast<const unsigned char*> (begin) + size))
        return "not UTF-8 text";
    if (! referencesValid (begin, begin + size))
        return "bad entity or character reference";

    const char* end = begin + size;
    int depth = 0;
    bool sawRoot = false;
    for (const char* p = begin; p < end; ++p)
    {
        if (*p != '<')
            continue;

        if (startsWithNoCase (p, end, "<!--"))
        {
            auto* close = findText (p + 4, end, "-->");
            if (close == nullptr)
                return "unterminated comment";
            p = close + 2;
        }
        else if (startsWithNoCase (p, end, "<![cdata["))
        {
            auto* close = findText (p + 9, end, "]]>");
            if (close == nullptr)
                return "unterminated CDATA section";
            p = close + 2;
        }
        else if (startsWithNoCase (p, end, "<?"))
        {
            // JUCE's parser loops forever on text that follows one inside an element.
            if (depth > 0)
                return "processing instruction inside an element";
            auto* close = findText (p + 2, end, "?>");
            if (close == nullptr)
                return "unterminated processing instruction";
            p = close + 1;
        }
        else if (startsWithNoCase (p, end, "<!doctype"))
        {
            // An external identifier alone is harmless (nothing is fetched when parsing
            // from a String); an internal subset is where entities are declared.
            auto* close = tagEnd (p + 9, end);
            if (close == nullptr)
                return "unterminated DOCTYPE";
            for (auto* q = p + 9; q < close; ++q)
                if (*q == '[' || *q == '<')
                    return "DOCTYPE with an internal subset";
            p = close;
        }
        else if (startsWithNoCase (p, end, "<!"))
        {
            return startsWithNoCase (p, end, "<!entity") ? "entity declaration" : "markup declaration";
        }
        else if (startsWithNoCase (p, end, "</"))
        {
            auto* close = tagEnd (p + 2, end);
            if (close == nullptr)
                return "unterminated end tag";
            --depth;
            p = close;
        }
        else
        {
            auto* close = tagEnd (p + 1, end);
            if (close == nullptr)
                return "unterminated tag";
            if (depth + 1 > limits.maxDepth)
                return "nesting too deep";
            if (close[-1] != '/')
                ++depth;
            sawRoot = true;
            p = close;
        }
    }
    if (! sawRoot)
        return "no element";
    // Also where a malformed tag hides one from the walk above (even inside comments and
    // CDATA, where no export of ours puts one): JUCE's parser must never meet one after
    // the root element has started.
    for (const char* p = begin; (p = findText (p, end, "<")) != nullptr; ++p)
        if (p + 1 < end && p[1] != '?' && p[1] != '!')
            return findText (p, end, "<?") != nullptr ? juce::String ("processing instruction inside an element")
                                                      : juce::String();
    return {};
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& text, const Limits& limits)
{
    if (screen (text, limits).isNotEmpty())
        return nullptr;
    juce::XmlDocument doc (text);
    return doc.getDocumentElement();
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, const Limits& limits,
                                             const std::function<bool()>& shouldStop)
{
    // Only a regular file is read, opened without blocking: a named pipe in its place
    // would otherwise wait for a writer for ever.
    juce::MemoryBlock data;
    if (kvo::safefile::readBytes (file, limits.maxBytes, data, shouldStop) != kvo::safefile::ReadStatus::ok)
        return nullptr;
    if (shouldStop && shouldStop())
        return nullptr;
    // Honours a UTF-8 or UTF-16 byte-order mark; anything else is read as UTF-8.
    return parse (juce::String::createStringFromData (data.getData(), (int) data.getSize()), limits);
}
} // namespace kvo::xml

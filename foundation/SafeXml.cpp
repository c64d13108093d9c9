#include "foundation/SafeXml.h"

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
} // namespace

juce::String screen (const juce::String& text, const Limits& limits)
{
    const auto* begin = text.toRawUTF8();
    const auto size = std::strlen (begin);
    if (size > limits.maxBytes)
        return "document too large";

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
    return sawRoot ? juce::String() : juce::String ("no element");
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& text, const Limits& limits)
{
    if (screen (text, limits).isNotEmpty())
        return nullptr;
    juce::XmlDocument doc (text);
    return doc.getDocumentElement();
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, const Limits& limits)
{
    if (! file.existsAsFile())
        return nullptr;
    const auto size = file.getSize();
    if (size < 0 || (juce::uint64) size > (juce::uint64) limits.maxBytes)
        return nullptr;

    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.getSize() > limits.maxBytes)
        return nullptr;
    // Honours a UTF-8 or UTF-16 byte-order mark; anything else is read as UTF-8.
    return parse (juce::String::createStringFromData (data.getData(), (int) data.getSize()), limits);
}
} // namespace kvo::xml

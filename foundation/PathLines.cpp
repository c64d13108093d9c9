#include "foundation/PathLines.h"

namespace kvo::pathlines
{
namespace
{
const juce::String escapedPrefix ("file://");

bool readsBackWhole (const juce::String& path)
{
    if (path.startsWith (escapedPrefix) || path.trim() != path)
        return false;
    for (auto p = path.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;
    return true;
}
} // namespace

juce::String toLine (const juce::String& path)
{
    if (readsBackWhole (path))
        return path;
    // Every byte that is not plain printable ASCII is escaped, so the line holds no white
    // space at all and survives trimming and splitting whatever the path was.
    static const char* hex = "0123456789ABCDEF";
    juce::String line (escapedPrefix);
    for (const char* c = path.toRawUTF8(); *c != 0; ++c)
    {
        const auto b = (unsigned char) *c;
        if (b <= 0x20 || b >= 0x7f || b == '%')
        {
            const char escaped[] = { '%', hex[b >> 4], hex[b & 15], 0 };
            line += escaped;
        }
        else
        {
            line += juce::String::charToString ((juce::juce_wchar) b);
        }
    }
    return line;
}

juce::String fromLine (const juce::String& line)
{
    if (! line.startsWith (escapedPrefix))
        return line;
    const auto rest = line.substring (escapedPrefix.length()).toStdString();
    auto hexAt = [&rest] (size_t at) {
        return juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) rest[at]);
    };
    std::string bytes;
    for (size_t i = 0; i < rest.size(); ++i)
    {
        const int hi = rest[i] == '%' && i + 2 < rest.size() ? hexAt (i + 1) : -1;
        const int lo = hi >= 0 ? hexAt (i + 2) : -1;
        if (hi >= 0 && lo >= 0)
        {
            bytes += (char) (hi * 16 + lo);
            i += 2;
        }
        else
        {
            bytes += rest[i];
        }
    }
    // Only what this writer makes (or a person wrote the same way) is turned back; a line
    // whose escapes give no valid text stays as it is.
    if (bytes.empty() || bytes.find ('\0') != std::string::npos
        || ! juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()))
        return line;
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}
} // namespace kvo::pathlines

// Track information for the history files: the history folder, quoting, and the texts
// of one path as the library knows it.

#include "library/Library.h"

#include "platform/Paths.h"
#include "tracks/Keys.h"

juce::File Library::historyDir() { return kvo::paths::musicFolder().getChildFile ("Historial"); }

juce::String Library::csvField (juce::String text) { return "\"" + text.replace ("\"", "\"\"") + "\""; }

juce::String Library::infoLine (const juce::String& path, juce::String& artist, juce::String& title,
                                juce::String& bpm, juce::String& key)
{
    const auto it = itemIndex.find (path);
    if (it != itemIndex.end() && it->second >= 0 && it->second < (int) items.size())
    {
        const auto& item = items[(size_t) it->second];
        artist = item.artist;
        title = item.title;
        bpm = item.bpm > 0.0 ? juce::String (item.bpm, 1) : juce::String();
        key = item.key < 0 ? juce::String() : juce::String (kvo::camelot (item.key));
    }
    else
    {
        title = juce::File (path).getFileNameWithoutExtension();
    }
    return artist.isEmpty() ? title : artist + " - " + title;
}

#pragma once

#include "library/Library.h"

namespace kvo::test
{
/** A library item for the given path, with the given title and optional fields. */
inline Library::Item item (const juce::String& path, const juce::String& title, double bpm = 0.0, int key = -1,
                           const juce::String& artist = {})
{
    Library::Item it;
    it.file = juce::File (path);
    it.path = path;
    it.title = title;
    it.artist = artist;
    it.bpm = bpm;
    it.key = key;
    return it;
}
} // namespace kvo::test

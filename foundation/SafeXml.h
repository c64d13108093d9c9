#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** The project's one XML loader for outside documents (settings file, rekordbox and
    Apple Music exports). JUCE's XmlDocument expands entities recursively and reads
    SYSTEM entities from disk, and its parser recurses once per nesting level, so every
    document is screened here first and then parsed from a String, never from a File. */
namespace kvo::xml
{
/** Limits applied before a document reaches the parser. */
struct Limits
{
    size_t maxBytes = 256 * 1024 * 1024; ///< larger files are refused unread
    int maxDepth = 256;                  ///< deeper element nesting is refused
};

/** True when the n bytes are strict UTF-8 (no overlong forms, surrogates or code points
    past U+10FFFF): JUCE's reader runs past the end of malformed text. */
bool isUtf8 (const char* text, size_t n);

/** Why a document was refused (empty when it was accepted). */
juce::String screen (const juce::String& text, const Limits& limits = {});

/** Parses a document held in memory; null when it is refused or malformed. */
std::unique_ptr<juce::XmlElement> parse (const juce::String& text, const Limits& limits = {});

/** Reads and parses a file; null when the file is missing, no regular file (a named pipe
    is never waited on), larger than the limit, refused or malformed. The file's size is
    checked before anything is read. shouldStop, when given, is asked between the steps of
    the read and before the parse; a stop gives null. */
std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, const Limits& limits = {},
                                             const std::function<bool()>& shouldStop = {});
} // namespace kvo::xml

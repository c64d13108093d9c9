#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

/*  Bringing the DJ's logo image into the data folder's "Logo" folder without ever losing
    the current one: the chosen file is copied under a temporary name inside "Logo" and
    decoded there; only a copy that decodes replaces what the folder held, and only then
    does the caller point the preferences at it. A file chosen from inside "Logo" (the
    current logo itself) is therefore still there when it is copied. */
namespace kvo::logoimport
{
/** The outcome of one import. */
struct Result
{
    bool ok = false;  ///< the new logo is in place
    juce::File logo;  ///< its file ("mylogo_" + milliseconds + the lower-cased extension)
    juce::Image image; ///< its picture, as theme::customLogo() gives it
};

/** The largest file offered to the logo decoder; anything bigger is refused before a copy. */
inline constexpr juce::int64 maxBytes = 64 * 1024 * 1024;

/** Imports src into dir as "mylogo_" + ms + extension. Any thread. On failure the folder
    keeps what it held and no temporary copy stays. Entries of dir other than the new file
    are removed afterwards; a symbolic link is removed itself, never what it points to. */
Result importInto (const juce::File& dir, const juce::File& src, juce::int64 ms);

/** Runs importInto for the data folder's "Logo" folder on the logo thread (theme::postLogoJob),
    one import at a time; done runs on the message thread with the result. When the DJ chooses again
    before a waiting import starts, that import is dropped without a call: the last choice
    wins. */
void importAsync (const juce::File& src, std::function<void (const Result&)> done);

/** True while an import is queued or running (tests wait on it). */
bool busy();
} // namespace kvo::logoimport

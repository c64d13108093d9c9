#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kvo
{
namespace serato
{
/** One hot cue as stored in a file's tags. */
struct Cue
{
    int index = 0;      ///< hot-cue slot 0..7
    double pos = 0.0;   ///< seconds
    int colour = 0;     ///< 0xRRGGBB
    std::string name;
};

/** One saved loop as stored in a file's tags (kept with the track, never played). */
struct Loop
{
    int index = 0;
    double start = 0.0; ///< seconds
    double end = 0.0;   ///< seconds
    std::string name;
};

/** The tags read from a file (MP3 ID3 tags; empty for other formats). */
struct FileTags
{
    std::string title, artist, album;
    std::string key;          ///< the key as the tag's text
    double bpm = 0.0;
    std::vector<Cue> cues;
    std::vector<Loop> loops;
    double gridStart = -1.0;  ///< seconds of the grid's anchor beat; -1: no beat grid
    double gridBpm = 0.0;     ///< the grid's tempo
    bool serato = false;      ///< Serato data were found
};
} // namespace serato

/** Three 8-bit levels of one waveform point. */
struct WaveformPoint
{
    uint8_t low = 0, mid = 0, high = 0;
};

/** One decoded piece of audio with its tags, analysis and optional stems.

    Shared through std::shared_ptr and never changed once a deck or a pad holds it:
    an edit copies the track, changes the copy and publishes the copy. Any number of
    threads may read a published track at once. */
struct Track
{
    /** A separated stem as 16-bit samples at the track's rate (v / 32768 as float). */
    struct Stem
    {
        std::vector<int16_t> left, right;
    };

    std::vector<float> left;           ///< left channel at sampleRate
    std::vector<float> right;          ///< right channel; at least as long as left
    double sampleRate = 44100.0;
    std::string title;                 ///< UTF-8
    std::string artist;                ///< UTF-8
    std::string path;                  ///< full path of the decoded file: the track's identity
    serato::FileTags tags;
    bool isVideo = false;
    std::array<Stem, 3> stems;         ///< vocals, bass, drums; empty when not separated
    double bpm = 0.0;                  ///< 0: unknown
    double firstBeat = 0.0;            ///< seconds; beat n lies at firstBeat + n * 60 / bpm
    std::vector<WaveformPoint> waveform;
    double secondsPerPoint = 1.0 / 150.0;
    double length = 0.0;               ///< seconds
    int key = -1;                      ///< 0..11 major C..B, 12..23 minor C..B, -1 unknown
};

/** Index of the stored stems inside Track::stems. */
enum StoredStem
{
    storedVocals = 0,
    storedBass = 1,
    storedDrums = 2
};

/** True when the track's stems can be played: the vocals stem is as long as the
    track, and the bass and drums stems as long as the vocals stem. */
inline bool stemsUsable (const Track& t)
{
    const auto n = t.stems[storedVocals].left.size();
    return n != 0 && n == t.left.size() && t.stems[storedBass].left.size() == n && t.stems[storedDrums].left.size() == n;
}
} // namespace kvo

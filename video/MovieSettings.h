#pragma once

#include <juce_core/juce_core.h>

namespace kvo
{
/** What a movie recording is made of, from the preferences videoRes, videoFps and videoCodec. */
struct MovieSettings
{
    enum class Codec
    {
        h264,
        hevc,
        prores422
    };

    int width = 1280, height = 720; ///< the frame size: 720p, 1080p or 2160p by videoRes clamped to 0-2
    int fps = 30;                   ///< 60 when videoFps is 60, else 30
    Codec codec = Codec::h264;      ///< by videoCodec clamped to 0-2
    bool quickTime = false;         ///< a QuickTime movie (ProRes) instead of MPEG-4
    juce::String extension { ".mp4" };
    juce::int64 videoBitRate = 0;   ///< H.264 and HEVC: trunc(fps x width x height x 0.12); ProRes: 0 (none set)
    int audioBitRate = 256000;      ///< AAC, 2 channels

    /** The settings for the preferences. A codec outside 0-2 is clamped, so that the container,
        the codec and the file's extension always agree. */
    static MovieSettings from (int videoRes, int videoFps, int videoCodec);
};
} // namespace kvo

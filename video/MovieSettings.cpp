/*
 * Turns the three preference indexes into a frame size, frame rate, codec, container and video bit
 * rate, clamping each index so that any input gives a consistent set.
 */
#include "video/MovieSettings.h"

namespace kvo
{
MovieSettings MovieSettings::from (int videoRes, int videoFps, int videoCodec)
{
    static constexpr int sizes[3][2] = { { 1280, 720 }, { 1920, 1080 }, { 3840, 2160 } };
    MovieSettings s;
    const int res = juce::jlimit (0, 2, videoRes);
    s.width = sizes[res][0];
    s.height = sizes[res][1];
    s.fps = videoFps == 60 ? 60 : 30;
    const int codec = juce::jlimit (0, 2, videoCodec);
    s.codec = codec == 0 ? Codec::h264 : codec == 1 ? Codec::hevc : Codec::prores422;
    s.quickTime = s.codec == Codec::prores422;
    s.extension = s.quickTime ? ".mov" : ".mp4";
    // For 1920 × 1080 at 30 fps this gives 30 × 2073600 × 0.12 = 7464960 bit/s, while ProRes gets
    // 0.
    s.videoBitRate = s.quickTime ? 0 : (juce::int64)((double)s.fps * ((double)s.height * (double)s.width) * 0.12);
    return s;
}
} // namespace kvo

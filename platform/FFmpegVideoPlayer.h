#pragma once

#include "platform/Clock.h"
#include "platform/VideoPlayer.h"

#include <juce_core/juce_core.h>

namespace kvo
{
/** The video player on the FFmpeg layer: one thread of its own opens the file (the
    probe may take a while) and decodes ahead of a media clock, handing frames over as
    packed BGRA, scaled to the smallest size that covers the canvas. The clock reads
    anchor media time + (host time - anchor host time) x rate, re-anchored at every rate
    change and seek. Seeks go to the key frame before the target and decode forward to
    the clock's current time, dropping frames behind it before they are converted. Past
    the last frame the picture holds while the clock runs on.

    A file FFmpeg cannot open, without a decodable picture, or with a picture larger than
    8192 pixels on a side makes the player fail (hasFailed). */
/** How a player decodes. */
struct VideoDecodeOptions
{
    int decodeThreads = 2; ///< FFmpeg decoding threads: a few per deck, not every core
    int queuedFrames = 4;  ///< converted frames kept ahead of the clock
};

class FFmpegVideoPlayer : public VideoPlayer
{
public:
    using Options = VideoDecodeOptions;

    /** Starts opening the file on the player's thread; returns at once. */
    explicit FFmpegVideoPlayer (const juce::File& file, std::shared_ptr<const Clock> clock = systemClock(), Options options = {});
    ~FFmpegVideoPlayer() override;

    float rate() const override;
    void setRate (float newRate) override;
    double currentTime() const override;
    void seek (double t, double toleranceBefore, double toleranceAfter) override;
    double itemTimeForHostTime (double hostSeconds) const override;
    bool hasNewFrameForItemTime (double t) const override;
    bool copyFrameForItemTime (double t, const std::function<void (const VideoFrameView&)>& use) override;
    /** Trades storage: the frame's pixels go to `into`, `into`'s storage to the spare frames. */
    bool takeFrameForItemTime (double t, VideoFrameBuffer& into) override;
    void advanceTo (double t) override;
    bool hasAllFramesUpTo (double t) const override;
    void setCanvasSize (int width, int height) override;
    bool hasFailed() const override;
    void close() override;

    /** True once the file is open and the clock runs. */
    bool isReady() const;

    /** Container time of deck second 0 (valid once ready). */
    double timeZero() const;

    /** Player threads of the whole process that have not ended yet. */
    static int runningThreads();
    /** Pictures converted for display by every player of the process so far. */
    static int64_t picturesDecoded();

    struct Shared;

private:
    std::shared_ptr<Shared> shared;

    JUCE_DECLARE_NON_COPYABLE (FFmpegVideoPlayer)
};
} // namespace kvo

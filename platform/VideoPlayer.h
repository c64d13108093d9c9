#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace kvo
{
/** One decoded picture as packed BGRA (alpha 255), valid only during the call that hands it over. */
struct VideoFrameView
{
    const uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    int stride = 0; ///< bytes from one row to the next
    double time = std::numeric_limits<double>::quiet_NaN(); ///< the picture's time in deck seconds; NaN unknown
};

/** Storage of one picture as packed BGRA rows, traded between a player and its user. */
struct VideoFrameBuffer
{
    std::vector<uint8_t> pixels; ///< at least stride x height bytes
    int width = 0, height = 0;
    int stride = 0; ///< bytes from one row to the next
    double time = std::numeric_limits<double>::quiet_NaN(); ///< the picture's time in deck seconds; NaN unknown
};

/** A muted video player with its own media clock and frame output: what the video engine
    needs of the platform's media framework. Times are seconds of the deck (second 0 is
    where the file's sound starts); host times are seconds of the player's kvo::Clock.
    Opening and decoding happen off the calling thread; every method here returns at once
    and is called from one thread (the engine's). */
class VideoPlayer
{
public:
    virtual ~VideoPlayer() = default;

    /** The requested rate; 0 is paused. */
    virtual float rate() const = 0;
    /** Re-anchors the clock at the current time with the new rate (kept until ready). */
    virtual void setRate (float newRate) = 0;

    /** The playhead: NaN until the file is ready; while a seek runs, its target advancing with the clock. */
    virtual double currentTime() const = 0;

    /** Moves the playhead to t; the frame shown may lie within [t - before, t + after]. */
    virtual void seek (double t, double toleranceBefore, double toleranceAfter) = 0;

    /** The item time that should be on screen at a host time (NaN until ready). */
    virtual double itemTimeForHostTime (double hostSeconds) const = 0;

    /** True when a frame not yet handed over is due at item time t. */
    virtual bool hasNewFrameForItemTime (double t) const = 0;

    /** Hands the newest frame due at t (pts <= t, or the frame a seek landed on) to use,
        under the player's lock, and marks it handed over; false when there is none. */
    virtual bool copyFrameForItemTime (double t, const std::function<void (const VideoFrameView&)>& use) = 0;
    /** The same frame as copyFrameForItemTime picks, given into `into`. A player may trade
        storage instead of copying rows: what `into` held is then the player's, to decode
        the next pictures into. False when there is none (then `into` is untouched); a
        frame that is no picture leaves `into` with no width. */
    virtual bool takeFrameForItemTime (double t, VideoFrameBuffer& into)
    {
        return copyFrameForItemTime (t,
                                     [&into] (const VideoFrameView& f)
                                     {
                                         if (f.pixels == nullptr || f.width <= 0 || f.height <= 0 || f.stride < f.width * 4)
                                         {
                                             into.width = into.height = 0; // no picture
                                             return;
                                         }
                                         into.width = f.width;
                                         into.height = f.height;
                                         into.time = f.time;
                                         into.stride = f.width * 4;
                                         into.pixels.resize ((size_t)into.stride * (size_t)f.height);
                                         for (int y = 0; y < f.height; ++y)
                                             std::memcpy (into.pixels.data() + (size_t)y * (size_t)into.stride,
                                                          f.pixels + (size_t)y * (size_t)f.stride, (size_t)into.stride);
                                     });
    }

    /** Moves a paused player's playhead forward to t without a seek: the frames decoded
        ahead of the old playhead become due up to t and decoding goes on from where it is
        (a reader that steps through the video by positions it learns one at a time). A
        player that cannot do better seeks exactly. */
    virtual void advanceTo (double t) { seek (t, 0.0, 0.0); }

    /** True when no frame due at t is still to come: a later frame is decoded already, or
        the video has ended. The newest frame due at t is then the one that shows t. */
    virtual bool hasAllFramesUpTo (double t) const
    {
        (void)t;
        return true;
    }

    /** The canvas the frames are drawn on: frames are delivered at the smallest size that
        still covers it (aspect kept, enlarged or shrunk), so that the canvas shows them at
        zoom 1; no side grows past twice the canvas's. */
    virtual void setCanvasSize (int width, int height) = 0;

    /** True once the file proved unreadable (then the player never becomes ready). */
    virtual bool hasFailed() const = 0;

    /** Stops the player and its thread; returns promptly, also in the middle of an open. */
    virtual void close() = 0;
};
} // namespace kvo

#pragma once

/*  Video playback in step with decks A and B, mixed into one output image every 33 ms,
    and the movie recording. The engine lives on the message thread: players decode on
    threads of their own and hand their frames over under their own lock; the deck values
    and the crossfader are atomics read here. A movie's pictures are composed apart, on the
    recorder's thread and clock, from players of the recorder's own (VideoRecorder.h): the
    tick only tells the recorder what the output is made of. */

#include "engine/DJEngine.h"
#include "foundation/PaintKey.h"
#include "platform/Clock.h"
#include "platform/JobThread.h"
#include "platform/VideoPlayer.h"
#include "video/Compositor.h"
#include "video/MovieSettings.h"
#include "video/VideoRecorder.h"
#include "video/Visuals.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kvo
{
/** The video player of one deck, with the time of its last seek. */
struct VideoDecoder
{
    VideoDecoder() = default;
    /** Pauses and releases the player. */
    ~VideoDecoder();

    /** Pauses and releases the player (the decoder is empty afterwards). */
    void release();

    /** Player, item and frame output in one object; null when the deck has no player. */
    std::unique_ptr<VideoPlayer> player;
    /** Host seconds of the last seek sent to the player. */
    double lastSeek = 0.0;

    JUCE_DECLARE_NON_COPYABLE (VideoDecoder)
};
} // namespace kvo

/** Shows the videos of decks A and B, mixed by the crossfader or a timed transition,
    and records the mix as a movie. */
class VideoEngine : public juce::ChangeBroadcaster, public juce::Timer
{
public:
    /** Opens a player for a file; null when none can be made. */
    using PlayerFactory = std::function<std::unique_ptr<kvo::VideoPlayer> (const juce::String& path)>;

    /** FFmpeg players on the system clock; starts the 33 ms timer. */
    explicit VideoEngine (DJEngine& engine);
    /** The same with given players, clock and movie writers (tests step time by hand: the
        tick composes the movie's slots unless the recorder is given a thread of its own). */
    VideoEngine (DJEngine& engine, PlayerFactory openPlayer, std::shared_ptr<const kvo::Clock> clock,
                 kvo::VideoRecorder::WriterFactory makeWriter = kvo::makeFFmpegMovieWriter,
                 kvo::VideoRecorder::Threading threading = kvo::VideoRecorder::Threading::caller);
    /** Stops a movie that still runs and waits until every movie is complete on disk. */
    ~VideoEngine() override;

    /** The tick: players in step with the decks, frames fetched, mix, canvas rendered, and
        while a movie runs what it is composed from handed to the recorder. The canvas is
        composed again only when something it shows changed, and not on a tick that follows
        too soon after one whose work outran the period. */
    void timerCallback() override;

    /** The canvas size: the size the picture is shown at (never larger than 1280 x 720),
        else 1280 x 720. A movie does not change it: the recorder composes the movie at its
        own size. */
    juce::Point<int> canvasSize() const;

    /** Logo visuals over an area, pulsing on the beat of the deck that is heard (Visuals.h). */
    void drawVisuals (juce::Graphics& g, juce::Rectangle<float> area, double seconds);
    /** Draws img scaled to cover area (cropped, never letterboxed), centred, at alpha. */
    static void drawCover (juce::Graphics& g, const juce::Image& img, juce::Rectangle<float> area, float alpha);
    /** Paints `output` from the frames, the mix and the transition style. */
    void renderCanvas (double seconds);

    /** Starts a movie of the output and the master into `file`: a running one is stopped
        first, the folder made, the writer opened, the capture armed. False on any failure
        (capture stays off). */
    bool startRecording (const juce::File& file, const kvo::MovieSettings& settings);
    /** When a movie runs: `recording` off, capture off; the recorder fills the last slots and
        finishes the movie in the background, then `told` gets on this thread what the DJ
        must learn (lost sound, skipped pictures). Never waits. */
    void stopRecording (kvo::VideoRecorder::Told told = {});
    /** Returns once every player let go has stopped (tests; the destructor waits too). */
    void waitForReleasedPlayers();

    int mode = 0;                 ///< 0 video, 1 visuals, 2 off (never stored)
    bool enabled = true;          ///< a screen shows the output (set by the main timer)
    DJEngine& engine;             ///< decks, crossfader, capture ring
    kvo::VideoDecoder decoders[2]; ///< the players of decks A and B
    kvo::VideoRecorder recorder;  ///< the movie being written
    juce::String paths[2];        ///< file of the video bound to each player; empty = no video
    juce::Image frames[2];        ///< last frame of each deck (ARGB; scaled to cover the canvas)
    juce::Image output;           ///< the output canvas the screens read
    kvo::Compositor compositor;   ///< paints `output` (the recorder has one of its own)
    juce::Image& visualsCanvas { compositor.visualsCanvas }; ///< 640 x 360 (the canvas's size when smaller), for the side of a transition that has no video
    float mix = 0.5f;             ///< between A (0) and B (1)
    float transitionFrom = 0.0f;  ///< mix at the start of a timed transition
    float transitionTo = 1.0f;    ///< mix at its end
    float xfaderAtTrigger = 0.0f; ///< crossfader when the transition was triggered
    double transitionStartMs = 0; ///< start on the engine's millisecond counter
    double transitionDurMs = 1000;
    double sampleRate = 48000;    ///< sample rate of the running movie recording
    bool transitionRunning = false;
    bool holdAfterTransition = false; ///< the crossfader is ignored until it moves
    bool recording = false;       ///< a movie recording runs
    int recWidth = 1920, recHeight = 1080;
    int recFps = 30;
    int64_t nextFrame = 0;        ///< the recorder's next slot, as the last tick saw it
    /** The size in pixels of the largest screen's picture, set by the main timer; 0 x 0
        (nothing known) composes at the full 1280 x 720. */
    juce::Point<int> shownSize;
    int droppedTicks = 0;         ///< ticks whose composing was dropped after an overrun
    static constexpr int periodMs = 33; ///< the tick

    /** The engine's millisecond counter (the players' host clock, in ms). */
    double nowMs() const { return clock->nowMs(); }

private:
    void bindDeck (int deck);
    void followDeck (int deck, double hostSeconds);
    bool fetchFrame (int deck, double hostSeconds);
    void updateMix (double now);
    kvo::PaintKey pictureKey (double seconds) const;
    void paintVisuals (kvo::visuals::Painter& painter, juce::Graphics& g, juce::Rectangle<float> area, double seconds);
    /** While a movie runs: what the output is made of now, for the slots to come. */
    void publishScene (double now);
    /** Stops and releases the player (and the last frame it handed over) on the closer's thread. */
    void retirePlayer (kvo::VideoDecoder& decoder, juce::Image lastFrame = {});

    PlayerFactory openPlayer;
    kvo::visuals::Painter canvasVisuals, sideVisuals; ///< the visuals over the canvas, over visualsCanvas
    kvo::RepaintGate composed;    ///< what the output last showed
    bool newPicture = false;      ///< a frame came that the output does not show yet
    double lastWorkMs = 0.0;      ///< how long the last composing tick worked
    double lastWorkEnd = 0.0;     ///< when it ended (engine clock)
    /** The visuals prepared for the movie's canvas and its stand-by canvas. */
    std::shared_ptr<const kvo::visuals::Painter> movieVisuals[2];
    std::shared_ptr<const kvo::Clock> clock;
    kvo::JobThread playerCloser { "ZI KARVELO player close" }; ///< stops players let go (up to 200 ms each)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VideoEngine)
};

#pragma once

/*  The render step of the video output: a canvas painted from the two decks' frames, the mix
    and the transition style, with logo visuals where a side has no video. Each thread that
    composes owns a Compositor (its stand-by canvas and scratch are its own); the frames and
    the canvas it is given are only read and written during the call. */

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <utility>
#include <vector>

namespace kvo
{
class Compositor
{
public:
    /** What one picture is composed from. */
    struct Scene
    {
        int mode = 0;                   ///< 0 video, 1 visuals, 2 off
        float mix = 0.5f;               ///< between A (0) and B (1)
        int style = 0;                  ///< transition style 0..7
        bool visualsWhenNoVideo = true; ///< visuals where no video shows
        juce::Image frames[2];          ///< the frames of decks A and B (ARGB); invalid: none yet
        bool video[2] = { false, false }; ///< a video is bound to the deck
    };

    /** Paints logo visuals over an area: the whole canvas (side false) or the stand-by
        canvas of a transition side without video (side true). */
    using Visuals = std::function<void (juce::Graphics& g, juce::Rectangle<float> area, bool side)>;

    /** Paints `output` (an ARGB image) from the scene. */
    void render (juce::Image& output, const Scene& scene, const Visuals& visuals);

    /** Whether the output shows side A and side B at a mix and transition style (a side
        the crossfader hides is neither drawn nor waited for). */
    static std::pair<bool, bool> sidesShown (float mix, int style);
    /** Draws img scaled to cover area (cropped, never letterboxed), centred, at alpha. */
    static void drawCover (juce::Graphics& g, const juce::Image& img, juce::Rectangle<float> area, float alpha);
    /** What drawCover draws, written straight into an ARGB image and only inside clip: a row
        copy at zoom 1, nearest pixels at other zooms when `nearest` allows, blended at alpha.
        Both images must be opaque ARGB. False (nothing drawn) when it does not apply.
        `columns` is scratch kept between calls. */
    static bool composeCover (juce::Image& dest, const juce::Image& img, juce::Rectangle<float> area, float alpha,
                              juce::Rectangle<int> clip, bool nearest, std::vector<int>& columns);

    /** Where the visuals of a transition side without video are drawn on the stand-by
        canvas of a canvas of this size. */
    static juce::Rectangle<float> standbyArea (int canvasWidth, int canvasHeight);

    /** 640 x 360 (the canvas's size when smaller), for the side of a transition that has no video. */
    juce::Image visualsCanvas;

private:
    juce::Image sideImage (int deck, bool hasVideo, const Scene& scene, const Visuals& visuals);
    void cover (juce::Graphics& g, const juce::Image& img, juce::Rectangle<float> area, float alpha,
                juce::Rectangle<int> clip = { 0, 0, 1 << 20, 1 << 20 }, bool nearest = false);
    void drawStyle (juce::Graphics& g, int style, float u, const juce::Image& a, const juce::Image& b);

    juce::Image* output = nullptr; ///< the canvas of the render running
    std::vector<int> coverColumns; ///< composeCover's source column per output column
};
} // namespace kvo

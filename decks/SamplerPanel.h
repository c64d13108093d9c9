#pragma once

#include "engine/DJEngine.h"

#include "foundation/PaintKey.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The strip of eight sample pads, the sampler volume and the microphone controls.
    Writes the engine's pad and microphone atomics; loading a file into a pad, clearing a
    pad's stored file and opening the microphone input are the shell's work, reached
    through hooks. */
class SamplerPanel : public juce::Component,
                     public juce::FileDragAndDropTarget,
                     public juce::DragAndDropTarget,
                     public juce::Timer
{
public:
    /** One pad button. */
    class Pad : public juce::Component
    {
    public:
        /** A pad of the panel at index 0..7. */
        Pad (SamplerPanel& owner, int index);
        ~Pad() override;

        SamplerPanel& owner;     ///< the panel
        const int index;         ///< 0..7
        juce::String name;       ///< file name without extension of the loaded sample, empty when none
        bool wasPlaying = false; ///< playing state seen at the last panel tick

        /** The pad's colour. */
        juce::Colour colour() const;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Pad)
    };

    /** Builds the pads and controls on the engine and starts the 50 ms timer. */
    explicit SamplerPanel (DJEngine& engine);
    ~SamplerPanel() override;

    /** Hook: decode this file into this pad (the shell keeps the pad's volume, clears loop). */
    std::function<void (int, const juce::File&)> onLoadSample;
    /** Hook: switch the microphone input on or off. */
    std::function<void (bool)> onMic;
    /** Hook: the DJ cleared this pad; the shell forgets its file so it stays empty at the next start. */
    std::function<void (int)> onClearSample;

    DJEngine& engine;                                            ///< the engine whose pads and microphone the panel drives
    juce::OwnedArray<Pad> pads;                                  ///< the eight pad buttons
    juce::Slider volSlider;                                      ///< sampler master volume 0..1
    juce::Slider micVolSlider, micHiSlider, micLowSlider;        ///< microphone gain (dB), high and low EQ
    juce::TextButton micButton{ "MIC" };                         ///< microphone on/off
    juce::Rectangle<int> titleArea, volArea, micArea, meterArea; ///< label and meter boxes
    std::unique_ptr<juce::FileChooser> chooser;                  ///< the open pad file chooser

    /** Loads a dropped or chosen file into the pad under a point (panel coordinates). */
    void dropOn (juce::Point<int> point, const juce::File& file);
    /** Loads a file into a pad when it is an existing file and the hook is set. */
    void loadInto (int pad, const juce::File& file);
    /** Opens the asynchronous file chooser for a pad. */
    void choose (int pad);
    /** The right-click menu of a pad as it would show now. */
    juce::PopupMenu padMenu (int pad) const;
    /** Carries out a result of the pad menu (0 = dismissed). */
    void padMenuResult (int pad, int result);

    void paint (juce::Graphics&) override;
    void resized() override;
    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray&, int x, int y) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    void timerCallback() override;

private:
    void rotary (juce::Slider&, double minimum, double maximum, std::function<void (double)> callback);

    kvo::RepaintGate meterShown; ///< what the microphone meter was last asked to show

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplerPanel)
};

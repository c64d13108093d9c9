/*
 * Shows eight sampler pads, a sampler volume slider and a microphone section with gain, high and
 * low knobs and a level meter. Each control writes to engine atomics. Clicking a loaded pad
 * triggers it and clicking an empty pad opens a file chooser; a right or Ctrl click opens the pad
 * menu, whose result goes to padMenuResult. Files from the chooser, from an OS drag or from an
 * internal "file:" drag all end in loadInto, which hands them to onLoadSample. A 50 ms timer
 * repaints playing pads, follows the engine's mic gain and repaints the meter only when its lit
 * height changes.
 */
#include "decks/SamplerPanel.h"

#include "decks/DeckMath.h"
#include "foundation/LookAndFeel.h"
#include "foundation/Texts.h"
#include "foundation/Theme.h"
#include "platform/Paths.h"

#include <cmath>

namespace
{
// One colour per pad, picked by index & 7.
const juce::uint32 padColours[8] = { 0xffff3b6b, 0xffff8a3d, 0xffffd23d, 0xff6fe06a,
                                     0xff3dd6e0, 0xff3d8bff, 0xff9a6eff, 0xffff5cd6 };

bool hasSample (const kvo::Sampler::Pad& pad)
{
    // A pad counts as loaded when its shared sample pointer, read atomically, is non-null.
    return std::atomic_load (&pad.sample) != nullptr;
}

} // namespace

//==============================================================================
SamplerPanel::Pad::Pad (SamplerPanel& o, int i) : owner (o), index (i) {}

SamplerPanel::Pad::~Pad() = default;

juce::Colour SamplerPanel::Pad::colour() const
{
    return juce::Colour (padColours[index & 7]);
}

void SamplerPanel::Pad::mouseDown (const juce::MouseEvent& e)
{
    // On Linux the popup-menu modifier is the right button only: Ctrl is tested apart.
    if (e.mods.isPopupMenu() || e.mods.isRightButtonDown() || e.mods.isCtrlDown())
    {
        juce::Component::SafePointer<SamplerPanel> safe (&owner);
        // The index is copied so the callback does not touch this Pad object.
        const int pad = index;
        // The menu runs asynchronously. The SafePointer makes the callback do nothing if the panel
        // is gone, and result 0 means the menu was dismissed.
        owner.padMenu (pad).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                           [safe, pad] (int result)
                                           {
                                               if (safe != nullptr && result != 0)
                                                   safe->padMenuResult (pad, result);
                                           });
        return;
    }
    // A loaded pad only raises the trigger flag for the engine to act on; an empty pad asks for a
    // file instead.
    auto& enginePad = owner.engine.sampler.pads[(size_t)index];
    if (hasSample (enginePad))
        enginePad.trigger.store (true);
    else
        owner.choose (index);
}

void SamplerPanel::Pad::paint (juce::Graphics& g)
{
    const auto& p = owner.engine.sampler.pads[(size_t)index];
    const float w = (float)getWidth(), h = (float)getHeight();
    const auto c = colour();
    const bool loaded = hasSample (p);
    const bool playing = p.playing.load();

    // Three fills: strong while playing, light when loaded, dark when empty.
    if (playing)
        g.setColour (c.withAlpha ((juce::uint8)0x8c));
    else if (loaded)
        g.setColour (c.withAlpha ((juce::uint8)0x2e));
    else
        g.setColour (theme::brighten (juce::Colour (0xff12142c), theme::brightnessLevel()));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    if (playing)
    {
        g.setColour (c);
        // Playback progress as a bar along the bottom edge.
        const auto progress = (float)juce::jlimit (0.0, 1.0, p.progress.load());
        g.fillRoundedRectangle (0.0f, h - 4.0f, progress * w, 4.0f, 2.0f);
    }

    g.setColour (loaded ? c : theme::line);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 6.0f, 1.5f);

    // Pads are numbered from 1.
    juce::String top (index + 1);
    if (p.loop.load())
        top << "  LOOP";
    g.setColour (theme::text);
    g.setFont (theme::font (11.0f, true));
    g.drawText (top, juce::Rectangle<int> (6, 3, juce::jmax (getWidth() - 12, 0), juce::jmax (getHeight() - 6, 0)),
                juce::Justification::topLeft, true);

    g.setFont (theme::font (11.0f, false));
    g.setColour (loaded ? theme::text : theme::dim);
    // The file name, on up to two lines; an empty pad shows a plus sign.
    g.drawFittedText (loaded ? name : juce::String ("+"),
                      juce::Rectangle<int> (6, 15, juce::jmax (getWidth() - 12, 0), juce::jmax (getHeight() - 18, 0)),
                      juce::Justification::centred, 2);
}

//==============================================================================
SamplerPanel::SamplerPanel (DJEngine& e) : engine (e)
{
    for (int i = 0; i < 8; ++i)
        addAndMakeVisible (pads.add (new Pad (*this, i)));

    volSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    volSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    volSlider.setColour (juce::Slider::trackColourId, theme::orange);
    volSlider.setRange (0.0, 1.0, 0.0);
    volSlider.setValue (0.8, juce::dontSendNotification);
    volSlider.onValueChange = [this] { engine.samplerVolume.store ((float)volSlider.getValue()); };
    addAndMakeVisible (volSlider);

    micButton.setClickingTogglesState (true);
    micButton.setColour (juce::TextButton::buttonOnColourId, theme::red);
    micButton.onClick = [this]
    {
        const bool on = micButton.getToggleState();
        engine.micOn.store (on);
        if (onMic != nullptr)
            onMic (on);
    };
    addAndMakeVisible (micButton);

    // Gain in dB from −40 to 12; high and low from −1 to 1; all start at 0.
    rotary (micVolSlider, -40.0, 12.0, [this] (double v) { engine.micGainDb.store ((float)v); });
    rotary (micHiSlider, -1.0, 1.0, [this] (double v) { engine.micHi.store ((float)v); });
    rotary (micLowSlider, -1.0, 1.0, [this] (double v) { engine.micLow.store ((float)v); });

    startTimer (50);
}

SamplerPanel::~SamplerPanel()
{
    stopTimer();
    chooser.reset();
}

void SamplerPanel::rotary (juce::Slider& s, double minimum, double maximum, std::function<void (double)> callback)
{
    s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    s.setColour (juce::Slider::rotarySliderFillColourId, theme::red);
    s.setRange (minimum, maximum, 0.0);
    s.setValue (0.0, juce::dontSendNotification);
    // A double click returns the knob to 0.
    s.setDoubleClickReturnValue (true, 0.0); // Alt-click as well
    // The slider is captured by reference; each slider is a member of this panel.
    s.onValueChange = [&s, cb = std::move (callback)] { cb (s.getValue()); };
    addAndMakeVisible (s);
}

//==============================================================================
void SamplerPanel::loadInto (int pad, const juce::File& file)
{
    // An invalid pad, a missing file or no load handler leaves the pad and its name unchanged.
    if (pad < 0 || pad >= pads.size() || !file.existsAsFile() || onLoadSample == nullptr)
        return;
    pads[pad]->name = file.getFileNameWithoutExtension();
    onLoadSample (pad, file);
    pads[pad]->repaint();
}

void SamplerPanel::dropOn (juce::Point<int> point, const juce::File& file)
{
    // The first pad containing the point takes the file; a drop between pads does nothing.
    for (auto* pad : pads)
    {
        if (pad->getBounds().contains (point))
        {
            loadInto (pad->index, file);
            return;
        }
    }
}

void SamplerPanel::choose (int pad)
{
    // The chooser is kept as a member because it must stay alive while launchAsync runs; a new
    // choice replaces the old one.
    chooser =
        std::make_unique<juce::FileChooser> (tr ("loadSample"), kvo::paths::userMusicFolder(),
                                             "*.wav;*.aif;*.aiff;*.mp3;*.m4a;*.flac;*.ogg");
    juce::Component::SafePointer<SamplerPanel> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe, pad] (const juce::FileChooser& fc)
                          {
                              // Cancelling gives an empty File, which loadInto turns away because
                              // no such file exists.
                              if (safe != nullptr)
                                  safe->loadInto (pad, fc.getResult());
                          });
}

juce::PopupMenu SamplerPanel::padMenu (int pad) const
{
    const auto& p = engine.sampler.pads[(size_t)(pad & 7)];
    juce::PopupMenu menu;
    // Item ids: 1 load, 2 loop, 3 stop, 4 clear, and 100 + percent for volume. padMenuResult
    // decodes the same ids.
    menu.addItem (1, tr ("loadSample"));
    menu.addItem (2, "LOOP", true, p.loop.load());
    // Stop is enabled only while the pad plays.
    menu.addItem (3, "Stop", p.playing.load(), false);
    juce::PopupMenu volume;
    const float percent = p.volume.load() * 100.0f;
    for (int v = 100; v >= 20; v -= 20)
        volume.addItem (100 + v, juce::String (v) + " %", true, std::abs (percent - (float)v) <= 1.0f);
    menu.addSubMenu ("Volumen", volume);
    // Clear is enabled only when a sample is loaded.
    menu.addItem (4, tr ("clearSample"), hasSample (p), false);
    return menu;
}

void SamplerPanel::padMenuResult (int pad, int result)
{
    if (pad < 0 || pad >= pads.size())
        return;
    auto& p = engine.sampler.pads[(size_t)pad];
    switch (result)
    {
    case 1:
        choose (pad);
        break;
    case 2:
        // Flips the loop flag.
        p.loop.store (!p.loop.load());
        break;
    case 3:
        p.stop.store (true);
        break;
    case 4:
        p.stop.store (true);
        // Through the handoff: the audio block that loaded the sample may still read it.
        engine.sampler.setSample (p, nullptr);
        pads[pad]->name = {};
        // The shell keeps the pad's file for the next start; without this the cleared
        // sample would come back then.
        if (onClearSample != nullptr)
            onClearSample (pad);
        break;
    default:
        // Ids below 100 that are not listed are ignored without a repaint. Id 180 stores volume
        // 0.8.
        if (result < 100)
            return;
        p.volume.store ((float)(result - 100) / 100.0f);
        break;
    }
    pads[pad]->repaint();
}

//==============================================================================
bool SamplerPanel::isInterestedInFileDrag (const juce::StringArray&)
{
    // Any file drag is accepted; the path is checked on drop.
    return true;
}

void SamplerPanel::filesDropped (const juce::StringArray& files, int x, int y)
{
    // Only the first dropped file is used.
    if (! files.isEmpty() && kvo::deckmath::loadablePath (files[0]))
        dropOn ({ x, y }, juce::File (files[0]));
}

bool SamplerPanel::isInterestedInDragSource (const SourceDetails& details)
{
    // Internal drags carry their file in a description starting with "file:".
    return details.description.toString().startsWith ("file:");
}

void SamplerPanel::itemDropped (const SourceDetails& details)
{
    const auto file = kvo::deckmath::payloadFile (details.description.toString());
    // An empty File means the payload named no file.
    if (file != juce::File())
        dropOn (details.localPosition, file);
}

//==============================================================================
void SamplerPanel::timerCallback()
{
    for (auto* pad : pads)
    {
        const bool playing = engine.sampler.pads[(size_t)pad->index].playing.load();
        // A pad repaints while it plays and once more after it stops, so its progress bar is
        // cleared.
        if (playing || pad->wasPlaying)
            pad->repaint();
        pad->wasPlaying = playing;
    }
    // The controllers' MIC knob sets the gain on the engine: the panel's knob follows it.
    const double gain = engine.micGainDb.load();
    // The tolerance avoids resetting a knob that already shows the engine's value.
    if (std::abs (micVolSlider.getValue() - gain) > 1e-3)
        micVolSlider.setValue (gain, juce::dontSendNotification);

    // The meter in whole pixels of its height: an idle microphone draws nothing.
    const float m = juce::jlimit (0.0f, 1.0f, engine.micLevel.load() * 1.5f);
    kvo::PaintKey key;
    // meterArea is part of the key, so a new layout repaints the meter too.
    key << juce::roundToInt (m * (float)meterArea.getHeight()) << (m > 0.9f) << meterArea << theme::brightnessLevel();
    if (meterShown.changed (key))
        repaint (meterArea.expanded (2).getIntersection (getLocalBounds()));
}

void SamplerPanel::paint (juce::Graphics& g)
{
    const float W = (float)getWidth(), H = (float)getHeight();
    g.setColour (theme::card);
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 10.0f);
    g.setColour (theme::line);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (W - 1.0f, 0.0f), juce::jmax (H - 1.0f, 0.0f), 10.0f, 1.0f);

    g.setColour (theme::dim);
    g.setFont (theme::font (10.0f, true));
    g.drawText ("SAMPLER", titleArea, juce::Justification::centredLeft, true);
    g.drawText ("VOL", volArea, juce::Justification::centredLeft, true);
    g.drawText ("MIC", micArea, juce::Justification::centredLeft, true);

    g.setFont (theme::font (9.0f, true));
    auto caption = [&g] (const juce::Slider& s, const char* text)
    {
        const auto b = s.getBounds();
        g.drawText (text, juce::Rectangle<int> (b.getX(), b.getBottom() - 2, b.getWidth(), 12), juce::Justification::centred,
                    false);
    };
    caption (micVolSlider, "VOL");
    caption (micHiSlider, "HI");
    caption (micLowSlider, "LOW");

    const auto meter = meterArea.toFloat();
    g.setColour (theme::brighten (juce::Colour (0xff1e2246), theme::brightnessLevel()));
    g.fillRect (meter);
    // Whole pixels, as the timer's repaint key counts them: a fraction of a pixel drawn here
    // would stay lit when the level then falls to nothing, which repaints no more.
    const float m = juce::jlimit (0.0f, 1.0f, engine.micLevel.load() * 1.5f);
    const int lit = juce::roundToInt (m * (float)meterArea.getHeight());
    g.setColour (m > 0.9f ? theme::red : theme::mint);
    g.fillRect (meterArea.withTop (meterArea.getBottom() - lit));
}

void SamplerPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    // 10 px margins at the sides and 6 px at the top and bottom.
    const int cw = juce::jmax (W - 20, 0), ch = juce::jmax (H - 12, 0);
    int left = 10, rest = cw;

    const int titleW = juce::jmin (rest, 62);
    titleArea = { left, 6, titleW, ch };
    left += titleW;
    rest -= titleW;

    // The microphone section takes up to 250 px at the right end; x0 is its left edge.
    const int ms = juce::jmin (rest, 250);
    rest -= ms;
    const int x0 = left + rest; // the microphone section's left edge
    int right = x0;

    // Right to left before the mic section: a 14 px gap, then the volume slider up to 110 px wide.
    const int gap = juce::jmin (rest, 14);
    right -= gap;
    rest -= gap;
    const int vw = juce::jmin (rest, 110);
    right -= vw;
    rest -= vw;
    const int labelH = juce::jmin (ch, 14);
    volArea = { right, 6, vw, labelH };
    // A 24 px slider centred in the space under its label.
    volSlider.setBounds (right, 6 + labelH + (ch - labelH - 24) / 2, vw, 24);

    const int padSpace = juce::jmax (rest - 10, 0);
    // The remaining width is split into eight cells: with rest 410, padSpace is 400, each cell is
    // 50 and each pad is 44 wide.
    const int cell = padSpace / 8;
    for (int i = 0; i < pads.size(); ++i)
        pads[i]->setBounds (left + 3 + i * cell, 8, juce::jmax (cell - 6, 0), juce::jmax (ch - 4, 0));

    // Microphone section: label, MIC button, the three knobs, the meter at the right end.
    micArea = { x0, 6, juce::jmin (ms, 30), ch };
    // The MIC button sits in a slot of up to 56 px after the label. When the section is narrower,
    // the button keeps its 56 px and shifts left by half the shortfall.
    const int slot = juce::jlimit (0, 56, ms - 30);
    micButton.setBounds (x0 + 30 + (slot - 56) / 2, 6 + (ch - 28) / 2, 56, 28);
    const int contentRight = 10 + cw;
    // The meter is at most 8 px wide at the content's right end.
    meterArea = { contentRight - juce::jmin (ms, 8), 10, juce::jmin (ms, 8), juce::jmax (ch - 8, 0) };
    const int start = juce::jmin (x0 + 30 + slot + 8, meterArea.getX());
    const int knobsEnd = juce::jmax (meterArea.getX() - 6, start);
    // The three knobs share the width between the button slot and the meter equally.
    const int k = (knobsEnd - start) / 3;
    juce::Slider* knobs[3] = { &micVolSlider, &micHiSlider, &micLowSlider };
    for (int j = 0; j < 3; ++j)
        knobs[j]->setBounds (start + j * k + 2, 6, juce::jmax (k - 4, 0), juce::jmax (ch - 10, 0));
}

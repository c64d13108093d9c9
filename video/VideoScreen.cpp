#include "video/VideoScreen.h"

#include "foundation/LookAndFeel.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "foundation/Theme.h"

#include <cmath>

namespace
{
const char* const modeKeys[] = { "video", "visuals", "off" };
// The same, short, for a screen too narrow for the whole words beside the style box.
const char* const shortModeKeys[] = { "videoShort", "visualsShort", "offShort" };
// Below this the style box would show hardly a letter of the style: the short words instead.
constexpr int styleBoxLeast = 60;
const char* const styleKeys[] = { "trFade", "trCut", "trWipe", "trPush", "trZoom", "trIris", "trFlash", "trPixel" };
} // namespace

VideoScreen::VideoScreen (VideoEngine& e, bool isBig) : engine (e), big (isBig)
{
    engine.addChangeListener (this);
    if (big)
        return;

    for (int i = 0; i < 3; ++i)
    {
        auto* button = modeButtons.add (new juce::TextButton());
        button->setColour (juce::TextButton::buttonOnColourId, theme::blue);
        button->onClick = [this, i]
        {
            engine.mode = i;
            updateButtons();
        };
        addAndMakeVisible (button);
    }

    styleBox.onChange = [this]
    {
        if (styleBox.getSelectedId() <= 0)
            return;
        prefs().videoTransition = styleBox.getSelectedId() - 1;
        resized(); // the box keeps the width at which the chosen name reads
        if (prefs().onChange)
            prefs().onChange();
    };
    theme::LookAndFeel::makeCompact (styleBox);
    addAndMakeVisible (styleBox);

    autoButton.setColour (juce::TextButton::buttonOnColourId, theme::mint);
    autoButton.setTooltip ("AUTO: 1 / 2 / 4 / 8 beats");
    autoButton.onClick = [this] { startAutoTransition(); };
    addAndMakeVisible (autoButton);

    for (int id = 1; id <= 4; ++id)
        beatsBox.addItem (juce::String (1 << (id - 1)), id);
    beatsBox.onChange = [this]
    {
        prefs().videoAutoBeats = beatsBox.getText().getIntValue();
        if (prefs().onChange)
            prefs().onChange();
    };
    addAndMakeVisible (beatsBox);

    bigButton.setButtonText (juce::String::fromUTF8 ("⤢"));
    bigButton.onClick = [this]
    {
        if (onOpenBigScreen)
            onOpenBigScreen();
    };
    addAndMakeVisible (bigButton);

    updateButtons();
    startTimer (250);
}

VideoScreen::~VideoScreen()
{
    stopTimer();
    engine.removeChangeListener (this);
}

void VideoScreen::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();
}

void VideoScreen::timerCallback()
{
    if (lang::versionRef() != textVersion)
        updateButtons();
    autoButton.setToggleState (engine.transitionRunning, juce::dontSendNotification);
}

void VideoScreen::updateButtons()
{
    for (int i = 0; i < modeButtons.size(); ++i)
        modeButtons[i]->setToggleState (i == engine.mode, juce::dontSendNotification);
    if (!big)
    {
        styleBox.clear (juce::dontSendNotification);
        for (int i = 0; i < 8; ++i)
            styleBox.addItem (tr (styleKeys[i]), i + 1);
        styleBox.setSelectedId (prefs().videoTransition + 1, juce::dontSendNotification);
        beatsBox.setText (juce::String (prefs().videoAutoBeats), juce::dontSendNotification);
        autoButton.setButtonText ("AUTO");
        bigButton.setTooltip (tr ("openBig"));
    }
    textVersion = lang::versionRef();
    resized(); // the mode buttons' words and widths depend on the language
    repaint();
}

int VideoScreen::modeButtonWidth (const juce::String& label, int height)
{
    const float textHeight = theme::LookAndFeel::buttonTextHeight (label, 1 << 16, height);
    return (int) std::ceil (theme::font (textHeight, true).getStringWidthFloat (label)) + 8;
}

double VideoScreen::autoTransitionMs (double bpm, double pitch, int beats)
{
    double tempo = bpm * (1.0 + pitch);
    if (!(tempo > 1.0) || !std::isfinite (tempo))
        tempo = 120.0;
    const int n = beats >= 2 ? beats : 1;
    return n * 60000.0 / tempo;
}

void VideoScreen::startAutoTransition()
{
    const float mix = engine.mix;
    engine.transitionFrom = mix;
    engine.transitionTo = mix < 0.5f ? 1.0f : 0.0f;
    engine.transitionStartMs = engine.nowMs();

    // The side shown now sets the tempo.
    const auto& deck = engine.engine.decks[mix < 0.5f ? 0 : 1];
    double bpm = 0.0;
    if (const auto track = std::atomic_load (&deck.track))
        bpm = track->bpm;
    engine.transitionDurMs = autoTransitionMs (bpm, deck.pitch.load(), prefs().videoAutoBeats);

    engine.transitionRunning = true;
    engine.holdAfterTransition = true;
    engine.xfaderAtTrigger = engine.engine.crossfader.load();
}

void VideoScreen::resized()
{
    const int W = getWidth(), H = getHeight();
    if (big)
    {
        videoArea = { 0, 0, W, H };
        return;
    }

    const int bar = juce::jmin (H, 22);
    const int ch = juce::jmax (bar - 6, 0);
    const int y = 3;
    int r = juce::jmax (W - 8, 0); // the width still free

    // From the right: each control takes its width, then sits at 4 + what is still free.
    auto take = [&r] (int width)
    {
        const int w = juce::jmin (r, width);
        r -= w;
        return w;
    };
    auto place = [&] (juce::Component& c, int width)
    {
        const int w = take (width);
        c.setBounds (4 + r, y, w, ch);
    };
    // Usual widths of the right-hand controls and the gaps between them (big | beats | AUTO |
    // style | modes); when the chosen style's name needs the room, the gaps give it first,
    // then the beat box and the AUTO button, down to what still shows their texts.
    int gaps[4] = { 4, 2, 4, 3 };
    int beatsWidth = 40, autoWidth = 44;
    const int beatsLeast = theme::LookAndFeel::comboWidthFor ("8", ch);
    const int autoLeast = juce::jmin (autoWidth, modeButtonWidth (autoButton.getButtonText(), ch));
    const int usualRest = juce::jmax (0, r - 22 - gaps[0] - beatsWidth - gaps[1] - autoWidth - gaps[2]);
    const int usualStyle = usualRest < 219 ? 96 : juce::jmin (usualRest, 273) - 123;
    const int room = juce::jmax (0, usualRest - gaps[3]); // what the style box and the mode buttons share
    const int nameNeed = theme::LookAndFeel::compactComboWidth (styleBox.getText(), ch);

    // The mode buttons are the only place to switch the picture: their words come first,
    // whole words while the style's name still reads beside them, else the short words.
    auto modesNeed = [&] (const char* const* keys)
    {
        int sum = 0;
        for (int k = 0; k < 3; ++k)
            sum += modeButtonWidth (tr (keys[k]), ch) + 2;
        return sum;
    };
    const int fullNeed = modesNeed (modeKeys);
    const bool useShort = room - fullNeed < juce::jmax (nameNeed, juce::jmin (usualStyle, styleBoxLeast));
    const auto* keys = useShort ? shortModeKeys : modeKeys;
    const int need = useShort ? modesNeed (shortModeKeys) : fullNeed;

    int styleWidth = juce::jlimit (0, juce::jmax (usualStyle, nameNeed), room - need);
    auto give = [&styleWidth, nameNeed] (int& width, int least)
    {
        const int given = juce::jlimit (0, juce::jmax (0, width - least), nameNeed - styleWidth);
        width -= given;
        styleWidth += given;
    };
    for (int& gap : gaps)
        give (gap, 1);
    give (beatsWidth, beatsLeast);
    give (autoWidth, autoLeast);

    place (bigButton, 22);
    take (gaps[0]);
    place (beatsBox, beatsWidth);
    take (gaps[1]);
    place (autoButton, autoWidth);
    take (gaps[2]);
    place (styleBox, styleWidth);
    take (gaps[3]);

    // From the left: the three share what is left, at most 64 each, as long as every word
    // fits its share; otherwise each takes its word and an equal part of the rest.
    int words[3] = {};
    int wordsSum = 0;
    for (int k = 0; k < modeButtons.size(); ++k)
    {
        modeButtons[k]->setButtonText (tr (keys[k]));
        words[k] = modeButtonWidth (modeButtons[k]->getButtonText(), ch) + 2;
        wordsSum += words[k];
    }
    const int even = juce::jmin (r / 3, 64);
    const bool evenFits = even >= juce::jmax (words[0], words[1], words[2]);
    const int spare = juce::jmax (0, r - wordsSum) / 3;
    int x = 5;
    for (int k = 0; k < modeButtons.size(); ++k)
    {
        const int w = juce::jmin (r, evenFits ? even : words[k] + juce::jmin (spare, juce::jmax (0, 64 - words[k])));
        r -= w;
        modeButtons[k]->setBounds (x, y, juce::jmax (w - 2, 0), ch);
        x += w;
    }

    videoArea = { 4, bar + 2, juce::jmax (W - 8, 0), juce::jmax (H - bar - 6, 0) };
}

juce::Point<int> VideoScreen::pictureSize() const
{
    const float scale = juce::Component::getApproximateScaleFactorForComponent (this);
    const double aw = videoArea.getWidth() * (double)scale, ah = videoArea.getHeight() * (double)scale;
    // 16:9, the full canvas's and every recording size's shape.
    const int w = (int)juce::jmin (std::floor (aw), std::round (ah * 16.0 / 9.0));
    const int h = (int)juce::jmin (std::floor (ah), std::round (w * 9.0 / 16.0));
    if (w <= 0 || h <= 0)
        return {};
    return { w, h };
}

void VideoScreen::paint (juce::Graphics& g)
{
    const float W = (float)getWidth(), H = (float)getHeight();
    if (big)
    {
        g.fillAll (juce::Colours::black);
    }
    else
    {
        g.setColour (juce::Colour (0xff030308));
        g.fillRoundedRectangle (0.0f, 0.0f, W, H, 10.0f);
        g.setColour (theme::line);
        g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (W - 1.0f, 0.0f), juce::jmax (H - 1.0f, 0.0f), 10.0f, 1.0f);
    }

    const auto& image = engine.output;
    if (image.isValid() && !videoArea.isEmpty())
    {
        // Fitted inside the area: letterboxed, never cropped.
        juce::Graphics::ScopedSaveState state (g);
        const auto area = videoArea.toFloat();
        juce::Path clip;
        clip.addRoundedRectangle (area, big ? 0.0f : 6.0f);
        g.reduceClipRegion (clip);
        const float iw = (float)image.getWidth(), ih = (float)image.getHeight();
        const float s = juce::jmin (area.getWidth() / iw, area.getHeight() / ih);
        const float w = iw * s, h = ih * s;
        float x = area.getX() + (area.getWidth() - w) * 0.5f, y = area.getY() + (area.getHeight() - h) * 0.5f;
        // A canvas composed at the shown size lands on whole pixels: a copy, not a blur.
        if (s == 1.0f)
        {
            x = std::round (x);
            y = std::round (y);
        }
        g.drawImage (image, { x, y, w, h });
    }

    if (engine.recording)
    {
        // A blink of one second: on in odd half-seconds.
        const bool on = ((juce::int64) (engine.nowMs() / 500.0)) % 2 != 0;
        g.setColour (on ? theme::red : theme::red.withAlpha ((juce::uint8)0x4c));
        g.fillEllipse ((float)videoArea.getX() + 8.0f, (float)videoArea.getY() + 8.0f, 9.0f, 9.0f);
    }
}

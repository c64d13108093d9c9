// The main window's layout at the sizes the DJ meets (start-up, minimum, vertical form,
// four decks, sampler, tiny), the header's arithmetic (pill, meter, toast room, recording
// time) and the video screen's control bar in the window.
#include "app/HeaderGeometry.h"
#include "app/MainComponent.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "foundation/LookAndFeel.h"
#include "midi/ControllerServices.h"
#include "platform/Paths.h"
#include "support/FakeAudioDevice.h"
#include "support/Snapshots.h"

#include <gtest/gtest.h>

namespace
{
using R = juce::Rectangle<int>;

struct LayoutFixture : ::testing::Test
{
    void SetUp() override
    {
        kvo::paths::dataFile ("running.lock").deleteFile();
        kvo::paths::dataFile ("session.json").deleteFile();
        kvo::paths::settingsFile().deleteFile();
        reset();
        main = std::make_unique<MainComponent>();
        main->stopTimer();
    }
    void TearDown() override
    {
        main.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        kvo::paths::dataFile ("running.lock").deleteFile();
        reset();
    }
    static void reset()
    {
        auto& p = prefs();
        p.onChange = nullptr;
        p.fourDecks = false;
        p.verticalWaves = false;
        p.showVideoScreen = true;
    }
    void size (int w, int h)
    {
        main->setSize (w, h);
        main->resized();
    }
    std::unique_ptr<MainComponent> main;
};

void expectNoNegativeSizes (juce::Component& parent)
{
    for (auto* c : parent.getChildren())
    {
        EXPECT_GE (c->getWidth(), 0) << c->getName() << " at " << parent.getWidth() << "x" << parent.getHeight();
        EXPECT_GE (c->getHeight(), 0) << c->getName() << " at " << parent.getWidth() << "x" << parent.getHeight();
    }
}
} // namespace

TEST_F (LayoutFixture, StartUpAndMinimumWindowsInTheDefaultForm)
{
    auto& m = *main;
    EXPECT_EQ (m.getWidth(), 1500);
    EXPECT_EQ (m.getHeight(), 920);
    struct Case
    {
        int w, h;
        R left, video, right, wave, mixer, library, gear, sun, rec;
    };
    const Case cases[] = {
        { 1500,
          920,
          { 8, 48, 584, 312 },
          { 600, 48, 300, 312 },
          { 908, 48, 584, 312 },
          { 8, 366, 1484, 65 },
          { 8, 437, 1484, 84 },
          { 8, 527, 1484, 387 },
          { 1467, 7, 26, 28 },
          { 1365, 8, 24, 26 },
          { 1296, 9, 56, 24 } },
        { 1200,
          760,
          { 8, 48, 464, 258 },
          { 480, 48, 240, 258 },
          { 728, 48, 464, 258 },
          { 8, 312, 1184, 54 },
          { 8, 372, 1184, 84 },
          { 8, 462, 1184, 292 },
          { 1167, 7, 26, 28 },
          { 1065, 8, 24, 26 },
          { 996, 9, 56, 24 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        size (c.w, c.h);
        EXPECT_EQ (m.deckPanels[0].getBounds(), c.left);
        EXPECT_EQ (m.videoScreen.getBounds(), c.video);
        EXPECT_EQ (m.deckPanels[1].getBounds(), c.right);
        EXPECT_EQ (m.waveView.getBounds(), c.wave);
        EXPECT_EQ (m.mixer.getBounds(), c.mixer);
        EXPECT_EQ (m.library.getBounds(), c.library);
        EXPECT_EQ (m.gearButton.getBounds(), c.gear);
        EXPECT_EQ (m.sunButton.getBounds(), c.sun);
        EXPECT_EQ (m.recButton.getBounds(), c.rec);
        EXPECT_TRUE (m.videoScreen.isVisible());
        EXPECT_FALSE (m.sampler.isVisible());
        EXPECT_FALSE (m.deckPanels[2].isVisible());
        EXPECT_FALSE (m.deckTabs[0]->isVisible());
    }
}

TEST_F (LayoutFixture, WithoutVideoWithSamplerAndWithFourDecks)
{
    auto& m = *main;
    prefs().showVideoScreen = false;
    size (1500, 920);
    EXPECT_FALSE (m.videoScreen.isVisible());
    EXPECT_EQ (m.deckPanels[0].getBounds(), R (8, 48, 738, 312)); // (1484 - 8) / 2
    EXPECT_EQ (m.deckPanels[1].getBounds(), R (754, 48, 738, 312));

    prefs().showVideoScreen = true;
    m.samplerShown = true;
    size (1500, 920);
    EXPECT_TRUE (m.sampler.isVisible());
    EXPECT_EQ (m.sampler.getBounds(), R (8, 527, 1484, 64));
    EXPECT_EQ (m.library.getBounds(), R (8, 597, 1484, 317)); // 64 + 6 less
    m.samplerShown = false;

    prefs().fourDecks = true;
    m.showDeck (3); // right side shows D
    size (1500, 920);
    EXPECT_EQ (m.deckTabs[0]->getBounds(), R (9, 48, 290, 22));
    EXPECT_EQ (m.deckTabs[2]->getBounds(), R (301, 48, 290, 22));
    EXPECT_EQ (m.deckPanels[0].getBounds(), R (8, 73, 584, 287));
    EXPECT_EQ (m.deckPanels[3].getBounds(), R (908, 73, 584, 287));
    EXPECT_TRUE (m.deckPanels[3].isVisible());
    EXPECT_FALSE (m.deckPanels[1].isVisible());
    EXPECT_TRUE (m.deckTabs[3]->getToggleState());
    EXPECT_FALSE (m.deckTabs[1]->getToggleState());
    for (auto* tab : m.deckTabs)
        EXPECT_TRUE (tab->isVisible());
}

TEST_F (LayoutFixture, VerticalForm)
{
    auto& m = *main;
    prefs().verticalWaves = true;
    size (1500, 920);
    EXPECT_EQ (m.deckPanels[0].getBounds(), R (8, 48, 584, 410));
    EXPECT_EQ (m.videoScreen.getBounds(), R (600, 48, 300, 190));
    EXPECT_EQ (m.waveView.getBounds(), R (600, 244, 300, 214));
    EXPECT_EQ (m.deckPanels[1].getBounds(), R (908, 48, 584, 410));
    EXPECT_EQ (m.mixer.getBounds(), R (8, 464, 1484, 84));
    EXPECT_EQ (m.library.getBounds(), R (8, 554, 1484, 360));

    prefs().showVideoScreen = false;
    size (1500, 920);
    EXPECT_EQ (m.waveView.getBounds(), R (600, 48, 300, 410));

    size (1100, 760); // below 1200 the centre column is 240 wide
    EXPECT_EQ (m.waveView.getWidth(), 240);
    size (2000, 1000);
    EXPECT_EQ (m.waveView.getWidth(), 360);
}

TEST_F (LayoutFixture, TinyWindowsAndOverlays)
{
    auto& m = *main;
    for (bool vertical : { false, true })
        for (auto wh : { std::pair{ 0, 0 }, { 30, 20 }, { 200, 100 }, { 300, 500 }, { 700, 300 } })
        {
            prefs().verticalWaves = vertical;
            prefs().fourDecks = !vertical;
            size (wh.first, wh.second);
            expectNoNegativeSizes (m);
        }
    prefs().fourDecks = false;
    prefs().verticalWaves = false;
    m.showSettings();
    size (1300, 800);
    EXPECT_EQ (m.settingsPanel->getBounds(), R (0, 0, 1300, 800));
}

TEST (HeaderGeometry, PillMeterAndToastRoom)
{
    using namespace kvo::header;
    const auto p1200 = pill (1200), p1500 = pill (1500), p1920 = pill (1920);
    EXPECT_EQ (p1200.x, 370);
    EXPECT_EQ (p1200.right, 610);
    EXPECT_EQ (p1200.stats, 410);
    EXPECT_EQ (p1500.x, 410);
    EXPECT_EQ (p1920.x, 660);
    EXPECT_EQ (p1920.right, 1160);

    EXPECT_EQ (meterLit (1.0f), 24);
    EXPECT_EQ (meterLit (0.5f), 20);
    EXPECT_EQ (meterLit (std::pow (10.0f, -48.0f / 20.0f)), 0);
    EXPECT_EQ (meterLit (0.0f), 0);
    EXPECT_EQ (meterLit (std::numeric_limits<float>::quiet_NaN()), 0);

    // Where it fits, the toast stays between the maker line and the pill.
    const auto short1920 = toastPlace (1920, 42, 100.0f);
    EXPECT_FALSE (short1920.bubble);
    EXPECT_EQ (short1920.box, R (360, 0, 290, 42));

    // A message the DJ never sees is no message: every toast text, in every language, is
    // shown whole at the start-up width, and at the minimum width on at most two lines;
    // it never reaches past the pill (the recording indicator and the meter stay clear).
    const auto font = theme::font (12.0f, true);
    const char* keys[] = { "automixEmpty", "automixDone", "autoFolderOn", "driveGone", "noMicInput", "keyUnknown", "recovered" };
    const auto saved = prefs().language;
    for (const char* language : { "es", "en", "fr" })
    {
        prefs().language = language;
        for (const char* key : keys)
        {
            const auto text = tr (key);
            const float tw = font.getStringWidthFloat (text);
            const auto at1500 = toastPlace (1500, 42, tw);
            EXPECT_GE ((float)at1500.box.getWidth(), tw) << language << " " << key;
            EXPECT_EQ (at1500.lines, 1) << language << " " << key;
            EXPECT_LE (at1500.box.getRight(), p1500.right);
            EXPECT_GE (at1500.box.getX(), 360);
            const auto at1200 = toastPlace (1200, 42, tw);
            if (at1200.lines == 1)
                EXPECT_GE ((float)at1200.box.getWidth(), tw) << language << " " << key;
            else // two lines, squeezed to 90 % at most, with room for the word breaks
                EXPECT_GE (2.0f * (float)at1200.box.getWidth() / 0.9f, tw * 1.1f) << language << " " << key;
            EXPECT_LE (at1200.box.getRight(), p1200.right);
        }
    }
    prefs().language = saved;
}

namespace
{
/** The parts of the device pill a layout shows, in the words of a test's table. */
juce::String partsShown (const kvo::header::PillLayout& l, const kvo::header::PillTexts& t)
{
    juce::StringArray parts;
    if (l.deviceText.isNotEmpty())
    {
        if (l.deviceText.contains (t.outputs))
            parts.add ("name|rate|out");
        else if (l.deviceText.contains (t.rate))
            parts.add ("name|rate");
        else
            parts.add ("name");
    }
    if (!l.cpu.isEmpty())
        parts.add ("cpu");
    if (!l.latency.isEmpty())
        parts.add ("latency");
    if (!l.xruns.isEmpty())
        parts.add ("xruns");
    return parts.joinIntoString (" ");
}

kvo::header::PillTexts pillTexts (const juce::String& name)
{
    return { name, "48000 Hz", "4 out", "CPU 12%", "10.7 ms", "xrun 0" };
}
} // namespace

// The device pill on the windows the DJ meets, from a 1024-pixel screen up: the status dot
// never lies under a text; every text shown shows whole (but a long device name, which
// may end in an ellipsis) inside the pill; where room runs short the output count goes
// first, then the rate, the name, the xruns, the latency, and the CPU figure last. On a
// window narrower than 1200 pixels the pill takes the recording indicator's room while
// nothing records, and gives it back to a recording.
TEST (HeaderGeometry, ThePillKeepsItsMostUsefulPartsClearOfTheDot)
{
    using namespace kvo::header;
    theme::LookAndFeel lookAndFeel;
    const auto font = theme::font (12.0f, false);
    const juce::String alsaName ("HDA Intel PCH, ALC3246 Analog; Direct hardware device");
    const struct
    {
        int width;
        bool recording;
        juce::String name;
        const char* expected;
    } cases[] = {
        { 1024, false, "system", "cpu latency" },
        { 1024, true, "system", "" },
        { 1280, false, "system", "name|rate cpu latency xruns" },
        { 1280, true, "system", "name|rate cpu latency xruns" },
        { 1500, false, "system", "name|rate|out cpu latency xruns" },
        { 1920, true, "system", "name|rate|out cpu latency xruns" },
        { 1100, false, "DDJ-GRV6", "cpu latency xruns" },
        { 1366, false, "DDJ-GRV6", "name|rate|out cpu latency xruns" },
        { 1500, false, "DDJ-GRV6", "name|rate|out cpu latency xruns" },
        { 1280, false, alsaName, "name cpu latency xruns" },
        { 1920, false, alsaName, "name cpu latency xruns" },
    };
    // The order parts go in: each one shown needs every figure after it in this list.
    const juce::StringArray dropOrder { "name|rate|out", "name|rate", "name", "xruns", "latency", "cpu" };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " px, " + (c.recording ? "recording, " : "") + c.name);
        const auto p = shownPill (c.width, c.recording);
        const auto t = pillTexts (c.name);
        const auto l = pillLayout (p, t, font);
        EXPECT_EQ (partsShown (l, t), c.expected);
        EXPECT_EQ (l.dot, juce::Rectangle<int> (p.x + 12, 16, 10, 10));
        EXPECT_LE (p.right, c.width - 480) << "into the master meter's label";
        if (c.recording)
        {
            EXPECT_GE (recordingDot (c.width).getX(), p.right + 8) << "the recording indicator on the pill";
        }
        const auto boxes = l.boxes();
        for (int i = 0; i < boxes.size(); ++i)
        {
            EXPECT_GE (boxes[i].getX(), p.x) << boxes[i].toString();
            EXPECT_LE (boxes[i].getRight(), p.right) << boxes[i].toString();
            for (int j = i + 1; j < boxes.size(); ++j)
                EXPECT_FALSE (boxes[i].intersects (boxes[j])) << boxes[i].toString() << " and " << boxes[j].toString();
        }
        for (const auto& [text, box] : { std::pair (t.cpu, l.cpu), std::pair (t.latency, l.latency), std::pair (t.xruns, l.xruns) })
        {
            if (!box.isEmpty())
            {
                EXPECT_LE (font.getStringWidthFloat (text), (float)box.getWidth()) << text;
            }
        }
        if (l.deviceText != t.name)
        {
            EXPECT_LE (font.getStringWidthFloat (l.deviceText), (float)l.device.getWidth()) << l.deviceText;
        }
        const auto shown = juce::StringArray::fromTokens (partsShown (l, t), " ", "");
        for (const auto& part : shown)
        {
            for (int k = dropOrder.indexOf (part) + 1; k < dropOrder.size(); ++k)
            {
                if (!dropOrder[k].startsWith ("name"))
                {
                    EXPECT_TRUE (shown.contains (dropOrder[k])) << part << " shows without " << dropOrder[k];
                }
            }
        }
    }

    // No device: the red dot and "--".
    const auto none = pillLayout (shownPill (1024, true), {}, font);
    EXPECT_EQ (none.deviceText, "--");
    EXPECT_FALSE (none.dot.intersects (none.device));
    EXPECT_TRUE (none.cpu.isEmpty() && none.latency.isEmpty() && none.xruns.isEmpty());
}

// The header as drawn, with a device named as JACK names its server's ports, in each
// language and with and without a recording: the pictures under the build folder, the
// dots' squares free of any letter, and each part the layout shows drawn whole in its box.
TEST_F (LayoutFixture, HeaderPillAsDrawnInEveryLanguage)
{
    main.reset();
    auto& services = ControllerServices::current();
    const auto saved = services.openAudioDevice;
    services.openAudioDevice = [] (juce::AudioDeviceManager& d, const juce::XmlElement*) { kvo::test::openFakeAudioDevice (d, "system"); };
    main = std::make_unique<MainComponent>();
    services.openAudioDevice = saved;
    main->stopTimer();
    auto& m = *main;
    auto* device = m.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    const auto font = theme::font (12.0f, false);
    const auto savedLanguage = prefs().language;
    // Text is antialiased: only pixels near its colour count as a letter.
    const auto letters = [] (const juce::Image& image, juce::Rectangle<int> area)
    { return kvo::test::pixelsNear (image, area, theme::dim, 60) + kvo::test::pixelsNear (image, area, theme::text, 60); };
    for (const char* language : { "es", "en", "fr" })
    {
        prefs().language = language;
        ++lang::versionRef();
        for (const bool recording : { false, true })
        {
            m.video.recording = recording;
            m.recordStartMs = juce::Time::getMillisecondCounterHiRes();
            for (const int w : { 1024, 1280, 1500, 1920 })
            {
                SCOPED_TRACE (juce::String (language) + ", " + juce::String (w) + " px" + (recording ? ", recording" : ""));
                size (w, 768);
                juce::Image header (juce::Image::ARGB, w, 42, true);
                {
                    juce::Graphics g (header);
                    m.paint (g);
                }
                kvo::test::savePng (header, "layout",
                                    "header-pill-" + juce::String (w) + (recording ? "-rec-" : "-") + language + ".png");
                const auto p = kvo::header::shownPill (w, recording);
                const kvo::header::PillTexts t { "system", "48000 Hz",
                                                 juce::String (device->getActiveOutputChannels().countNumberOfSetBits()) + " out",
                                                 "CPU 0%", "10.7 ms", "xrun 0" };
                const auto l = kvo::header::pillLayout (p, t, font);
                const char* expected = w == 1024 ? (recording ? "" : "cpu latency")
                                       : w == 1280 ? "name|rate cpu latency xruns"
                                                   : "name|rate|out cpu latency xruns";
                EXPECT_EQ (partsShown (l, t), expected);
                // The dot: its own colour and the pill's, no letter.
                EXPECT_GT (kvo::test::pixelsNear (header, l.dot, theme::orange, 40), 40);
                EXPECT_EQ (letters (header, l.dot), 0);
                if (recording)
                {
                    EXPECT_EQ (letters (header, kvo::header::recordingDot (w)), 0) << "a letter under the recording's dot";
                }
                // Each part whole where the layout puts it (the box trimmed to its text: the
                // fixed columns are wider than their figures).
                const auto whole = [&] (const juce::String& text, juce::Rectangle<int> box, juce::Colour colour)
                {
                    if (box.isEmpty())
                        return;
                    const auto ink = box.withWidth (juce::jmin (box.getWidth(), (int)std::ceil (font.getStringWidthFloat (text)) + 2));
                    EXPECT_EQ (kvo::test::textShowsWhole (header, ink, colour, font, text, 3), "");
                };
                whole (l.deviceText, l.device, theme::text);
                whole (t.cpu, l.cpu, theme::dim);
                whole (t.latency, l.latency, theme::dim);
                whole (t.xruns, l.xruns, theme::dim);
            }
        }
    }
    m.video.recording = false;
    prefs().language = savedLanguage;
    ++lang::versionRef();
}

// While a movie records, its label and running time show whole at every width the window
// can take (from a 1024-pixel screen to 4000 pixels), also past 100 minutes.
TEST_F (LayoutFixture, RecordingTimeShowsWholeAtEveryWidth)
{
    theme::LookAndFeel lookAndFeel;
    auto& m = *main;
    m.video.recording = true;
    for (const double minutes : { 59.99, 100.5 })
    {
        m.recordStartMs = juce::Time::getMillisecondCounterHiRes() - minutes * 60000.0;
        // The digits are as wide as each other: zeros stand for whatever time is drawn.
        const juce::String text = minutes < 100.0 ? "REC AV 00:00.0" : "REC AV 000:00.0";
        for (const int w : { 1024, 1100, 1200, 1300, 1460, 1500, 1580, 1700, 1920, 2560, 4000 })
        {
            SCOPED_TRACE (juce::String (w) + " px, " + text);
            size (w, 760);
            const auto box = kvo::header::recordingBox (w);
            EXPECT_LE (box.getRight(), w - 470) << "clear of the master meter's label";
            EXPECT_GE (box.getX(), kvo::header::pill (w).right) << "clear of the device pill";
            const float height = kvo::header::recordingTextHeight (text, box.getWidth());
            EXPECT_GE (height, 10.0f) << "still readable";
            juce::Image header (juce::Image::ARGB, w, 42, true);
            {
                juce::Graphics g (header);
                m.paint (g);
            }
            if (w == 1200)
                kvo::test::savePng (header, "layout", "header-rec-" + juce::String ((int)minutes) + ".png");
            EXPECT_EQ (kvo::test::textShowsWhole (header, box, theme::text, theme::font (height, true), text, 4), "");
        }
    }
    m.video.recording = false;
}

// The mode buttons of the video screen show their words whole (or their short words when
// the screen is narrow) in the window sizes the DJ meets, in both forms and all languages,
// and no control of the bar covers another.
TEST_F (LayoutFixture, VideoScreenModeButtonsShowTheirWords)
{
    theme::LookAndFeel lookAndFeel;
    auto& m = *main;
    const auto savedLanguage = prefs().language;
    const int savedStyle = prefs().videoTransition;
    const juce::StringArray full[] = { { "video", "visuals", "off" }, { "videoShort", "visualsShort", "offShort" } };
    for (const bool vertical : { false, true })
        for (const auto& [w, h] : { std::pair{ 1200, 760 }, std::pair{ 1500, 920 }, std::pair{ 1920, 1080 } })
            for (const char* language : { "es", "en", "fr" })
            {
                SCOPED_TRACE (juce::String (w) + "x" + juce::String (h) + (vertical ? " vertical " : " ") + language);
                prefs().verticalWaves = vertical;
                prefs().language = language;
                ++lang::versionRef();
                size (w, h);
                auto& screen = m.videoScreen;
                screen.updateButtons();
                ASSERT_TRUE (screen.isVisible());

                juce::Component* bar[] = { screen.modeButtons[0], screen.modeButtons[1], screen.modeButtons[2], &screen.styleBox,
                                           &screen.autoButton,    &screen.beatsBox,      &screen.bigButton };
                for (auto* a : bar)
                {
                    EXPECT_TRUE (screen.getLocalBounds().contains (a->getBounds())) << a->getBounds().toString();
                    for (auto* b : bar)
                        if (a != b && !a->getBounds().isEmpty() && !b->getBounds().isEmpty())
                        {
                            EXPECT_FALSE (a->getBounds().intersects (b->getBounds()))
                                << a->getBounds().toString() << " / " << b->getBounds().toString();
                        }
                }
                // The AUTO length and the big-screen button keep their widths; the style box keeps
                // its arrow and the start of the style's name.
                EXPECT_EQ (screen.beatsBox.getWidth(), 40);
                EXPECT_EQ (screen.bigButton.getWidth(), 22);
                EXPECT_GE (screen.styleBox.getWidth(), 30);
                for (int k = 0; k < 3; ++k)
                {
                    auto* button = screen.modeButtons[k];
                    const auto label = button->getButtonText();
                    EXPECT_TRUE (label == tr (full[0][k].toRawUTF8()) || label == tr (full[1][k].toRawUTF8())) << label;
                    const float textHeight = theme::LookAndFeel::buttonTextHeight (label, button->getWidth(), button->getHeight());
                    const float textWidth = theme::font (textHeight, true).getStringWidthFloat (label);
                    EXPECT_LE (textWidth, (float)button->getWidth() - 6.0f) << label << " in " << button->getWidth() << " px";
                    EXPECT_EQ (textHeight, theme::LookAndFeel::buttonTextHeight (label, 1000, button->getHeight())) << label;
                }
                if (w == 1200 && language == juce::String ("es"))
                    kvo::test::savePng (kvo::test::render (screen), "layout", juce::String ("video-bar-1200") + (vertical ? "-vertical" : "") + ".png");

                // Whichever style is chosen, its whole name reads in the box, the mode words
                // still whole beside it.
                for (int style = 0; style < 8; ++style)
                {
                    prefs().videoTransition = style;
                    screen.updateButtons();
                    const auto name = screen.styleBox.getText();
                    juce::Label* label = nullptr;
                    for (auto* child : screen.styleBox.getChildren())
                        if (auto* l = dynamic_cast<juce::Label*> (child))
                            label = l;
                    ASSERT_NE (label, nullptr);
                    EXPECT_EQ (label->getText(), name);
                    const auto textArea = label->getBorderSize().subtractedFrom (label->getLocalBounds());
                    EXPECT_LE (label->getFont().getStringWidthFloat (name), (float)textArea.getWidth())
                        << name << " in a box of " << screen.styleBox.getWidth() << " px";
                    for (int k = 0; k < 3; ++k)
                    {
                        auto* button = screen.modeButtons[k];
                        const auto word = button->getButtonText();
                        const float textHeight = theme::LookAndFeel::buttonTextHeight (word, button->getWidth(), button->getHeight());
                        EXPECT_LE (theme::font (textHeight, true).getStringWidthFloat (word), (float)button->getWidth() - 6.0f)
                            << word << " beside " << name;
                    }
                    for (auto* a : bar)
                        for (auto* b : bar)
                            if (a != b && !a->getBounds().isEmpty() && !b->getBounds().isEmpty())
                            {
                                EXPECT_FALSE (a->getBounds().intersects (b->getBounds())) << name;
                            }
                    if (w == 1200 && language == juce::String ("fr") && style == 7 && ! vertical)
                        kvo::test::savePng (kvo::test::render (screen), "layout", "video-bar-1200-fr-pixel.png");
                }
                prefs().videoTransition = savedStyle;
            }
    prefs().language = savedLanguage;
    ++lang::versionRef();
}

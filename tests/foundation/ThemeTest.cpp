/*
 * Checks the theme's brightness levels, time formatting and button text sizing. surfacesForLevel
 * clamps a level to 0..4 and returns six surface colours, which are compared with a precomputed
 * table. applyBrightness rewrites the shared theme colours and walks a component tree, recolouring
 * only colours set exactly to a surface colour; it returns false when the level is already shown.
 * BrightnessReset owns the look-and-feel and the root and puts the level back to 0 on destruction,
 * because the level and colours are global state.
 */
#include "foundation/LookAndFeel.h"
#include "foundation/Theme.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Surface colours per level, bg0, bg1, card, cardHi, line, dim, worked out from the
// HSB rule by an independent script (±1 per channel for float rounding).
const juce::uint32 levelTable[5][6] = {
    { 0xff08091a, 0xff10122a, 0xff121530, 0xff1a1e42, 0xff272c55, 0xff8389b4 },
    { 0xff0d0f2a, 0xff191c42, 0xff1c214b, 0xff282e65, 0xff3b4381, 0xff8c91ba },
    { 0xff12143a, 0xff22265a, 0xff262c65, 0xff363e88, 0xff505aad, 0xff959bc1 },
    { 0xff171a4b, 0xff2b3171, 0xff303880, 0xff444eac, 0xff6471da, 0xff9fa3c7 },
    { 0xff1c1f5b, 0xff343b89, 0xff3a449b, 0xff515ecf, 0xff7584ff, 0xffa8acce },
};

// Alpha must match exactly, while each colour channel may differ by one to absorb float rounding.
void expectNear (juce::Colour actual, juce::uint32 expected)
{
    const juce::Colour e (expected);
    EXPECT_EQ (actual.getAlpha(), e.getAlpha());
    EXPECT_NEAR (actual.getRed(), e.getRed(), 1) << actual.toString() << " vs " << e.toString();
    EXPECT_NEAR (actual.getGreen(), e.getGreen(), 1) << actual.toString() << " vs " << e.toString();
    EXPECT_NEAR (actual.getBlue(), e.getBlue(), 1) << actual.toString() << " vs " << e.toString();
}

struct BrightnessReset
{
    theme::LookAndFeel lnf;
    juce::Component root;
    ~BrightnessReset() { theme::applyBrightness (0, lnf, root); }
};
} // namespace

TEST (Theme, BrightnessLevelsGiveTheTableOfColours)
{
    for (int level = 0; level < 5; ++level)
    {
        SCOPED_TRACE (level);
        const auto s = theme::surfacesForLevel (level);
        for (size_t i = 0; i < 6; ++i)
            expectNear (s[i], levelTable[level][i]);
    }
    // Out-of-range levels show as the nearest level.
    EXPECT_EQ (theme::surfacesForLevel (9), theme::surfacesForLevel (4));
    EXPECT_EQ (theme::surfacesForLevel (-3), theme::surfacesForLevel (0));
}

TEST (Theme, ApplyingLevelsRecoloursExplicitSurfaceColoursOnly)
{
    BrightnessReset env;
    juce::Component child, grandChild, other;
    env.root.addAndMakeVisible (child);
    child.addAndMakeVisible (grandChild);
    env.root.addAndMakeVisible (other);
    // child and grandChild get exact surface colours and should follow the level. Card at half
    // alpha no longer equals any surface colour, so other is expected to stay as set.
    child.setColour (juce::Label::backgroundColourId, theme::card);
    grandChild.setColour (juce::Label::textColourId, theme::dim);
    other.setColour (juce::Label::backgroundColourId, theme::card.withAlpha (0.5f));
    other.setColour (juce::Label::textColourId, theme::text);

    EXPECT_FALSE (theme::applyBrightness (0, env.lnf, env.root)); // already shown
    ASSERT_TRUE (theme::applyBrightness (2, env.lnf, env.root));
    EXPECT_EQ (theme::brightnessLevel(), 2);
    EXPECT_EQ (child.findColour (juce::Label::backgroundColourId), theme::surfacesForLevel (2)[2]);
    EXPECT_EQ (grandChild.findColour (juce::Label::textColourId), theme::surfacesForLevel (2)[5]);
    // The look-and-feel's ComboBox background tracks theme::card, which applyBrightness has just
    // moved to level 2's card, and the window background tracks bg1.
    EXPECT_EQ (env.lnf.findColour (juce::ComboBox::backgroundColourId), theme::card);
    EXPECT_EQ (env.lnf.findColour (juce::ResizableWindow::backgroundColourId), theme::bg1);

    ASSERT_TRUE (theme::applyBrightness (3, env.lnf, env.root));
    EXPECT_EQ (child.findColour (juce::Label::backgroundColourId), theme::surfacesForLevel (3)[2]);
    // other was set from card at level 0, which equals base::card, and it keeps that colour
    // through both level changes.
    EXPECT_EQ (other.findColour (juce::Label::backgroundColourId), juce::Colour (theme::base::card.withAlpha (0.5f)));
    EXPECT_EQ (other.findColour (juce::Label::textColourId), theme::text);

    // Level 4 dim lies 35 % of the way to the text colour; back at 0 the bases return.
    ASSERT_TRUE (theme::applyBrightness (4, env.lnf, env.root));
    EXPECT_EQ (theme::dim, theme::base::dim.interpolatedWith (theme::text, 0.35f));
    ASSERT_TRUE (theme::applyBrightness (0, env.lnf, env.root));
    // Returning to level 0 must restore exactly the first row of levelTable, compared here without
    // tolerance.
    EXPECT_EQ (theme::surfaces(), (theme::Surfaces { juce::Colour (0xff08091a), juce::Colour (0xff10122a), juce::Colour (0xff121530),
                                                     juce::Colour (0xff1a1e42), juce::Colour (0xff272c55), juce::Colour (0xff8389b4) }));
    EXPECT_EQ (child.findColour (juce::Label::backgroundColourId), theme::base::card);
}

TEST (Theme, ExtraWindowsAreRecolouredAndLevelsClamp)
{
    BrightnessReset env;
    juce::Component window;
    window.setColour (juce::Label::backgroundColourId, theme::bg0);
    // Components passed in the extra list are recoloured like the root tree, and level 9 is
    // clamped to 4.
    ASSERT_TRUE (theme::applyBrightness (9, env.lnf, env.root, { &window }));
    EXPECT_EQ (theme::brightnessLevel(), 4);
    EXPECT_EQ (window.findColour (juce::Label::backgroundColourId), theme::surfacesForLevel (4)[0]);
}

TEST (Theme, TimeString)
{
    struct Case
    {
        double seconds;
        bool negative;
        const char* expected;
    };
    // 83.47 s gives 01:23.4, with tenths truncated rather than rounded (59.99 gives 00:59.9).
    // Minutes go past 59, so 6000 s gives 100:00.0. The minus sign comes only from the flag, and a
    // negative value without it shows as zero.
    const Case cases[] = {
        { 0.0, false, "00:00.0" },  { -5.0, true, "-00:00.0" },     { 83.47, false, "01:23.4" },
        { 83.47, true, "-01:23.4" }, { 62 * 60 + 5.9, false, "62:05.9" }, { 6000.0, false, "100:00.0" },
        { 59.99, false, "00:59.9" }, { -1.0, false, "00:00.0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (theme::timeString (c.seconds, c.negative), c.expected) << c.seconds;
}

TEST (Theme, ButtonTextShrinksInHalfPointSteps)
{
    // A short text in a 20 px high button keeps 0.42 x 20.
    EXPECT_FLOAT_EQ (theme::LookAndFeel::buttonTextHeight ("OK", 200, 20), 8.4f);
    // Tall buttons stop at 14.
    EXPECT_FLOAT_EQ (theme::LookAndFeel::buttonTextHeight ("OK", 200, 60), 14.0f);
    // A text that must shrink ends on a step that fits, 0.5 below the first one that did not.
    const juce::String longText ("QUANTIZE CUES AND LOOPS");
    // The start height 0.42 × 30 = 12.6 is too wide for this text in 120 px. The checks below
    // treat 112 px as the room the text has.
    const float h = theme::LookAndFeel::buttonTextHeight (longText, 120, 30);
    EXPECT_LT (h, 0.42f * 30.0f);
    // The result must lie a whole number of 0.5 steps below 12.6, for example 10.6 after four
    // steps.
    const float steps = (0.42f * 30.0f - h) / 0.5f;
    EXPECT_NEAR (steps, std::round (steps), 1e-3);
    EXPECT_LE (std::ceil (theme::font (h, true).getStringWidthFloat (longText)), 112.0f);
    EXPECT_GT (std::ceil (theme::font (h + 0.5f, true).getStringWidthFloat (longText)), 112.0f);
    // Far too narrow: the first height not above 7 is used as it is.
    const float tiny = theme::LookAndFeel::buttonTextHeight (longText, 20, 30);
    // Shrinking stops at the first height not above 7 even if the text still does not fit. From
    // 12.6 that is 6.6, after twelve steps.
    EXPECT_LE (tiny, 7.0f);
    EXPECT_GT (tiny, 6.5f);
    // Below the floor from the start: no shrinking at all.
    EXPECT_FLOAT_EQ (theme::LookAndFeel::buttonTextHeight (longText, 10, 15), 0.42f * 15.0f);
}

/*
 * Gives the program one chained typeface for plain and bold text, built from installed system
 * faces, and a look-and-feel that sends the framework's default sans-serif font to that chain and
 * draws buttons, combo boxes and sliders in the theme's colours. Fonts reach the chain two ways:
 * directly through font(), and indirectly when the framework asks the default look-and-feel for a
 * typeface, which is why the constructor registers itself as default. Combo boxes have three
 * layouts: the framework's own at 60 pixels wide or more, a scaled-down arrow below that, and a
 * "compact" one chosen per box by a property. Button drawing picks its style from the "ownColours"
 * and "tint" properties of each button.
 */
#include "foundation/LookAndFeel.h"

#include <cmath>
#include <map>
#include <vector>

namespace theme
{
namespace
{
// JUCE on Linux draws nothing for a character missing from the chosen face, and its
// FreeType faces quietly hand out glyph 0 instead of reporting the gap. This typeface
// chains installed faces: each character comes from the first face that really has it
// (its outline differs from that face's "missing" glyph), runs of characters from one
// face keep that face's kerning. Glyph numbers carry the face index in their top byte.
class ChainTypeface : public juce::Typeface
{
public:
    // Every face should come in with a non-empty name or as the default typeface; the chain keeps
    // them in this order and the first one also gives the metrics.
    ChainTypeface (const juce::String& faceName, const juce::String& styleName, std::vector<juce::Typeface::Ptr> chain)
        : juce::Typeface (faceName, styleName), faces (std::move (chain))
    {
        for (auto& face : faces)
        {
            juce::Path p;
            face->getOutlineForGlyph ((int) missingProbe, p);
            missing.push_back (p.toString());
        }
    }

    // All vertical metrics come from the first face, so lines keep one height whichever faces
    // supply the characters.
    float getAscent() const override { return faces.front()->getAscent(); }
    float getDescent() const override { return faces.front()->getDescent(); }
    float getHeightToPointsFactor() const override { return faces.front()->getHeightToPointsFactor(); }

    float getStringWidth (const juce::String& text) override
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        getGlyphPositions (text, glyphs, offsets);
        // With empty text, offsets holds only the leading 0, so the width is 0.
        return offsets.getLast();
    }

    // Characters are grouped into runs that share a face, and each run is laid out by that face
    // alone so its kerning applies inside the run. Example: for "ab✓" with a and b in face 0 and ✓
    // in face 2, the first run gives two glyphs at x + its offsets 1 and 2, x then moves to the
    // run's end, and the ✓ glyph is tagged with 2 << 24. Offsets end up one longer than glyphs: a
    // leading 0, then the end of each glyph.
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& offsets) override
    {
        offsets.add (0.0f);
        float x = 0.0f;
        auto p = text.getCharPointer();
        while (! p.isEmpty())
        {
            const int face = faceFor (*p);
            auto runStart = p;
            int count = 0;
            // faceFor is called again for each character; the cache in findFace keeps this cheap
            // after the first lookup.
            while (! p.isEmpty() && faceFor (*p) == face)
            {
                p.getAndAdvance();
                ++count;
            }
            juce::Array<int> runGlyphs;
            juce::Array<float> runOffsets;
            faces[(size_t) face]->getGlyphPositions (juce::String (runStart, p), runGlyphs, runOffsets);
            for (int i = 0; i < count; ++i)
            {
                // The face index goes in the top byte, the face's own glyph number in the low 24
                // bits; getOutlineForGlyph and getEdgeTableForGlyph split them back apart.
                glyphs.add (runGlyphs[i] | (face << 24));
                offsets.add (x + runOffsets[i + 1]);
            }
            x += runOffsets[count];
        }
    }

    bool getOutlineForGlyph (int glyph, juce::Path& path) override
    {
        return faces[faceOf (glyph)]->getOutlineForGlyph (glyph & 0xffffff, path);
    }

    juce::EdgeTable* getEdgeTableForGlyph (int glyph, const juce::AffineTransform& transform, float fontHeight) override
    {
        return faces[faceOf (glyph)]->getEdgeTableForGlyph (glyph & 0xffffff, transform, fontHeight);
    }

    /** The face that draws a character, or -1 when none of them has it. */
    int findFace (juce::juce_wchar c)
    {
        // The cache map is shared by every caller of this typeface, so lookups and inserts happen
        // under the lock.
        const juce::SpinLock::ScopedLockType lock (cacheLock);
        if (auto it = cache.find (c); it != cache.end())
            return it->second;
        int found = -1;
        // Whitespace and control characters have empty outlines, which faceHas would reject, so
        // they go straight to the first face instead of being reported as missing.
        if (juce::CharacterFunctions::isWhitespace (c) || c < 0x20)
            found = 0;
        else
            for (size_t i = 0; i < faces.size() && found < 0; ++i)
                if (faceHas (i, c))
                    found = (int) i;
        // A miss (-1) is cached too, so an absent character is probed in every face only once.
        cache[c] = found;
        return found;
    }

private:
    static constexpr juce::juce_wchar missingProbe = 0x10fffd; // a private-use code point no face maps

    std::vector<juce::Typeface::Ptr> faces;
    std::vector<juce::String> missing;
    juce::SpinLock cacheLock;
    std::map<juce::juce_wchar, int> cache;

    // The top byte is clamped into the face list, so a glyph number with no face tag, or an
    // out-of-range one, falls back to the first face.
    size_t faceOf (int glyph) const { return (size_t) juce::jlimit (0, (int) faces.size() - 1, glyph >> 24); }

    // A character none of the faces has is drawn by the first one, as before.
    int faceFor (juce::juce_wchar c) { return juce::jmax (0, findFace (c)); }

    bool faceHas (size_t i, juce::juce_wchar c)
    {
        juce::Path p;
        faces[i]->getOutlineForGlyph ((int) c, p);
        // A face has the character only when the outline is non-empty and differs from that face's
        // recorded missing-glyph outline.
        return ! p.isEmpty() && p.toString() != missing[i];
    }
};

// A face that comes back without a name is treated as not installed, so the chain never holds it.
juce::Typeface::Ptr systemFace (const char* family, const char* style)
{
    auto face = juce::Typeface::createSystemTypefaceFor (juce::Font (family, style, 12.0f));
    return face != nullptr && face->getName().isNotEmpty() ? face : nullptr;
}

// For bold, the bold faces come first and the regular faces follow, so bold text prefers bold
// outlines and still finds characters only the regular faces carry.
juce::Typeface::Ptr makeChain (bool bold)
{
    std::vector<juce::Typeface::Ptr> faces;
    auto add = [&faces] (const char* family, const char* style)
    {
        if (auto face = systemFace (family, style))
            faces.push_back (face);
    };
    // DejaVu Sans holds Latin, the arrows, shapes and music signs of the texts; Symbola
    // the rest (emoji of crate names, "⤢"); Noto covers what either lacks.
    if (bold)
    {
        add ("DejaVu Sans", "Bold");
        add ("Noto Sans", "Bold");
    }
    add ("DejaVu Sans", "Book");
    add ("Noto Sans", "Regular");
    add ("Symbola", "Regular");
    add ("Noto Sans Symbols2", "Regular");
    add ("Noto Sans Symbols", "Regular");
    add ("Noto Music", "Regular");
    // If no listed family is installed, the framework's default typeface becomes the only face, so
    // the chain is never empty and faces.front() always has something to return.
    if (faces.empty())
        faces.push_back (juce::Font::getDefaultTypefaceForFont (juce::Font (12.0f, bold ? juce::Font::bold : juce::Font::plain)));
    return new ChainTypeface ("ZI KARVELO Sans", bold ? "Bold" : "Regular", std::move (faces));
}
} // namespace

// Both chains are built on the first call and kept for the life of the program.
juce::Typeface::Ptr typeface (bool bold)
{
    static juce::Typeface::Ptr plainFace = makeChain (false);
    static juce::Typeface::Ptr boldFace = makeChain (true);
    return bold ? boldFace : plainFace;
}

bool hasGlyph (juce::juce_wchar character)
{
    // A character counts as drawable only when both the plain and the bold chain have it. The
    // casts hold because typeface() returns only chains made by makeChain.
    return static_cast<ChainTypeface*> (typeface (false).get())->findFace (character) >= 0
           && static_cast<ChainTypeface*> (typeface (true).get())->findFace (character) >= 0;
}

juce::Font font (float height, bool bold)
{
    return juce::Font (typeface (bold)).withHeight (height);
}

// Negative seconds clamp to zero and the sign comes only from the flag. Example: 75.37 gives whole
// 75, minutes 1, seconds 15, tenths 3, so "01:15.3"; with negative set, "-01:15.3". Minutes are
// padded to two digits and grow past them, so 6000 s gives "100:00.0".
juce::String timeString (double seconds, bool negative)
{
    const double s = juce::jmax (seconds, 0.0);
    const auto whole = (juce::int64) std::floor (s);
    const auto minutes = whole / 60;
    const auto secs = whole % 60;
    // Tenths are truncated rather than rounded, and jlimit keeps floating-point error from
    // producing 10.
    const int tenths = juce::jlimit (0, 9, (int) ((s - std::floor (s)) * 10.0));
    return juce::String (negative ? "-" : "") + juce::String (minutes).paddedLeft ('0', 2) + ":"
           + juce::String (secs).paddedLeft ('0', 2) + "." + juce::String (tenths);
}

//==============================================================================
LookAndFeel::LookAndFeel()
{
    // The colours are set before this look-and-feel becomes the default, so nothing resolves
    // colours from it half set up.
    refreshColours();
    // JUCE resolves every control's typeface through the default look-and-feel.
    juce::LookAndFeel::setDefaultLookAndFeel (this);
    // Typefaces the framework cached before this became the default are dropped, so later fonts
    // are resolved again through getTypefaceForFont.
    juce::Typeface::clearTypefaceCache();
}

LookAndFeel::~LookAndFeel()
{
    // Unregisters only when this object is still the default, so another look-and-feel that took
    // over is left in place.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
}

juce::Typeface::Ptr LookAndFeel::getTypefaceForFont (const juce::Font& f)
{
    const auto name = f.getTypefaceName();
    // Both the framework's default sans-serif name and the chain's own name map to the chain,
    // picking plain or bold by the font's flag; other names go to the framework.
    if (name == juce::Font::getDefaultSansSerifFontName() || name == typeface (false)->getName())
        return typeface (f.isBold());
    return juce::LookAndFeel_V4::getTypefaceForFont (f);
}

void LookAndFeel::refreshColours()
{
    setColour (juce::ResizableWindow::backgroundColourId, bg0);
    setColour (juce::ComboBox::backgroundColourId, card);
    setColour (juce::ComboBox::outlineColourId, line);
    setColour (juce::ComboBox::textColourId, text);
    setColour (juce::PopupMenu::backgroundColourId, card);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, blue);
    setColour (juce::Label::textColourId, dim);
    setColour (juce::TextEditor::backgroundColourId, bg1);
    setColour (juce::TextEditor::outlineColourId, line);
    setColour (juce::TextEditor::focusedOutlineColourId, blue);
    setColour (juce::TextEditor::textColourId, text);
    setColour (juce::ListBox::backgroundColourId, card);
    setColour (juce::TableHeaderComponent::backgroundColourId, bg1);
    setColour (juce::TableHeaderComponent::textColourId, dim);
    setColour (juce::TableHeaderComponent::outlineColourId, line);
    setColour (juce::ScrollBar::thumbColourId, line.brighter (0.3f));
    setColour (juce::Slider::textBoxTextColourId, text);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::BubbleComponent::backgroundColourId, card);
    setColour (juce::ResizableWindow::backgroundColourId, bg1);
    setColour (juce::ToggleButton::textColourId, text);
    setColour (juce::ToggleButton::tickColourId, mint);
    setColour (juce::ToggleButton::tickDisabledColourId, dim);
    setColour (juce::ComboBox::arrowColourId, text);
    setColour (juce::PopupMenu::textColourId, text);
}

void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                        bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto on = button.findColour (juce::TextButton::buttonOnColourId);
    const auto onRGB = on.withAlpha ((juce::uint8) 0xff);
    const auto bounds = button.getLocalBounds().toFloat();
    // The inset of 1.5 keeps the one-pixel outline inside the bounds; jmax keeps the size from
    // going negative on buttons smaller than 3 pixels.
    const juce::Rectangle<float> r (1.5f, 1.5f, juce::jmax (0.0f, bounds.getWidth() - 3.0f), juce::jmax (0.0f, bounds.getHeight() - 3.0f));

    if (button.getProperties().contains ("ownColours"))
    {
        // The button's own colour, lightened a little under the mouse and when pressed.
        g.setColour (button.findColour (juce::TextButton::buttonColourId));
        g.fillRoundedRectangle (r, 6.0f);
        if (shouldDrawButtonAsDown || shouldDrawButtonAsHighlighted)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (shouldDrawButtonAsDown ? 0x33 : 0x1a)));
            g.fillRoundedRectangle (r, 6.0f);
        }
        return;
    }

    // A pressed or toggled-on button gets a soft halo over its full bounds at alpha 0x40, then the
    // on colour itself in the inset rectangle.
    if (shouldDrawButtonAsDown || button.getToggleState())
    {
        g.setColour (onRGB.withAlpha ((juce::uint8) 0x40));
        g.fillRoundedRectangle (bounds, 7.0f);
        g.setColour (on);
        g.fillRoundedRectangle (r, 6.0f);
        return;
    }

    // onRGB drops the colour's own alpha, so these tint levels are the same whatever alpha the on
    // colour carries.
    if (button.getProperties().contains ("tint"))
    {
        g.setColour (onRGB.withAlpha ((juce::uint8) (shouldDrawButtonAsHighlighted ? 0x33 : 0x1f)));
        g.fillRoundedRectangle (r, 6.0f);
        g.setColour (onRGB.withAlpha ((juce::uint8) 0xcc));
        g.drawRoundedRectangle (r, 6.0f, 1.0f);
        return;
    }

    g.setColour (shouldDrawButtonAsHighlighted ? card.brighter (0.15f) : card);
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (line);
    g.drawRoundedRectangle (r, 6.0f, 1.0f);
}

float LookAndFeel::buttonTextHeight (const juce::String& label, int buttonWidth, int buttonHeight)
{
    // Starts at 42% of the height, capped at 14, and shrinks in half-pixel steps until the bold
    // label fits within the width less 8. The loop stops once the height reaches 7 or less, so it
    // can end as low as 6.5; a button 16 pixels high or less keeps 0.42 of its height unchecked
    // (10 gives 4.2).
    float h = juce::jmin (0.42f * (float) buttonHeight, 14.0f);
    if (h > 7.0f)
    {
        auto width = [&label] (float height) { return std::ceil (font (height, true).getStringWidthFloat (label)); };
        float w = width (h);
        while (w > (float) (buttonWidth - 8))
        {
            h -= 0.5f;
            if (h <= 7.0f)
                break;
            w = width (h);
        }
    }
    return h;
}

void LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool shouldDrawButtonAsDown)
{
    const auto label = button.getButtonText();
    g.setFont (font (buttonTextHeight (label, button.getWidth(), button.getHeight()), true));

    // The text colour follows the same branches as drawButtonBackground, so each background style
    // gets a matching label.
    if (button.getProperties().contains ("ownColours"))
        g.setColour (button.findColour (juce::TextButton::textColourOffId));
    else if (shouldDrawButtonAsDown || button.getToggleState())
        g.setColour (juce::Colours::white);
    else if (button.getProperties().contains ("tint"))
        g.setColour (button.findColour (juce::TextButton::buttonOnColourId));
    else
        g.setColour (text.withAlpha ((juce::uint8) 0xcc));

    // The label is inset 3 pixels each side; drawFittedText may still squeeze it to 90% width if
    // buttonTextHeight could not make it fit.
    g.drawFittedText (label, juce::Rectangle<int> (3, 0, juce::jmax (0, button.getWidth() - 6), juce::jmax (0, button.getHeight())),
                      juce::Justification::centred, 1, 0.9f);
}

int LookAndFeel::comboArrowSpace (int boxWidth)
{
    // Below 60 pixels the arrow takes 3/8 of the width (40 gives 15), otherwise the fixed 30 that
    // marks the framework's own layout elsewhere in this file.
    return boxWidth < 60 ? juce::jmax (0, boxWidth) * 3 / 8 : 30;
}

namespace
{
const juce::Identifier compactComboProperty { "compact" };
const juce::BorderSize<int> compactLabelBorder { 1, 3, 1, 1 };

bool isCompact (const juce::ComboBox& box) { return box.getProperties().contains (compactComboProperty); }
// Compact boxes use 60% of the box height for text, kept within 7 to 12, and 5/8 of the height for
// the arrow, at least 6. Example: height 16 gives a 9.6 font and a 10-pixel arrow.
float compactFontHeight (int boxHeight) { return juce::jlimit (7.0f, 12.0f, 0.6f * (float) boxHeight); }
int compactArrowSpace (int boxHeight) { return juce::jmax (6, boxHeight * 5 / 8); }
} // namespace

void LookAndFeel::makeCompact (juce::ComboBox& box)
{
    box.getProperties().set (compactComboProperty, true);
    // The box is told its look changed so it lays out its label again with the compact font and
    // bounds.
    box.lookAndFeelChanged();
}

int LookAndFeel::compactComboWidth (const juce::String& shown, int boxHeight)
{
    const float textWidth = font (compactFontHeight (boxHeight), false).getStringWidthFloat (shown);
    // The label sits one pixel inside the box; its margins, then the arrow.
    return (int) std::ceil (textWidth) + 1 + compactLabelBorder.getLeftAndRight() + compactArrowSpace (boxHeight);
}

// Returns the narrowest width below 60 whose label, the box less its arrow space and 10 pixels of
// margins, holds the text. Example: text 20 wide gives 47, since 47 − 17 − 10 = 20 while 46 leaves
// only 19. Text too wide for that gets the fixed 30-pixel arrow plus the margins.
int LookAndFeel::comboWidthFor (const juce::String& shown, int boxHeight)
{
    // The framework's font for the box; the label is the box less its arrow space, with
    // the label's own margins of 5 on each side.
    const int textWidth = (int) std::ceil (juce::Font (juce::jmin (16.0f, 0.85f * (float) boxHeight)).getStringWidthFloat (shown));
    for (int w = 1; w < 60; ++w)
        if (w - comboArrowSpace (w) - 10 >= textWidth)
            return w;
    return textWidth + 10 + 30;
}

juce::Font LookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    if (isCompact (box))
        return font (compactFontHeight (box.getHeight()), false);
    return juce::LookAndFeel_V4::getComboBoxFont (box);
}

void LookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                                int buttonW, int buttonH, juce::ComboBox& box)
{
    // The compact arrow space is capped at the box width; the framework draws only the non-compact
    // boxes that are 60 pixels wide or more.
    const int space = isCompact (box) ? juce::jmin (width, compactArrowSpace (height)) : comboArrowSpace (width);
    if (space == 30 && ! isCompact (box))
    {
        juce::LookAndFeel_V4::drawComboBox (g, width, height, isButtonDown, buttonX, buttonY, buttonW, buttonH, box);
        return;
    }

    // The framework's box with its arrow scaled down to the narrow box's arrow space.
    const auto boxBounds = juce::Rectangle<int> (0, 0, width, height).toFloat();
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (boxBounds, 3.0f);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (boxBounds.reduced (0.5f, 0.5f), 3.0f, 1.0f);

    // The framework's 30-pixel arrow shape is scaled by space / 30. Example: space 15 gives s =
    // 0.5, a chevron 10 pixels wide starting 1.5 in from the arrow area's left, stroked at the
    // 1.5-pixel minimum.
    const float s = (float) space / 30.0f;
    const float left = (float) (width - space), right = left + 20.0f * s, cy = (float) height * 0.5f;
    juce::Path path;
    path.startNewSubPath (left + 3.0f * s, cy - 2.0f * s);
    path.lineTo ((left + right) * 0.5f, cy + 3.0f * s);
    path.lineTo (right - 3.0f * s, cy - 2.0f * s);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.2f));
    g.strokePath (path, juce::PathStrokeType (juce::jmax (1.5f, 2.0f * s)));
}

void LookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    if (isCompact (box))
    {
        const int space = compactArrowSpace (box.getHeight());
        // The label starts one pixel inside the box and ends where the arrow space begins, with
        // the compact margins and font.
        label.setBounds (1, 1, juce::jmax (0, box.getWidth() - 1 - space), juce::jmax (0, box.getHeight() - 2));
        label.setBorderSize (compactLabelBorder);
        label.setFont (getComboBoxFont (box));
        return;
    }
    const int space = comboArrowSpace (box.getWidth());
    if (space == 30)
    {
        juce::LookAndFeel_V4::positionComboBoxText (box, label);
        return;
    }
    // Narrow non-compact boxes keep the label's own border and only move its right edge to clear
    // the smaller arrow.
    label.setBounds (1, 1, juce::jmax (0, box.getWidth() - space), juce::jmax (0, box.getHeight() - 2));
    label.setFont (getComboBoxFont (box));
}

void LookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float, float,
                                    juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const float fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;
    const float cx = fx + fw / 2.0f, cy = fy + fh / 2.0f;
    const juce::Colour thumbBody { 0xff2c3160 };

    // Vertical sliders with the "thin" property get a dark 6-pixel track and a plain light thumb,
    // with no value fill.
    if (style == juce::Slider::LinearVertical && slider.getProperties().contains ("thin"))
    {
        g.setColour (juce::Colour (0xff0b0d22));
        g.fillRoundedRectangle (cx - 3.0f, fy, 6.0f, fh, 3.0f);
        g.setColour (juce::Colour (0xffdfe3ff));
        g.fillRoundedRectangle (cx - 15.0f, sliderPos - 6.0f, 30.0f, 12.0f, 3.0f);
        return;
    }

    if (style == juce::Slider::LinearVertical)
    {
        g.setColour (line);
        g.fillRoundedRectangle (cx - 2.0f, fy, 4.0f, fh, 2.0f);

        // sliderPos is a pixel position. The fill runs from the middle when the range goes below
        // zero, otherwise from the bottom, and jmin/jmax order the two ends whichever side the
        // thumb is on.
        const float start = slider.getMinimum() < 0.0 ? fy + fh / 2.0f : fy + fh;
        const float top = juce::jmin (start, sliderPos), bottom = juce::jmax (start, sliderPos);
        g.setColour (slider.findColour (juce::Slider::trackColourId).withAlpha ((juce::uint8) 0xcc));
        g.fillRect (cx - 2.0f, top, 4.0f, bottom - top);

        const juce::Rectangle<float> thumb (cx - 18.0f, sliderPos - 7.0f, 36.0f, 14.0f);
        g.setColour (thumbBody);
        g.fillRoundedRectangle (thumb, 3.0f);
        g.setColour (juce::Colours::white);
        g.fillRect (thumb.getX() + 4.0f, thumb.getY() + 6.0f, 28.0f, 2.0f);
        return;
    }

    // Horizontal sliders draw only the track and a vertical-line thumb, with no value fill.
    g.setColour (line);
    g.fillRoundedRectangle (fx, cy - 2.0f, fw, 4.0f, 2.0f);
    const juce::Rectangle<float> thumb (sliderPos - 9.0f, cy - 16.0f, 18.0f, 32.0f);
    g.setColour (thumbBody);
    g.fillRoundedRectangle (thumb, 3.0f);
    g.setColour (juce::Colours::white);
    g.fillRect (thumb.getX() + 8.0f, thumb.getY() + 4.0f, 2.0f, 24.0f);
}

void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                                    float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const juce::Rectangle<float> area ((float) x + 4.0f, (float) y + 4.0f, juce::jmax (0.0f, (float) width - 8.0f),
                                       juce::jmax (0.0f, (float) height - 8.0f));
    const float radius = juce::jmin (area.getWidth(), area.getHeight()) / 2.0f;
    const auto centre = area.getCentre();
    const float angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const bool bipolar = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
    // A range that crosses zero fills from the middle of the arc, so the fill grows either way
    // from centre; otherwise it fills from the start angle.
    const float origin = bipolar ? (rotaryStartAngle + rotaryEndAngle) / 2.0f : rotaryStartAngle;
    const juce::PathStrokeType stroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path background;
    background.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (line);
    g.strokePath (background, stroke);

    juce::Path value;
    // The arc's ends are ordered so that values on either side of the origin draw the same way.
    value.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, juce::jmin (origin, angle), juce::jmax (origin, angle), true);
    g.setColour (slider.findColour (juce::Slider::rotarySliderFillColourId));
    g.strokePath (value, stroke);

    const float knob = radius - 6.0f;
    // Knobs are only filled when the radius leaves more than 6 pixels inside the arc.
    if (knob > 0.0f)
    {
        g.setColour (cardHi);
        g.fillEllipse (centre.x - knob, centre.y - knob, knob * 2.0f, knob * 2.0f);
    }

    // Angle 0 points up and larger angles turn clockwise, hence sine for x and negative cosine for
    // y; the pointer runs from 30% to 90% of the knob radius.
    const juce::Point<float> d (std::sin (angle) * knob, -std::cos (angle) * knob);
    g.setColour (juce::Colours::white);
    g.drawLine ({ centre + d * 0.3f, centre + d * 0.9f }, 2.0f);
}
} // namespace theme

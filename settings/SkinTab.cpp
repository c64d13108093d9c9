// The Skin tab of the settings overlay: the three platter-skin cards, the logo import and
// the choice of the visuals' logo.

#include "settings/SettingsPanel.h"

#include "foundation/Logos.h"
#include "foundation/LookAndFeel.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "foundation/Theme.h"
#include "platform/Paths.h"
#include "settings/LogoImport.h"

//==============================================================================
// The cards

juce::Point<float> SettingsPanel::SkinCard::discCentre (float w, float h)
{
    // The disc sits in the card minus 26 px at each side; vertically the card loses 48 px and then
    // 48 more for the dot and name strip below. For a 250 x 300 card, aw = 198 and ah = 252 - 48 =
    // 204, so the centre is (125, 128).
    const float aw = juce::jmax (0.0f, w - 52.0f), ah = juce::jmax (0.0f, juce::jmax (0.0f, h - 48.0f) - 48.0f);
    return { 26.0f + aw / 2.0f, 26.0f + ah / 2.0f };
}

float SettingsPanel::SkinCard::discRadius (float w, float h)
{
    // This uses the same area as discCentre, and the shorter side sets the size. The 250 x 300
    // card gets radius min (198, 204) / 2 = 99, and a card too small for the margins gets 0.
    const float aw = juce::jmax (0.0f, w - 52.0f), ah = juce::jmax (0.0f, juce::jmax (0.0f, h - 48.0f) - 48.0f);
    return juce::jmin (aw, ah) / 2.0f;
}

void SettingsPanel::SkinCard::mouseUp (const juce::MouseEvent&)
{
    // If the own-logo card has no logo and none is being decoded, a click opens the chooser
    // instead of selecting a skin whose card would show only "+".
    if (skinIndex == 2 && !theme::customLogo().isValid() && !theme::customLogoPending())
    {
        if (onChooseImage)
            onChooseImage();
        return;
    }
    if (onSelect)
        onSelect();
}

void SettingsPanel::SkinCard::paint (juce::Graphics& g)
{
    const float w = (float)getWidth(), h = (float)getHeight();
    // The choice is read from prefs() on every paint, so the cards need a repaint after the skin
    // changes.
    const bool chosen = prefs().skin == skinIndex;

    // The frame is inset by 2 px so the 3 px border of the chosen card, drawn centred on the path,
    // stays inside the component.
    const juce::Rectangle<float> frame (2.0f, 2.0f, juce::jmax (0.0f, w - 4.0f), juce::jmax (0.0f, h - 4.0f));
    g.setColour (theme::bg1);
    g.fillRoundedRectangle (frame, 10.0f);
    g.setColour (chosen ? theme::blue : theme::line);
    g.drawRoundedRectangle (frame, 10.0f, chosen ? 3.0f : 1.0f);

    const auto c = discCentre (w, h);
    const float R = discRadius (w, h);
    const juce::Rectangle<float> disc (c.x - R, c.y - R, 2.0f * R, 2.0f * R);
    // Index 0, and any negative index, draws the classic disc with a sample tempo text in a band
    // 0.4 R tall across its middle.
    if (skinIndex <= 0)
    {
        g.setColour (juce::Colour (0xff0b0d22));
        g.fillEllipse (disc);
        g.setColour (theme::line);
        g.drawEllipse (disc, 3.0f);
        g.setColour (theme::text);
        g.setFont (theme::font (0.34f * R, true));
        g.drawText ("124.0", juce::Rectangle<float> (c.x - R, c.y - 0.2f * R, 2.0f * R, 0.4f * R), juce::Justification::centred,
                    false);
    }
    else
    {
        g.setColour (juce::Colour (0xff0b0b0f));
        g.fillEllipse (disc);
        // An invalid image falls through to the "+" placeholder, for the branded card as well as
        // the own-logo card.
        const auto image = skinIndex == 1 ? theme::velmoraLogo() : theme::customLogo();
        if (!image.isValid())
        {
            g.setColour (theme::dim);
            g.setFont (theme::font (0.5f * R, true));
            g.drawText ("+", disc, juce::Justification::centred, false);
        }
        else
        {
            // The image covers a square 12 % wider than the visible circle, centred on it.
            const float r = 0.76f * R;
            // The saved state restores the clip when this block ends, so the dot and the name
            // below are not clipped to the circle.
            juce::Graphics::ScopedSaveState saved (g);
            juce::Path circle;
            circle.addEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r);
            g.reduceClipRegion (circle);
            const float iw = (float)image.getWidth(), ih = (float)image.getHeight();
            // The image is scaled to fit a 2.24 r square with its aspect kept, then centred in it.
            // With r = 75, a 1000 x 500 image gets s = 0.168 and is drawn 168 x 84, 42 px below
            // the square's top; the circle clips its outer edge.
            const float s = juce::jmin (2.24f * r / iw, 2.24f * r / ih);
            const float x = c.x - 1.12f * r + (2.24f * r - iw * s) / 2.0f;
            const float y = c.y - 1.12f * r + (2.24f * r - ih * s) / 2.0f;
            g.drawImageTransformed (image, juce::AffineTransform::scale (s).translated (x, y));
        }
    }

    g.setColour (chosen ? theme::mint : theme::dim);
    g.fillEllipse (20.0f, h - 32.0f, 14.0f, 14.0f);

    g.setColour (theme::text);
    g.setFont (theme::font (14.0f, true));
    // Only the branded card's name is fixed; the other two come from tr in the current language.
    const auto name = skinIndex == 2 ? tr ("skinMine") : skinIndex == 1 ? juce::String ("Velmora Party") : tr ("skinClassic");
    g.drawText (name, juce::Rectangle<float> (42.0f, h - 40.0f, w - 54.0f, 30.0f), juce::Justification::centredLeft, true);
}

//==============================================================================
// The tab

void SettingsPanel::buildSkinTab()
{
    // Each card's index is the value it writes to prefs().skin.
    for (int index = 0; index < 3; ++index)
    {
        auto* card = skinCards.add (new SkinCard());
        card->skinIndex = index;
        card->onSelect = [this, index]
        {
            // Every card is repainted because the previously chosen card must lose its blue border
            // and mint dot.
            prefs().skin = index;
            notifyChange();
            for (auto* each : skinCards)
                each->repaint();
        };
        card->onChooseImage = [this] { chooseLogo(); };
        // Tab 3 is the Skin tab in tabKeys order.
        add (3, *card);
    }

    loadImageButton.onClick = [this] { chooseLogo(); };
    add (3, loadImageButton);

    // Items and selection come from applyTexts (the "My logo" item follows the language).
    visualsLogoBox.onChange = [this]
    {
        // Item ids start at 1 because a ComboBox id of 0 means no selection, so item 1 stores 0.
        // No selection would store -1.
        prefs().visualsLogo = visualsLogoBox.getSelectedId() - 1;
        notifyChange();
    };
    add (3, visualsLogoBox);
}

void SettingsPanel::layoutSkin (juce::Rectangle<int> r)
{
    const int x = r.getX(), w = r.getWidth();
    heading (r, "skinHdr");
    auto cardRow = r.removeFromTop (300);
    // Each card gets a third of the width left after two 24 px gaps, at most 250 px. A width of
    // 900 gives (900 - 48) / 3 = 284, which is capped to 250.
    const int cardWidth = juce::jmax (0, juce::jmin ((w - 48) / 3, 250));
    for (auto* card : skinCards)
    {
        card->setBounds (cardRow.removeFromLeft (cardWidth));
        cardRow.removeFromLeft (24);
    }
    r.removeFromTop (14);
    auto row = r.removeFromTop (30);
    // removeFromLeft takes no more than the row holds, so on a narrow tab the label and combo
    // shrink to nothing instead of spilling over.
    const int L = juce::jmin (w, 220);
    loadImageButton.setBounds (x, row.getY(), L, 30);
    row.removeFromLeft (L);
    row.removeFromLeft (juce::jmin (w - L, 30));
    visualsLogoLabelArea = row.removeFromLeft (190);
    const auto combo = row.removeFromLeft (200);
    // The combo is inset 2 px at top and bottom, so a 30 px row gives a 26 px box.
    visualsLogoBox.setBounds (combo.getX(), row.getY() + 2, combo.getWidth(), juce::jmax (row.getHeight() - 4, 0));
}

//==============================================================================
// Importing a logo

juce::String SettingsPanel::logoPatterns()
{
    return "*.png;*.jpg;*.jpeg;*.webp;*.heic;*.PNG;*.JPG;*.JPEG;*.WEBP;*.HEIC";
}

juce::File SettingsPanel::logoStartFolder()
{
    auto folder = kvo::paths::userPicturesFolder();
    // The loop stops at the root, whose parent is itself, so it ends even when no folder on the
    // path exists.
    while (!folder.isDirectory() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();
    return folder;
}

void SettingsPanel::chooseLogo()
{
    // The chooser is kept in a member so it outlives this call while it is open; a new one
    // replaces the previous one.
    chooser = std::make_unique<juce::FileChooser> (tr ("loadImage"), logoStartFolder(), logoPatterns());
    // The SafePointer turns null if the panel is deleted before the DJ answers.
    juce::Component::SafePointer<SettingsPanel> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe] (const juce::FileChooser& fc)
                          {
                              if (safe != nullptr)
                                  safe->logoChosen (fc.getResult());
                          });
}

void SettingsPanel::logoChosen (const juce::File& result)
{
    // A cancelled chooser gives an empty path; folders and files that no longer exist are ignored
    // as well.
    if (result.getFullPathName().isEmpty() || !result.existsAsFile())
        return;
    // The copy and its decode check run in the background (a logo may be tens of MB); the
    // preferences change on the message thread even when the overlay has closed meanwhile.
    juce::Component::SafePointer<SettingsPanel> safe (this);
    kvo::logoimport::importAsync (result,
                                  [safe] (const kvo::logoimport::Result& imported)
                                  {
                                      // On a failed import only the warning appears; the
                                      // preferences and the old logo are left unchanged.
                                      if (!imported.ok)
                                      {
                                          juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                                                  tr ("loadImage"), tr ("logoRefused"));
                                          return;
                                      }
                                      // Decoded by the import already: shown at once, not decoded again.
                                      theme::adoptCustomLogo (imported.logo.getFullPathName(), imported.image);
                                      // The stored path is that of the imported copy in the data
                                      // folder, not the file the DJ picked.
                                      prefs().customLogo = imported.logo.getFullPathName();
                                      prefs().skin = 2;
                                      // The change hook is called on prefs() directly because the
                                      // panel, and with it notifyChange, may already be gone.
                                      if (prefs().onChange)
                                          prefs().onChange();
                                      // The cards are repainted only while the panel still exists.
                                      if (safe != nullptr)
                                          for (auto* card : safe->skinCards)
                                              card->repaint();
                                  });
}

// The Skin tab: importing the DJ's logo into the data folder (and refusing what cannot
// be shown without losing the old logo), the three cards and the visuals-logo choice.

#include "SettingsFixture.h"
#include "foundation/Logos.h"
#include "settings/LogoImport.h"
#include "support/LogoGate.h"
#include "support/MessageLoop.h"
#include "support/RepaintCounter.h"
#include "support/Snapshots.h"
#include "tracks/StemManager.h"

namespace
{
using kvo::test::SettingsFixture;

/** A small image file written by the framework's own encoders. */
juce::File writeImage (const juce::File& file, juce::Colour colour, bool jpeg = false)
{
    juce::Image image (juce::Image::RGB, 40, 30, true);
    image.clear (image.getBounds(), colour);
    // FileOutputStream writes after any bytes already in the file, so the old file is deleted
    // first; otherwise a second run would leave two images in one file.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpg;
    // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions that return
    // void, and this one returns the file.
    const bool ok = jpeg ? jpg.writeImageToStream (image, out) : png.writeImageToStream (image, out);
    EXPECT_TRUE (ok);
    return file;
}

// Lists the folder's direct children, both files and folders, without following links, sorted
// case-sensitively; joined with "," the tests compare a whole folder at once, e.g.
// "mylogo_1000.png".
juce::StringArray names (const juce::File& dir)
{
    juce::StringArray list;
    for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        list.add (f.getFileName());
    list.sort (false);
    return list;
}

struct SkinFixture : SettingsFixture
{
    void SetUp() override
    {
        SettingsFixture::SetUp();
        // A fresh folder per test, named with a Uuid, so runs never share or overwrite each
        // other's source images.
        work = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("skin-" + juce::Uuid().toString());
        ASSERT_TRUE (work.createDirectory());
        // The real logo folder under the data folder; it is emptied so every test starts with no
        // logo imported.
        logoDir = StemManager::baseDir().getChildFile ("Logo");
        logoDir.deleteRecursively();
    }
    void TearDown() override
    {
        // Waits up to 10 s for a running import to end before the folders it may write into are
        // deleted, then closes any message a refusal left open.
        kvo::test::pumpUntil ([] { return !kvo::logoimport::busy(); }, 10000);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        kvo::test::dismissModals();
        work.deleteRecursively();
        logoDir.deleteRecursively();
        SettingsFixture::TearDown();
    }
    /** Chooses a file on the panel and waits until its import has answered. */
    void choose (SettingsPanel& p, const juce::File& file)
    {
        // The import answers in two steps: the pump waits until it is no longer busy, and the
        // extra 30 ms of message loop lets its result reach the preferences and the panel before
        // the test reads them.
        p.logoChosen (file);
        ASSERT_TRUE (kvo::test::pumpUntil ([] { return !kvo::logoimport::busy(); }, 10000));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    }
    static int modals() { return juce::ModalComponentManager::getInstance()->getNumModalComponents(); }

    juce::File work, logoDir;
};

TEST_F (SkinFixture, ImportKeepsOnlyTheNewLogo)
{
    const auto first = writeImage (work.getChildFile ("first.png"), juce::Colours::red);
    const auto second = writeImage (work.getChildFile ("SECOND.JPG"), juce::Colours::green, true);

    // The third argument becomes the name's suffix: 1000 gives "mylogo_1000.png", the extension
    // taken from the source file.
    auto a = kvo::logoimport::importInto (logoDir, first, 1000);
    ASSERT_TRUE (a.ok);
    EXPECT_EQ (names (logoDir).joinIntoString (","), "mylogo_1000.png");
    // "SECOND.JPG" with 2000 must replace the first logo and lower-case the extension to give
    // "mylogo_2000.jpg"; the source files stay where they are.
    auto b = kvo::logoimport::importInto (logoDir, second, 2000);
    ASSERT_TRUE (b.ok);
    // Only the second, its extension in lower case.
    EXPECT_EQ (names (logoDir).joinIntoString (","), "mylogo_2000.jpg");
    EXPECT_EQ (b.logo, logoDir.getChildFile ("mylogo_2000.jpg"));
    EXPECT_TRUE (first.existsAsFile());
    EXPECT_TRUE (second.existsAsFile());

    // The current logo chosen again from inside the folder is still there to copy.
    auto again = kvo::logoimport::importInto (logoDir, b.logo, 3000);
    ASSERT_TRUE (again.ok);
    EXPECT_EQ (names (logoDir).joinIntoString (","), "mylogo_3000.jpg");
    // Decoding the copy shows it is a whole image, not just a file with the right name.
    EXPECT_TRUE (theme::loadLogoFile (again.logo).isValid());
}

TEST_F (SkinFixture, RefusedFilesLeaveTheOldLogo)
{
    const auto good = writeImage (work.getChildFile ("good.png"), juce::Colours::red);
    ASSERT_TRUE (kvo::logoimport::importInto (logoDir, good, 1000).ok);

    // The first half of a valid PNG's bytes: the right header, but the image stops partway.
    juce::MemoryBlock png;
    good.loadFileAsData (png);
    const auto truncated = work.getChildFile ("truncated.png");
    truncated.replaceWithData (png.getData(), png.getSize() / 2);
    const auto webp = work.getChildFile ("logo.webp");
    webp.replaceWithText ("RIFF\x10\0\0\0WEBPVP8 ");
    const auto heic = work.getChildFile ("logo.HEIC");
    heic.replaceWithText ("\0\0\0\x18" "ftypheic");
    // A ".png" name with text inside, so the refusal cannot rest on the extension alone.
    const auto text = work.getChildFile ("notes.png");
    text.replaceWithText ("not an image");

    // Also the work folder itself and a file that does not exist; each must fail with the folder
    // still holding exactly the first logo.
    for (const auto& bad : { truncated, webp, heic, text, work, work.getChildFile ("missing.png") })
    {
        const auto r = kvo::logoimport::importInto (logoDir, bad, 2000);
        EXPECT_FALSE (r.ok) << bad.getFileName();
        // The old logo stays and no temporary copy is left behind.
        EXPECT_EQ (names (logoDir).joinIntoString (","), "mylogo_1000.png") << bad.getFileName();
    }

    // A file standing where the folder must be: refused, the file untouched.
    const auto blocked = work.getChildFile ("Logo");
    blocked.replaceWithText ("keep me");
    EXPECT_FALSE (kvo::logoimport::importInto (blocked, good, 3000).ok);
    EXPECT_EQ (blocked.loadFileAsString(), "keep me");
}

TEST_F (SkinFixture, SymlinksInsideTheFolderAreRemovedNotFollowed)
{
    const auto outside = work.getChildFile ("outside");
    ASSERT_TRUE (outside.createDirectory());
    const auto target = outside.getChildFile ("precious.txt");
    target.replaceWithText ("precious");
    ASSERT_TRUE (logoDir.createDirectory());
    // createSymbolicLink is called on the target and makes the link at the given path: logoDir
    // holds link.png pointing at the text file and linkdir pointing at the outside folder.
    ASSERT_TRUE (target.createSymbolicLink (logoDir.getChildFile ("link.png"), true));
    ASSERT_TRUE (outside.createSymbolicLink (logoDir.getChildFile ("linkdir"), true));

    const auto good = writeImage (work.getChildFile ("good.png"), juce::Colours::red);
    ASSERT_TRUE (kvo::logoimport::importInto (logoDir, good, 1000).ok);
    EXPECT_EQ (names (logoDir).joinIntoString (","), "mylogo_1000.png");
    EXPECT_EQ (target.loadFileAsString(), "precious");
    EXPECT_TRUE (outside.isDirectory());
}

TEST_F (SkinFixture, PanelImportSetsThePreferencesOrTellsTheDj)
{
    auto& p = build();
    // Tab 3 is the Skin tab.
    p.showTab (3);
    const auto good = writeImage (work.getChildFile ("Logo Me.PNG"), juce::Colours::red);

    // A cancelled chooser or a folder: nothing happens.
    for (const auto& nothing : { juce::File(), work })
    {
        p.logoChosen (nothing);
        EXPECT_FALSE (kvo::logoimport::busy());
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (changes, 0);
    // skin 1 is the value resetSettingsPrefs takes from a default Prefs.
    EXPECT_EQ (prefs().skin, 1);
    EXPECT_TRUE (prefs().customLogo.isEmpty());

    choose (p, good);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (prefs().skin, 2);
    const juce::File logo (prefs().customLogo);
    EXPECT_EQ (logo.getParentDirectory(), logoDir);
    EXPECT_TRUE (logo.getFileName().startsWith ("mylogo_"));
    EXPECT_TRUE (logo.getFileName().endsWith (".png"));
    EXPECT_TRUE (theme::customLogo().isValid());
    EXPECT_EQ (modals(), 0);

    // A WebP file: refused, the DJ told, the old logo and skin kept.
    prefs().skin = 0;
    const auto webp = work.getChildFile ("logo.webp");
    webp.replaceWithText ("RIFF....WEBPVP8 ");
    choose (p, webp);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (prefs().skin, 0);
    EXPECT_EQ (prefs().customLogo, logo.getFullPathName());
    EXPECT_EQ (names (logoDir).joinIntoString (","), logo.getFileName());
    // A refusal shows at least one modal message; a successful import above showed none.
    EXPECT_GE (modals(), 1);
    kvo::test::dismissModals();

    // The overlay closed while the import runs: the preferences still change.
    const auto other = writeImage (work.getChildFile ("other.jpeg"), juce::Colours::blue, true);
    // The panel is destroyed while its import is still busy, yet the result must still be written
    // to the preferences.
    p.logoChosen (other);
    panel.reset();
    ASSERT_TRUE (kvo::test::pumpUntil ([] { return !kvo::logoimport::busy(); }, 10000));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_EQ (prefs().skin, 2);
    EXPECT_TRUE (prefs().customLogo.endsWith (".jpeg"));
    // One file only: the new .jpeg logo, with the earlier .png removed.
    EXPECT_EQ (names (logoDir).size(), 1);
}

TEST_F (SkinFixture, ChooserPatternsAndStartFolder)
{
    // WebP and HEIC files are offered by the chooser in either case even though the import refuses
    // them, as the earlier tests show.
    juce::WildcardFileFilter filter (SettingsPanel::logoPatterns(), "*", "logos");
    for (const char* name : { "a.png", "LOGO.PNG", "b.jpg", "B.JPG", "c.jpeg", "C.JPEG", "d.webp", "D.WEBP", "e.heic", "E.HEIC" })
        EXPECT_TRUE (filter.isFileSuitable (work.getChildFile (name))) << name;
    EXPECT_FALSE (filter.isFileSuitable (work.getChildFile ("x.txt")));
    EXPECT_TRUE (SettingsPanel::logoStartFolder().isDirectory());
}

TEST_F (SkinFixture, CardsSelectOrAskForALogo)
{
    auto& p = build (1500, 920);
    p.showTab (3);
    ASSERT_EQ (p.skinCards.size(), 3);
    // Counts requests for a file instead of opening a real chooser.
    int asked = 0;
    for (auto* card : p.skinCards)
        card->onChooseImage = [&asked] { ++asked; };
    // Calls mouseUp directly with a one-click event at (10, 10) in the card's own coordinates, so
    // no message loop is needed.
    auto release = [] (SettingsPanel::SkinCard& card)
    {
        const juce::Point<float> at (10.0f, 10.0f);
        const auto now = juce::Time::getCurrentTime();
        card.mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                        0.0f, &card, &card, now, at, now, 1, false));
    };

    // No readable logo: the own-logo card asks for one and selects nothing.
    release (*p.skinCards[2]);
    EXPECT_EQ (asked, 1);
    EXPECT_EQ (prefs().skin, 1);
    EXPECT_EQ (changes, 0);
    // The classic card selects at once.
    release (*p.skinCards[0]);
    EXPECT_EQ (prefs().skin, 0);
    EXPECT_EQ (changes, 1);
    // With a readable logo the own-logo card selects skin 2 with one hook call.
    prefs().customLogo = writeImage (work.getChildFile ("mine.png"), juce::Colours::red).getFullPathName();
    release (*p.skinCards[2]);
    EXPECT_EQ (asked, 1);
    EXPECT_EQ (prefs().skin, 2);
    EXPECT_EQ (changes, 2);

    // Geometry on the 940-px card.
    const auto r = p.contentArea.reduced (24, 16);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (p.skinCards[i]->getBounds(), juce::Rectangle<int> (r.getX() + 274 * i, r.getY() + 30, 250, 300)) << i;
    // The disc of a 250 x 300 card has radius 99 and centre (125, 128); 0.76 of that radius is
    // 75.24.
    EXPECT_FLOAT_EQ (SettingsPanel::SkinCard::discRadius (250, 300), 99.0f);
    EXPECT_EQ (SettingsPanel::SkinCard::discCentre (250, 300), juce::Point<float> (125.0f, 128.0f));
    EXPECT_NEAR (0.76f * SettingsPanel::SkinCard::discRadius (250, 300), 75.24f, 1e-4f);
    EXPECT_EQ (p.loadImageButton.getBounds(), juce::Rectangle<int> (r.getX(), r.getY() + 344, 220, 30));
    // The label runs from 250 to 440 and the combo from 440 to 640; the combo's 26-px height sits
    // 2 px lower so that it is centred in the 30-px row.
    EXPECT_EQ (p.visualsLogoLabelArea, juce::Rectangle<int> (r.getX() + 250, r.getY() + 344, 190, 30));
    EXPECT_EQ (p.visualsLogoBox.getBounds(), juce::Rectangle<int> (r.getX() + 440, r.getY() + 346, 200, 26));
}

TEST_F (SkinFixture, VisualsLogoComboFollowsThePreference)
{
    // Only a stored 2 selects item id 3; 1, the out-of-range 0 and 7 all show id 2, and building
    // the panel never rewrites the stored value.
    for (int stored : { 1, 2, 0, 7 })
    {
        prefs().visualsLogo = stored;
        auto& p = build();
        EXPECT_EQ (p.visualsLogoBox.getNumItems(), 2);
        EXPECT_EQ (p.visualsLogoBox.getItemText (0), "BV BLOMVARD");
        EXPECT_EQ (p.visualsLogoBox.getItemId (0), 2);
        EXPECT_EQ (p.visualsLogoBox.getItemText (1), tr ("skinMine"));
        EXPECT_EQ (p.visualsLogoBox.getSelectedId(), stored == 2 ? 3 : 2) << stored;
        EXPECT_EQ (prefs().visualsLogo, stored);
    }
    // The panel built in the last round, where visualsLogo was 7.
    auto& p = *panel;
    changes = 0;
    // A synchronous selection writes 2 (id minus one) and calls the hook once.
    p.visualsLogoBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (prefs().visualsLogo, 2);
    EXPECT_EQ (changes, 1);
    // A language change rebuilds the items and keeps the choice.
    prefs().language = "en";
    p.applyTexts();
    EXPECT_EQ (p.visualsLogoBox.getItemText (1), "My logo");
    EXPECT_EQ (p.visualsLogoBox.getSelectedId(), 3);
    EXPECT_EQ (changes, 1);
}
} // namespace

// The DJ's logo is decoded off the message thread: until its picture is ready the own-logo
// card shows "+" (and a click on it selects the skin, since a logo is coming); then the card
// repaints by itself and shows it.
TEST_F (SkinFixture, TheCardShowsTheLogoOnceItsDecodeLands)
{
    // Set before the panel is built, so the card has to ask for the decode when it is created.
    prefs().customLogo = writeImage (work.getChildFile ("mine.png"), juce::Colours::red).getFullPathName();
    // The gate lives until gate.reset(); the checks in between expect the logo still undecoded.
    auto gate = std::make_unique<kvo::test::LogoGate>();
    auto& p = build();
    p.showTab (3);
    auto& card = *p.skinCards[2];
    // A square twice the half-radius wide around the disc centre: for a 250 x 300 card that is
    // centre (125, 128) and r = 49.5, about 99 px a side.
    const auto c = SettingsPanel::SkinCard::discCentre ((float)card.getWidth(), (float)card.getHeight());
    const float r = 0.5f * SettingsPanel::SkinCard::discRadius ((float)card.getWidth(), (float)card.getHeight());
    const auto middle = juce::Rectangle<float> (c.x - r, c.y - r, 2 * r, 2 * r).toNearestInt();

    EXPECT_FALSE (theme::customLogo().isValid()); // the message thread did not decode it
    EXPECT_TRUE (theme::customLogoPending());
    auto image = kvo::test::render (card);
    kvo::test::savePng (image, "settings-snapshots", "skin-card-logo-decoding.png");
    EXPECT_EQ (kvo::test::pixelsNear (image, middle, juce::Colours::red, 40), 0);
    EXPECT_GT (kvo::test::pixelsNear (image, middle, theme::dim, 30), 30); // "+"

    int asked = 0;
    card.onChooseImage = [&asked] { ++asked; };
    const juce::Point<float> at (10.0f, 10.0f);
    const auto now = juce::Time::getCurrentTime();
    // While the decode is pending the click selects skin 2 and does not ask for a file, so asked
    // stays 0.
    card.mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                    &card, &card, now, at, now, 1, false));
    EXPECT_EQ (asked, 0);
    EXPECT_EQ (prefs().skin, 2);

    // Attached before the gate opens, so the repaint caused by the decode landing is counted.
    auto& repaints = kvo::test::RepaintCounter::on (card);
    gate.reset();
    ASSERT_TRUE (kvo::test::logoDecoded());
    EXPECT_GT (repaints.count, 0);
    // Dropping the cached image makes the next render paint the card again instead of reusing the
    // old "+" picture.
    card.setCachedComponentImage (nullptr);
    image = kvo::test::render (card);
    kvo::test::savePng (image, "settings-snapshots", "skin-card-logo-decoded.png");
    // Every pixel of the middle square must now be red.
    EXPECT_EQ (kvo::test::pixelsNear (image, middle, juce::Colours::red, 40), middle.getWidth() * middle.getHeight());
}

// New controllers on the real main component: the new-device flow against a table of
// service answers, the wizard's opening, closing and saving, the port chooser, and a new
// user's whole way from plugging in an unknown controller to playing with it.
#include "LoadFixture.h"
#include "foundation/Theme.h"
#include "midi/FakeMidiBackend.h"
#include "midi/MidiMap.h"
#include "platform/Dialogs.h"
#include "platform/Launcher.h"
#include "support/FakeFetcher.h"
#include "support/Snapshots.h"

namespace
{
using kvo::test::TableFetcher;

const juce::String indexUrl = ctl::serviceBaseUrl() + "index.json";

juce::String profileJson (const juce::String& device, const juce::String& match)
{
    return R"({"device":")" + device + R"(","match":")" + match
           + R"(","bindings":[{"fn":1,"st":144,"n":11,"enc":0}],"jogs":[{"deck":0,"touchSt":144,"touchN":54}]})";
}

struct Devices : kvo::test::LoadFixture
{
    void SetUp() override
    {
        LoadFixture::SetUp();
        saved = ControllerServices::current();
        savedDialogs = kvo::desktopDialogs();
        kvo::desktopDialogs() = dialogs;
        clock->ms = 10000.0;
        auto& s = ControllerServices::current();
        s.backend = fake;
        s.startTimers = false;
        s.fetcher = service;
        s.clock = clock;
        s.launcher = launcher;
        ctl::folder().deleteRecursively();
        ctl::folder().getParentDirectory().getChildFile ("Profiles").deleteFile();
        midimap::learning() = -1;
        prefs().midiMap = {};
    }
    void TearDown() override
    {
        LoadFixture::TearDown();
        ControllerServices::current() = saved;
        kvo::desktopDialogs() = savedDialogs;
        ctl::folder().deleteRecursively();
        ctl::folder().deleteFile();
    }

    /** deviceAdded and everything it starts, until the lookup (if any) has answered. */
    void plug (const juce::String& port)
    {
        main->deviceAdded (port);
        settle();
    }
    void settle()
    {
        EXPECT_TRUE (pumpUntil ([this] { return main->profiles.pool.getNumJobs() == 0; }));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    }
    int indexRequests() const { return service->asked().indexOf (indexUrl) < 0 ? 0 : countOf (indexUrl); }
    int countOf (const juce::String& url) const
    {
        int n = 0;
        for (const auto& a : service->asked())
            n += a == url ? 1 : 0;
        return n;
    }
    juce::String toast() const { return main->toastText; }
    void clearToast() { main->toastText = {}; }
    static juce::String askedOnDisk()
    {
        auto props = Prefs::openSettingsFile();
        return props->getValue ("askedMidiDevices");
    }
    /** One controller message from a fake port, through the filter and the queue. */
    void inject (const juce::String& id, std::initializer_list<juce::uint8> bytes)
    {
        ASSERT_TRUE (fake->inject (id, bytes));
        main->midi->timerCallback();
    }

    ControllerServices saved;
    std::shared_ptr<kvo::Dialogs> savedDialogs;
    std::shared_ptr<kvo::midi::FakeMidiBackend> fake = std::make_shared<kvo::midi::FakeMidiBackend>();
    std::shared_ptr<TableFetcher> service = std::make_shared<TableFetcher>();
    std::shared_ptr<kvo::ManualClock> clock = std::make_shared<kvo::ManualClock>();
    std::shared_ptr<kvo::RecordingLauncher> launcher = std::make_shared<kvo::RecordingLauncher>();
    std::shared_ptr<kvo::RecordingDialogs> dialogs = std::make_shared<kvo::RecordingDialogs>();
};
} // namespace

TEST_F (Devices, TheHookReachesTheFlowWhenAPortOpens)
{
    auto& m = build();
    fake->addInput ("Acme Port MIDI 1", "30-0");
    m.midi->timerCallback();
    settle();
    EXPECT_EQ (indexRequests(), 1);
    ASSERT_EQ (dialogs->questions.size(), 1u);
}

TEST_F (Devices, DeviceAddedTable)
{
    ctl::folder().createDirectory();
    ctl::folder().getChildFile ("local.json").replaceWithText (profileJson ("Acme Local", "acme local"));
    service->set (indexUrl, R"({"profiles":[
        {"match":"Online Box","file":""},
        {"match":"","file":"x.json"},
        {"match":"Online Box","file":"online.json"},
        {"match":"Broken Box","file":"broken.json"},
        {"match":"Broken Box","file":"online.json"},
        {"match":"Stranger","file":"stranger.json"}]})");
    service->set (ctl::serviceBaseUrl() + "online.json", profileJson ("Online Box Mk2", "Online Box"));
    service->set (ctl::serviceBaseUrl() + "broken.json", "{ not json");
    service->set (ctl::serviceBaseUrl() + "stranger.json", profileJson ("Somebody Else", "Somebody Else"));
    auto& m = build();

    struct Row
    {
        const char* port;
        const char* toastKey; // nullptr: no toast
        int newIndexRequests;
        int newQuestions;
    };
    const Row rows[] = {
        { "IAC Driver Bus 1", nullptr, 0, 0 },
        { "Network Session 1", nullptr, 0, 0 },
        { "xxNETWORKyy", nullptr, 0, 0 },
        { "my session port", nullptr, 0, 0 },
        { "ACME LOCAL MIDI 1", "profileOk", 0, 0 },
        { "ACME LOCAL MIDI 1", "profileOk", 0, 0 }, // re-plugged: installed again, still no lookup
        { "DDJ-XP9 MIDI 1", nullptr, 1, 0 },       // looked up, never asked
        { "DDJ-XP9 MIDI 1", nullptr, 0, 0 },       // once per run
        { "Online Box Mk2 MIDI 1", "profileDl", 1, 0 },
        { "Broken Box MIDI 1", nullptr, 1, 1 },    // the first match is broken: the second is not tried
        { "Stranger Box", nullptr, 1, 1 },         // a profile for another port is no answer
        { "Acme Mixer 9", nullptr, 1, 1 },
        { "Acme Mixer 9", nullptr, 0, 0 },
        { "ACME MIXER 9", nullptr, 1, 1 },         // differs in case only: another name
    };
    for (const auto& r : rows)
    {
        const int requestsBefore = indexRequests();
        const auto questionsBefore = dialogs->questions.size();
        clearToast();
        plug (r.port);
        EXPECT_EQ (indexRequests() - requestsBefore, r.newIndexRequests) << r.port;
        EXPECT_EQ ((int) (dialogs->questions.size() - questionsBefore), r.newQuestions) << r.port;
        if (r.toastKey != nullptr)
            EXPECT_EQ (toast(), tr (r.toastKey).replace ("%s", r.port)) << r.port;
        else
            EXPECT_TRUE (toast().isEmpty()) << r.port << ": " << toast();
        if (r.newQuestions > 0)
        {
            const auto& q = dialogs->questions.back();
            EXPECT_EQ (q.title, "ZI KARVELO");
            EXPECT_EQ (q.text, tr ("wizNewCtrl").replace ("%s", r.port));
            EXPECT_EQ (q.yes, tr ("yes"));
            EXPECT_EQ (q.no, tr ("no"));
        }
    }

    // Installed where a profile applies.
    EXPECT_EQ (m.midi->jogs.count ("ACME LOCAL MIDI 1"), 1u);
    EXPECT_EQ (m.midi->jogs.count ("Online Box Mk2 MIDI 1"), 1u);
    // The download is named after its device; the broken and the foreign ones are not kept.
    EXPECT_TRUE (ctl::folder().getChildFile ("Online Box Mk2.json").existsAsFile());
    EXPECT_FALSE (ctl::folder().getChildFile ("Somebody Else.json").exists());
    EXPECT_EQ (countOf (ctl::serviceBaseUrl() + "online.json"), 1); // not for Broken Box
    EXPECT_EQ (countOf (ctl::serviceBaseUrl() + "x.json"), 0);
    EXPECT_EQ (askedOnDisk(), "Broken Box MIDI 1\nStranger Box\nAcme Mixer 9\nACME MIXER 9");
}

TEST_F (Devices, TheOfferIsStoredBeforeAskingAndNeverRepeated)
{
    auto& m = build();
    plug ("Acme Mixer 9");
    ASSERT_EQ (dialogs->questions.size(), 1u);
    EXPECT_EQ (askedOnDisk(), "Acme Mixer 9"); // on disk while the question is still open
    dialogs->questions[0].answer (false);
    EXPECT_EQ (m.wizard, nullptr);

    // The next run looks it up again but asks nothing.
    build();
    plug ("Acme Mixer 9");
    EXPECT_EQ (indexRequests(), 2);
    EXPECT_EQ (dialogs->questions.size(), 1u);

    // Yes opens the wizard for the port.
    plug ("Other Thing");
    ASSERT_EQ (dialogs->questions.size(), 2u);
    dialogs->questions[1].answer (true);
    ASSERT_NE (main->wizard, nullptr);
    EXPECT_EQ (main->wizard->port, "Other Thing");
    EXPECT_TRUE (main->midi->rawMode.load());

    // An answer that comes after the main component is gone does nothing.
    plug ("Third Thing");
    ASSERT_EQ (dialogs->questions.size(), 3u);
    main.reset();
    dialogs->questions[2].answer (true);
}

TEST_F (Devices, DestroyedWhileALookupHangs)
{
    service->set (indexUrl, TableFetcher::hang);
    auto& m = build();
    m.deviceAdded ("Acme Mixer 9");
    ASSERT_TRUE (pumpUntil ([this] { return service->hanging.load(); }));
    main.reset(); // the request sees its cancel flag; the pool need not kill its thread
    EXPECT_FALSE (service->hanging.load());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (dialogs->questions.empty());
}

//==============================================================================
TEST_F (Devices, RawModeExactlyWhileAWizardExists)
{
    auto& m = build();
    EXPECT_FALSE (m.midi->rawMode.load());
    m.openWizard ("Port A");
    ASSERT_NE (m.wizard, nullptr);
    EXPECT_TRUE (m.midi->rawMode.load());
    EXPECT_EQ (m.wizard->getBounds(), m.getLocalBounds());
    EXPECT_EQ (m.wizard->getParentComponent(), &m);
    const auto cancelFirst = m.wizard->onCancel;

    m.openWizard ("Port B");
    EXPECT_EQ (m.wizard->port, "Port B");
    EXPECT_TRUE (m.midi->rawMode.load());
    // The replaced wizard's late cancel leaves the new one alone.
    cancelFirst();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    ASSERT_NE (m.wizard, nullptr);
    EXPECT_EQ (m.wizard->port, "Port B");
    EXPECT_TRUE (m.midi->rawMode.load());

    // Cancel: nothing saved, installed or shown.
    m.wizard->accept (0x90, 11, 0);
    clearToast();
    m.wizard->cancelButton.onClick();
    EXPECT_NE (m.wizard, nullptr); // removed later, not inside its own button handler
    ASSERT_TRUE (pumpUntil ([&m] { return m.wizard == nullptr; }));
    EXPECT_FALSE (m.midi->rawMode.load());
    EXPECT_FALSE (ctl::folder().exists() && ctl::folder().getNumberOfChildFiles (juce::File::findFiles) > 0);
    EXPECT_EQ (m.midi->jogs.count ("Port B"), 0u);
    EXPECT_TRUE (toast().isEmpty());
    EXPECT_TRUE (dialogs->questions.empty());
}

TEST_F (Devices, SaveStoresInstallsClosesAndOffersTheMail)
{
    auto& m = build();
    m.openWizard ("DDJ X/1");
    m.wizard->current = 4; // deck A's jog touch
    m.wizard->accept (0x90, 54, 0);
    m.wizard->saveButton.onClick();

    const auto file = ctl::folder().getChildFile ("DDJ X1.json");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (m.midi->jogs.count ("DDJ X/1"), 1u); // installed at once
    ASSERT_TRUE (pumpUntil ([&m] { return m.wizard == nullptr; }));
    EXPECT_FALSE (m.midi->rawMode.load());
    EXPECT_EQ (toast(), tr ("profileOk").replace ("%s", "DDJ X/1"));
    ASSERT_EQ (dialogs->questions.size(), 1u);
    EXPECT_EQ (dialogs->questions[0].text, tr ("wizSendQ"));

    dialogs->questions[0].answer (true);
    ASSERT_EQ (launcher->revealed.size(), 1);
    EXPECT_EQ (launcher->revealed[0], file);
    ASSERT_EQ (launcher->links.size(), 1);
    EXPECT_EQ (launcher->links[0], juce::String ("mailto:") + ctl::makerContact
                                       + "?subject=Perfil%20MIDI%20DDJ%20X%2F1"
                                         "&body=Adjunto%20el%20perfil%20de%20mi%20controladora%20(DDJ%20X1.json).");
    // The link goes to xdg-open whole, as one argument.
    EXPECT_EQ (kvo::Launcher::linkCommand (launcher->links[0]), (juce::StringArray { "xdg-open", launcher->links[0] }));

    // Saving again for the same port replaces the one file; "no" sends nothing.
    m.openWizard ("DDJ X/1");
    m.wizard->saveButton.onClick();
    ASSERT_TRUE (pumpUntil ([&m] { return m.wizard == nullptr; }));
    EXPECT_EQ (ctl::folder().getNumberOfChildFiles (juce::File::findFiles), 1);
    ASSERT_EQ (dialogs->questions.size(), 2u);
    dialogs->questions[1].answer (false);
    EXPECT_EQ (launcher->links.size(), 1);
}

TEST_F (Devices, AFailedSaveKeepsTheWizardAndSaysSo)
{
    ctl::folder().getParentDirectory().createDirectory();
    ASSERT_TRUE (ctl::folder().replaceWithText ("a plain file"));
    auto& m = build();
    m.openWizard ("Acme Mixer 9");
    m.wizard->accept (0x90, 11, 0);
    m.wizard->saveButton.onClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    ASSERT_NE (m.wizard, nullptr);
    EXPECT_EQ (m.wizard->captured.size(), 1u);
    EXPECT_TRUE (m.midi->rawMode.load());
    const auto failed = tr ("saveFailed").replace ("%s", "Acme Mixer 9.json");
    EXPECT_EQ (toast(), failed);
    EXPECT_EQ (m.midi->jogs.count ("Acme Mixer 9"), 0u);
    EXPECT_TRUE (dialogs->questions.empty());

    // The wizard's overlay darkens the main header, so the wizard's own header line says
    // it: whole, in red, beside the counter.
    EXPECT_EQ (m.wizard->headerText(), failed);
    ASSERT_GT (m.wizard->card.getWidth(), 64);
    const auto header = m.wizard->card.reduced (32, 0).withTrimmedTop (24).withHeight (22);
    const auto shot = kvo::test::render (*m.wizard);
    kvo::test::savePng (shot, "controller-devices", "wizard-save-failed.png");
    EXPECT_EQ (kvo::test::textShowsWhole (shot, header, theme::red, theme::font (13.0f, true), failed).toStdString(), "");
    EXPECT_GT (kvo::test::pixelsNear (shot, header.withTrimmedLeft (header.getWidth() / 2), theme::dim), 0); // the counter

    // Once the folder can be made, the same wizard saves.
    ASSERT_TRUE (ctl::folder().deleteFile());
    m.wizard->saveButton.onClick();
    ASSERT_TRUE (pumpUntil ([&m] { return m.wizard == nullptr; }));
    EXPECT_TRUE (ctl::folder().getChildFile ("Acme Mixer 9.json").existsAsFile());
}

TEST_F (Devices, PortChooser)
{
    auto& m = build();
    // No port: the message, no wizard.
    m.chooseWizardDevice();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    ASSERT_EQ (dialogs->infos.size(), 1u);
    EXPECT_EQ (dialogs->infos[0].title, "ZI KARVELO");
    EXPECT_EQ (dialogs->infos[0].text, tr ("noMidi"));
    EXPECT_EQ (m.wizard, nullptr);

    // One port, from the settings panel's own button: the panel goes, the wizard opens
    // at once (no menu), and nothing is destroyed inside the panel's handler.
    fake->addInput ("Only Port", "40-0");
    m.midi->timerCallback();
    settle();
    m.showSettings();
    ASSERT_NE (m.settingsPanel, nullptr);
    m.settingsPanel->onOpenWizard();
    EXPECT_NE (m.settingsPanel, nullptr);
    ASSERT_TRUE (pumpUntil ([&m] { return m.wizard != nullptr; }));
    EXPECT_EQ (m.settingsPanel, nullptr);
    EXPECT_EQ (m.wizard->port, "Only Port");
    EXPECT_TRUE (dialogs->menus.empty());

    // Several ports: a menu in port order; dismissing does nothing, a choice opens.
    fake->addInput ("Second Port", "41-0");
    m.midi->timerCallback();
    settle();
    m.wizard.reset();
    m.chooseWizardDevice();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    ASSERT_EQ (dialogs->menus.size(), 1u);
    const auto& menu = dialogs->menus[0].menu;
    ASSERT_EQ (menu.getNumItems(), 2);
    juce::PopupMenu::MenuItemIterator it (menu);
    juce::StringArray texts;
    while (it.next())
        texts.add (juce::String (it.getItem().itemID) + " " + it.getItem().text);
    EXPECT_EQ (texts, (juce::StringArray { "1 Only Port", "2 Second Port" }));
    dialogs->menus[0].chosen (0);
    EXPECT_EQ (m.wizard, nullptr);
    dialogs->menus[0].chosen (2);
    ASSERT_NE (m.wizard, nullptr);
    EXPECT_EQ (m.wizard->port, "Second Port");
}

//==============================================================================
TEST_F (Devices, ANewUserMapsAnUnknownControllerAndPlaysWithIt)
{
    const juce::String port = "Acme Twin Deck MIDI 1";
    fake->addInput (port, "50-0");
    auto& m = build();
    m.midi->timerCallback(); // the first scan opens the port
    settle();

    // No profile anywhere: the question comes once, and yes opens the wizard.
    ASSERT_EQ (dialogs->questions.size(), 1u);
    dialogs->questions[0].answer (true);
    ASSERT_NE (m.wizard, nullptr);
    auto& w = *m.wizard;
    auto advance = [&] {
        clock->advance (600);
        w.timerCallback();
    };

    inject ("50-0", { 0x90, 11, 127 }); // PLAY
    inject ("50-0", { 0x90, 11, 0 });
    advance();
    for (int i = 0; i < 3; ++i) // CUE, SYNC, SHIFT: not on this controller
        w.skipButton.onClick();
    ASSERT_EQ (w.current, 4);
    inject ("50-0", { 0x90, 54, 127 }); // the jog's touch
    advance();
    for (int i = 0; i < 6; ++i)
        inject ("50-0", { 0xB0, 33, (juce::uint8) (i % 2 == 0 ? 65 : 66) }); // turned slowly
    advance();
    for (juce::uint8 v : { 0, 20, 40, 60, 80, 100 })
        inject ("50-0", { 0xB0, 7, v }); // TEMPO
    advance();
    ASSERT_EQ (w.current, 7);
    ASSERT_EQ (w.captured.size(), 4u);
    EXPECT_EQ (m.engine.decks[0].playing.load(), false); // nothing played while mapping

    w.saveButton.onClick();
    ASSERT_TRUE (pumpUntil ([&m] { return m.wizard == nullptr; }));
    ASSERT_EQ (dialogs->questions.size(), 2u);
    dialogs->questions[1].answer (false);

    auto playAndScratch = [&] (MainComponent& mc) {
        ASSERT_NE (loadAndWait (mc, clickFile ("wizard-e2e.wav"), 0), nullptr);
        auto& deck = mc.engine.decks[0];
        EXPECT_FALSE (deck.playing.load());
        inject ("50-0", { 0x90, 11, 127 });
        inject ("50-0", { 0x90, 11, 0 });
        EXPECT_TRUE (deck.playing.load());
        ASSERT_TRUE (fake->inject ("50-0", { 0x90, 54, 127 }));
        EXPECT_TRUE (deck.scratching.load());
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE (fake->inject ("50-0", { 0xB0, 33, 66 }));
        mc.midi->hiResTimerCallback();
        EXPECT_GT (deck.scratchRate.load(), 0.0);
        ASSERT_TRUE (fake->inject ("50-0", { 0x90, 54, 0 }));
        EXPECT_FALSE (deck.scratching.load());
    };
    playAndScratch (m);

    // A restart on the same HOME: nothing asked, the same controls play.
    auto& again = build();
    again.midi->timerCallback();
    settle();
    EXPECT_EQ (dialogs->questions.size(), 2u);
    EXPECT_EQ (toast(), tr ("profileOk").replace ("%s", port));
    playAndScratch (again);
}

TEST_F (Devices, ALateSaveClosureLeavesANewerWizardOpen)
{
    auto& m = build();
    m.openWizard ("Port A");
    m.wizard->saveButton.onClick(); // stored at once; the closing is posted
    m.openWizard ("Port B");        // replaced before the closure runs
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    ASSERT_NE (m.wizard, nullptr);
    EXPECT_EQ (m.wizard->port, "Port B");
    EXPECT_TRUE (m.midi->rawMode.load());
    // The save itself still counts: its toast and its question.
    EXPECT_EQ (toast(), tr ("profileOk").replace ("%s", "Port A"));
    EXPECT_EQ (dialogs->questions.size(), 1u);
}

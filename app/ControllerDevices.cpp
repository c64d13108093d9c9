// New controllers: their profile on disk or from the maker's service, the offer of the
// mapping wizard, the wizard's opening and closing, and sending a saved profile.
#include "app/MainComponent.h"
#include "foundation/Prefs.h"

#include "foundation/Texts.h"
#include "platform/Dialogs.h"

namespace
{
const juce::String appTitle { "ZI KARVELO" };

bool hasBuiltInHandler (const juce::String& port)
{
    for (auto family : { "DDJ", "XDJ", "GRV6" })
        if (port.containsIgnoreCase (family))
            return true;
    return MidiController::profileForName (port) != 0;
}
} // namespace

void MainComponent::deviceAdded (const juce::String& port)
{
    for (auto system : { "IAC", "Network", "Session" })
        if (port.containsIgnoreCase (system))
            return;

    if (profiles.find (port) != nullptr)
    {
        installProfile (port);
        toast (tr ("profileOk").replace ("%s", port));
        return;
    }

    juce::Component::SafePointer<MainComponent> safe (this);
    profiles.fetchOnline (port, [safe, port] (bool ok) {
        if (safe != nullptr)
            safe->lookupFinished (port, ok);
    });
}

void MainComponent::lookupFinished (const juce::String& port, bool ok)
{
    if (ok)
    {
        installProfile (port);
        toast (tr ("profileDl").replace ("%s", port));
        return;
    }
    if (hasBuiltInHandler (port))
        return;

    const auto saved = props->getValue ("askedMidiDevices");
    auto asked = saved.isEmpty() ? juce::StringArray() : juce::StringArray::fromTokens (saved, "\n", "");
    if (asked.contains (port))
        return;
    // Stored before the question: a crash or quit while it is open must not ask again.
    asked.add (port);
    props->setValue ("askedMidiDevices", asked.joinIntoString ("\n"));
    Prefs::saveFile (*props);

    juce::Component::SafePointer<MainComponent> safe (this);
    kvo::desktopDialogs()->ask (appTitle, tr ("wizNewCtrl").replace ("%s", port), tr ("yes"), tr ("no"),
                                [safe, port] (bool yes) {
                                    if (yes && safe != nullptr)
                                        safe->openWizard (port);
                                });
}

void MainComponent::openWizard (const juce::String& port)
{
    settingsPanel.reset();

    wizard = std::make_unique<MidiWizard> (port, services.clock);
    if (midi != nullptr)
        midi->rawMode.store (true);

    juce::Component::SafePointer<MidiWizard> own (wizard.get());
    juce::Component::SafePointer<MainComponent> safe (this);
    wizard->onCancel = [safe, own] {
        juce::MessageManager::callAsync ([safe, own] {
            if (safe != nullptr)
                safe->closeWizard (own.getComponent());
        });
    };
    wizard->onSave = [this, own] (const ctl::Profile& profile) { wizardSaved (own.getComponent(), profile); };

    addAndMakeVisible (*wizard);
    wizard->toFront (false);
    wizard->setBounds (0, 0, getWidth(), getHeight());
    if (isShowing())
        wizard->grabKeyboardFocus();
}

void MainComponent::closeWizard (MidiWizard* which)
{
    // A closing request of a wizard that a newer one replaced leaves the newer one alone.
    if (which == nullptr || wizard.get() != which)
        return;
    wizard.reset();
    if (midi != nullptr)
        midi->rawMode.store (false);
}

void MainComponent::wizardSaved (MidiWizard* which, const ctl::Profile& profile)
{
    const auto file = profiles.save (profile);
    if (file == juce::File())
    {
        // Nothing was written: the wizard stays with its captures for another try, and
        // says so in its own header, since its overlay hides the toast.
        const auto text = tr ("saveFailed").replace ("%s", ctl::fileNameFor (profile.device));
        toast (text);
        if (which != nullptr)
            which->showProblem (text);
        return;
    }
    installProfile (profile.device);

    juce::Component::SafePointer<MainComponent> safe (this);
    juce::Component::SafePointer<MidiWizard> own (which);
    const auto device = profile.device;
    juce::MessageManager::callAsync ([safe, own, file, device] {
        if (safe == nullptr)
            return;
        safe->closeWizard (own.getComponent());
        safe->toast (tr ("profileOk").replace ("%s", device));
        kvo::desktopDialogs()->ask (appTitle, tr ("wizSendQ"), tr ("yes"), tr ("no"), [safe, file, device] (bool yes) {
            if (! yes || safe == nullptr)
                return;
            safe->services.launcher->reveal (file);
            safe->services.launcher->openLink (ctl::mailLink (device, file));
        });
    });
}

void MainComponent::chooseWizardDevice()
{
    // The settings panel whose button called this is destroyed when the wizard opens: that
    // happens later, from the message loop, never inside the panel's own button handler.
    juce::Component::SafePointer<MainComponent> safe (this);
    juce::MessageManager::callAsync ([safe] {
        if (safe != nullptr)
            safe->chooseWizardPort();
    });
}

void MainComponent::chooseWizardPort()
{
    juce::StringArray ports;
    if (midi != nullptr)
        for (const auto& input : midi->inputs)
            ports.add (input->name());

    if (ports.isEmpty())
    {
        kvo::desktopDialogs()->info (appTitle, tr ("noMidi"));
        return;
    }
    if (ports.size() == 1)
    {
        openWizard (ports[0]);
        return;
    }
    juce::PopupMenu menu;
    for (int i = 0; i < ports.size(); ++i)
        menu.addItem (i + 1, ports[i]);
    juce::Component::SafePointer<MainComponent> safe (this);
    kvo::desktopDialogs()->menu (menu, [safe, ports] (int id) {
        if (id > 0 && id <= ports.size() && safe != nullptr)
            safe->openWizard (ports[id - 1]);
    });
}

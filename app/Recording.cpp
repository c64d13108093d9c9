// The REC command: one toggle for the audio-only recording and the movie. Naming, formats,
// start and stop live in the recorder (video/MixRecorder.h); this file only wires it to the
// window: the alert, the header's toast and the desktop launcher.

#include "app/MainComponent.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"

namespace
{
void showRecordingAlert (const juce::String& text)
{
    MainComponent::showMessage (juce::MessageBoxIconType::WarningIcon, "ZI KARVELO", text);
}
} // namespace

kvo::RecorderHooks MainComponent::recorderHooks()
{
    kvo::RecorderHooks hooks;
    hooks.alert = showRecordingAlert;
    hooks.toast = [this] (const juce::String& text) { toast (text); };
    // The reveal comes 1.5 s after a stop, which may be after this component is gone.
    juce::Component::SafePointer<MainComponent> safe (this);
    hooks.reveal = [safe] (const juce::File& file) {
        if (safe != nullptr && safe->services.launcher != nullptr)
            safe->services.launcher->reveal (file);
    };
    return hooks;
}

void MainComponent::stopMovie()
{
    // Shutdown: capture off, the last sound appended, and the movie (with any still finishing
    // from an earlier stop) complete on disk before the video engine goes.
    video.stopRecording();
    video.recorder.finishAndWait();
}

bool MainComponent::audioDeviceRunning()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen() && device->isPlaying();
}

void MainComponent::watchRecordingDevice()
{
    // A device that ended (its server quit, the interface went away) or failed calls the
    // engine no more: the file would stop growing while REC stayed lit and the time ran on.
    // The check is a few flags of the device, cheap enough for every tick.
    if (! mixRecorder.isRecording() || audioDeviceRunning())
        return;
    if (! mixRecorder.deviceLost())
        return;
    recButton.setToggleState (false, juce::dontSendNotification);
    repaintHeader();
}

void MainComponent::toggleRecording()
{
    if (mixRecorder.isRecording())
    {
        mixRecorder.stop(); // a movie or an audio file: only stopped, never a new start
    }
    else if (! audioDeviceRunning())
    {
        // Without a running device nothing renders the master: the file would stay empty
        // (a movie one frame long) while the header counted up.
        showRecordingAlert (tr ("couldNotRec"));
    }
    else
    {
        const bool started = prefs().recordVideo ? mixRecorder.startMovie (prefs().videoRes, prefs().videoFps, prefs().videoCodec)
                                                 : mixRecorder.startAudio (prefs().recBits, prefs().recAiff);
        if (started)
            recordStartMs = juce::Time::getMillisecondCounterHiRes();
    }
    recordFile = mixRecorder.file().getFullPathName();
    recButton.setToggleState (mixRecorder.isRecording(), juce::dontSendNotification);
}

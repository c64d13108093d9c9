// The REC command: one toggle for the audio-only recording and the movie. Naming, formats,
// start and stop live in the recorder (video/MixRecorder.h); this file only wires it to the
// window: the alert, the header's toast and the desktop launcher.

#include "app/MainComponent.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"

kvo::RecorderHooks MainComponent::recorderHooks()
{
    kvo::RecorderHooks hooks;
    hooks.alert = [] (const juce::String& text) {
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::WarningIcon)
                                          .withTitle ("ZI KARVELO")
                                          .withMessage (text)
                                          .withButton (""),
                                      nullptr);
    };
    hooks.toast = [this] (const juce::String& text) { toast (text); };
    hooks.reveal = [this] (const juce::File& file) {
        if (services.launcher != nullptr)
            services.launcher->reveal (file);
    };
    return hooks;
}

void MainComponent::stopMovie()
{
    if (! video.recording)
        return;
    video.recording = false;
    engine.captureEnabled.store (false);
    video.drainAudio();
    video.recorder.stop();
}

void MainComponent::toggleRecording()
{
    if (engine.writer != nullptr || video.recording)
    {
        stopMovie();
        mixRecorder.stop();
    }
    else if (prefs().recordVideo)
    {
        // Movies wait for the video engine's recording steps: say so rather than record sound alone.
        recorderHooks().alert (tr ("couldNotRec"));
    }
    else if (mixRecorder.startAudio (prefs().recBits, prefs().recAiff))
    {
        recordStartMs = juce::Time::getMillisecondCounterHiRes();
    }
    recordFile = mixRecorder.file().getFullPathName();
    recButton.setToggleState (engine.writer != nullptr || video.recording, juce::dontSendNotification);
}

#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace kvo::test
{
/** An audio device that opens and runs without hardware: started, it tells its callback
    the rate and block size like a real device, but it calls nothing on its own; the test
    renders by hand (it is the audio thread). Message thread. */
class FakeAudioDevice final : public juce::AudioIODevice
{
public:
    explicit FakeAudioDevice (const juce::String& deviceName = "Fake Output") : juce::AudioIODevice (deviceName, "Fake") {}
    ~FakeAudioDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double, int) override
    {
        active = outputs;
        opened = true;
        return {};
    }
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (! opened || newCallback == nullptr || callback != nullptr)
            return;
        newCallback->audioDeviceAboutToStart (this);
        callback = newCallback;
    }
    void stop() override
    {
        if (auto* old = std::exchange (callback, nullptr))
            old->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr && ! failed; }
    /** Ends from the device's own side, as a JACK device does when its server quits: it
        closes, and its callback hears that it stopped. */
    void endFromItsSide() { close(); }
    /** Fails as an ALSA device does on a broken stream: it stops playing and tells no one. */
    void failSilently() { failed = true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 512; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return active; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    bool opened = false;
    bool failed = false;
    juce::BigInteger active;
    juce::AudioIODeviceCallback* callback = nullptr;
};

/** The one device type of a manager that must never reach the machine's devices. */
class FakeAudioDeviceType final : public juce::AudioIODeviceType
{
public:
    explicit FakeAudioDeviceType (const juce::String& deviceName = "Fake Output")
        : juce::AudioIODeviceType ("Fake"), name (deviceName)
    {
    }
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray() : juce::StringArray (name);
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return device != nullptr && ! asInput ? 0 : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        return outputName == name ? new FakeAudioDevice (name) : nullptr;
    }

private:
    juce::String name;
};

/** Opens the fake device, under the name given, on a manager that has no device type yet
    (a main component's `ControllerServices::openAudioDevice` in a test). */
inline void openFakeAudioDevice (juce::AudioDeviceManager& manager, const juce::String& name = "Fake Output")
{
    manager.addAudioDeviceType (std::make_unique<FakeAudioDeviceType> (name));
    manager.initialise (0, 2, nullptr, false);
}
} // namespace kvo::test

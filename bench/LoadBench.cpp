#include "app/MainComponent.h"
#include "bench/Bench.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace
{
// Five minutes of stereo at 44.1 kHz: clicks at 124 BPM over a chord, so that the tempo
// and key analysis do their full work.
bool writeBenchWav (const juce::File& file)
{
    constexpr double rate = 44100.0, seconds = 300.0;
    juce::AudioBuffer<float> b (2, (int)(rate * seconds));
    const double beat = 60.0 / 124.0, twoPi = juce::MathConstants<double>::twoPi;
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const double t = i / rate, sinceBeat = std::fmod (t, beat);
        double v = 0.1 * (std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 277.18 * t) + std::sin (twoPi * 329.63 * t));
        if (sinceBeat < 0.01)
            v += 0.6 * (1.0 - sinceBeat / 0.01) * std::sin (twoPi * 60.0 * t);
        b.setSample (0, i, (float)v);
        b.setSample (1, i, (float)v);
    }
    juce::WavAudioFormat wav;
    auto out = file.createOutputStream();
    if (out == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), rate, 2, 16, {}, 0));
    if (writer == nullptr)
        return false;
    out.release();
    return writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
}

juce::File benchMp3()
{
    const auto folder = kvo::bench::scratchFolder();
    const auto wav = folder.getChildFile ("load.wav"), mp3 = folder.getChildFile ("load.mp3");
    if (!writeBenchWav (wav))
        return {};
    juce::ChildProcess p;
    const juce::StringArray args{ "ffmpeg", "-y",         "-loglevel", "error", "-nostdin",           "-i", wav.getFullPathName(),
                                  "-c:a",   "libmp3lame", "-b:a",      "320k",  mp3.getFullPathName() };
    if (!p.start (args) || !p.waitForProcessToFinish (300000) || p.getExitCode() != 0)
        return {};
    return mp3;
}
} // namespace

KARVELO_BENCH (load, "deck load flow (decode, analysis, publish) of a 5-minute MP3, or of the file given after it (ms)")
{
    const auto file = kvo::bench::arguments().isEmpty() ? benchMp3() : juce::File (kvo::bench::arguments()[0]);
    if (!file.existsAsFile())
    {
        std::fprintf (stderr, "load: no file to load\n");
        return;
    }

    MainComponent main;
    auto& deck = main.engine.decks[0];
    std::vector<double> runs;
    for (int run = 0; run < 3; ++run)
    {
        const auto before = std::atomic_load (&deck.track);
        const auto start = kvo::bench::nowMs();
        main.loadTrack (file, 0);
        // Playable: the completion has published the new track to the deck.
        while (main.deckPanels[0].loading && kvo::bench::nowMs() - start < 120000.0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        const auto now = std::atomic_load (&deck.track);
        if (now == nullptr || now == before)
        {
            std::fprintf (stderr, "load: the file did not reach the deck\n");
            return;
        }
        runs.push_back (kvo::bench::nowMs() - start);
    }
    // The loader alone, for comparison: what the flow adds on the message thread.
    std::vector<double> decodes;
    for (int run = 0; run < 3; ++run)
    {
        bool done = false;
        const auto start = kvo::bench::nowMs();
        main.loader.load (file, [&done] (std::shared_ptr<kvo::Track>, juce::String) { done = true; });
        while (!done && kvo::bench::nowMs() - start < 120000.0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        decodes.push_back (kvo::bench::nowMs() - start);
    }
    std::sort (decodes.begin(), decodes.end());
    kvo::bench::report ("load.decode_and_analysis_only_ms", decodes[1], "ms");
    std::sort (runs.begin(), runs.end());
    kvo::bench::report ("load_to_playable_ms", runs[1], "ms");
    kvo::bench::report ("load_to_playable_ms.best", runs[0], "ms");
}

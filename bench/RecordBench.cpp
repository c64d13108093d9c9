// Mix recording: the CPU the WAV path costs (tap and writer thread), how much faster than
// real time the FFmpeg movie writer takes a moving picture with sound, and how well movies
// recorded as the running program records them keep each picture with its sound: steady
// playback, a message thread that stalls, loops, hot cues and beat jumps, tempo with and
// without key lock, measured from the written files (MovieCases.h).
#include "bench/Bench.h"
#include "bench/MovieCases.h"
#include "foundation/Texts.h"
#include "platform/MovieWriter.h"
#include "video/RecordingHeader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace
{
kvo::bench::Figure wavCpuMsPerAudioSecond()
{
    constexpr double rate = 48000.0;
    constexpr int block = 512, seconds = 60;
    const auto file = kvo::bench::scratchFolder().getChildFile ("record.wav");
    juce::TimeSliceThread thread ("bench recorder");
    thread.startThread();
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    if (writer == nullptr)
        return std::nullopt;
    stream.release();
    std::vector<float> left (block), right (block);
    const std::clock_t start = std::clock();
    {
        juce::AudioFormatWriter::ThreadedWriter threaded (writer.release(), thread, (int)rate * 10);
        threaded.setFlushInterval ((int)(rate * kvo::recording::headerSeconds)); // as the recorder does
        const float* channels[] = { left.data(), right.data() };
        for (int b = 0; b < (int)rate * seconds / block; ++b)
        {
            for (int i = 0; i < block; ++i)
                left[(size_t)i] = right[(size_t)i] = 0.5f * (float)std::sin (0.05 * (double)(b * block + i));
            while (! threaded.write (channels, block))
                juce::Thread::yield();
        }
    } // the destructor writes out the rest
    const double cpuMs = 1000.0 * (double)(std::clock() - start) / CLOCKS_PER_SEC;
    thread.stopThread (2000);
    file.deleteFile();
    // The sine is made here too; what it costs is small beside the conversion and the writes.
    return cpuMs / seconds;
}

kvo::bench::Figure movieRealTime (int width, int height, double seconds)
{
    kvo::MovieFormat f;
    f.width = width;
    f.height = height;
    f.fps = 30;
    f.videoBitRate = (juce::int64)(30.0 * width * height * 0.12);
    const auto file = kvo::bench::scratchFolder().getChildFile ("movie.mp4");
    auto w = kvo::makeFFmpegMovieWriter();
    if (! w->open (file, f))
        return std::nullopt;
    std::vector<juce::uint8> canvas ((size_t)width * 4 * (size_t)height);
    std::vector<float> sound (1600 * 2);
    const int frames = (int)(seconds * 30.0);
    const double start = kvo::bench::nowMs();
    for (int n = 0; n < frames; ++n)
    {
        for (int i = 0; i < 1600; ++i)
            sound[(size_t)(2 * i)] = sound[(size_t)(2 * i + 1)] = 0.3f * (float)std::sin (0.06 * (double)(n * 1600 + i));
        w->appendAudio (sound.data(), 1600, (juce::int64)n * 1600);
        for (int y = 0; y < height; ++y) // a moving gradient
        {
            auto* row = canvas.data() + (size_t)y * (size_t)width * 4;
            for (int x = 0; x < width; ++x)
            {
                row[4 * x] = (juce::uint8)(x + 3 * n);
                row[4 * x + 1] = (juce::uint8)(y + n);
                row[4 * x + 2] = (juce::uint8)(x ^ y);
                row[4 * x + 3] = 255;
            }
        }
        while (! w->readyForVideo())
            juce::Thread::sleep (1); // no frame skipped
        w->appendFrame (canvas.data(), width * 4, height, n);
    }
    w->finishAndWait();
    const double wallSeconds = (kvo::bench::nowMs() - start) / 1000.0;
    file.deleteFile();
    if (w->failed() || wallSeconds <= 0.0)
        return std::nullopt;
    return seconds / wallSeconds;
}

using kvo::bench::Figure;
namespace movie = kvo::bench::movie;

/** The worst of figures that must all have been measured; empty when any was not. */
Figure worst (const std::vector<Figure>& figures)
{
    Figure w;
    for (const auto& f : figures)
    {
        if (! f.has_value())
            return std::nullopt;
        w = w.has_value() ? std::max (*w, *f) : *f;
    }
    return w;
}

/** A case's result when its movie was measured, else why not (on the standard error). */
const movie::Result* measured (const movie::Result& r, const juce::String& name)
{
    if (r.measured)
        return &r;
    std::fprintf (stderr, "record: the %s movie measured nothing: %s\n", name.toRawUTF8(), r.why.toRawUTF8());
    return nullptr;
}

/** What a movie showed, on the standard error: where a figure comes from. */
void describe (const movie::Result& r, const juce::String& name)
{
    if (! r.measured)
        return;
    juce::String late;
    for (const int n : movie::slotsLateAfterJumps (r.movie))
        late << " " << n;
    const auto leads = movie::pictureLeadsMs (r.movie);
    const auto lags = kvo::bench::percentile (r.lagsMs, 0.5);
    std::fprintf (stderr,
                  "record: %s: %d slots, %d stored, %d flashes, %d beeps, %d pairs (lag median %.1f ms), not showing their sound "
                  "%d in a row, late after jumps:%s, untimely repeats %d, picture lead max %.2f ms, black at start %d; told: %s\n",
                  name.toRawUTF8(), (int) r.movie.slots.size(), r.storedPictures, r.flashes, r.beeps, (int) r.lagsMs.size(),
                  lags.value_or (std::nan ("")), movie::longestRunNotShowingSound (r.movie), late.toRawUTF8(),
                  movie::untimelyRepeats (r.movie), leads.empty() ? std::nan ("") : *std::max_element (leads.begin(), leads.end()),
                  movie::blackAtStart (r.movie.slots), r.told.toRawUTF8());
}

Figure percent (int part, size_t whole)
{
    if (whole == 0)
        return std::nullopt;
    return 100.0 * part / (double) whole;
}

/** The DJ's steps, as the deck's buttons make them. */
movie::Step at (double seconds, std::function<void (kvo::Deck&)> act) { return { seconds, std::move (act) }; }
const auto hotCue = [] (int i) { return [i] (kvo::Deck& d) { d.hotCue (i); }; };
const auto beatJump = [] (double beats) { return [beats] (kvo::Deck& d) { d.beatJump (beats); }; };
const auto autoLoop = [] (double beats) { return [beats] (kvo::Deck& d) { d.autoLoop (beats); }; };

/** Hot-cue jumps back, beat jumps both ways and the wraps of a short loop: ten jumps in 20 s
    (the deck is near second 2 when the movie starts). */
std::vector<movie::Step> jumps()
{
    return { at (0.3, hotCue (0)),     at (2.0, beatJump (-4)), at (4.0, hotCue (0)),     at (6.0, beatJump (8)),
             at (8.0, autoLoop (2)),   at (10.2, autoLoop (2)), at (12.0, hotCue (0)),    at (14.0, beatJump (-2)),
             at (16.0, beatJump (16)), at (18.0, hotCue (0)),   at (19.0, beatJump (-2)) };
}
} // namespace

KARVELO_BENCH (record, "mix recording: WAV CPU cost, movie writing speed, and movies recorded through the engine, players, "
                       "compositor and writer in steady play, stalls, loops, jumps and tempo, measured from their files")
{
    kvo::bench::report ("record_wav_cpu_ms_per_audio_s", wavCpuMsPerAudioSecond(), "ms");
    kvo::bench::report ("record_movie_1080p30_h264_rt", movieRealTime (1920, 1080, 4.0), "x");
    kvo::bench::report ("record_movie_720p30_h264_rt", movieRealTime (1280, 720, 4.0), "x");

    const auto plain = movie::makeSource ("source720-gop30", 1280, 720, 30);
    const auto sparse = movie::makeSource ("source1080-gop250", 1920, 1080, 250);
    if (plain.track == nullptr || sparse.track == nullptr)
        std::fprintf (stderr, "record: ffmpeg could not make the source clips\n");

    movie::Case steady { "steady", &plain };
    movie::Case stalls { "stalls", &plain };
    stalls.stalls = true;
    movie::Case loop { "loop", &plain };
    loop.seconds = 22.0;
    // An 8-beat loop (4 s) over three turns, then two hot-cue jumps back to one place.
    loop.steps = { at (0.3, hotCue (0)), at (1.0, autoLoop (8)), at (12.5, autoLoop (8)), at (15.0, hotCue (0)), at (18.0, hotCue (0)) };
    movie::Case jumps30 { "jumps, key frame every 30", &plain };
    jumps30.steps = jumps();
    movie::Case jumps250 { "jumps, key frame every 250", &sparse };
    jumps250.steps = jumps();
    std::vector<movie::Case> tempo;
    for (const bool keyLock : { false, true })
        for (const double pitch : { 0.08, -0.08 })
        {
            movie::Case c { juce::String ("tempo ") + (pitch > 0.0 ? "+8 %" : "-8 %") + (keyLock ? " key lock" : ""), &plain };
            c.pitch = pitch;
            c.keyLock = keyLock;
            c.seconds = 15.0;
            tempo.push_back (c);
        }
    const auto steadyResult = movie::record (steady);
    const auto stallsResult = movie::record (stalls);
    const auto loopResult = movie::record (loop);
    const auto jumps30Result = movie::record (jumps30);
    const auto jumps250Result = movie::record (jumps250);
    std::vector<movie::Result> tempoResults;
    for (const auto& c : tempo)
        tempoResults.push_back (movie::record (c));

    describe (steadyResult, steady.name);
    describe (stallsResult, stalls.name);
    describe (loopResult, loop.name);
    describe (jumps30Result, jumps30.name);
    describe (jumps250Result, jumps250.name);
    for (size_t i = 0; i < tempo.size(); ++i)
        describe (tempoResults[i], tempo[i].name);

    // Steady play: what the file showed, then the picture against its sound.
    const auto* s = measured (steadyResult, steady.name);
    const auto count = [] (const movie::Result* r, auto field) { return r != nullptr ? Figure ((double) field (*r)) : std::nullopt; };
    kvo::bench::report ("record_movie_1080p30_sync_frames", count (s, [] (auto& r) { return r.storedPictures; }), "count");
    kvo::bench::report ("record_movie_1080p30_sync_numbered_frames", count (s, [] (auto& r) { return r.numbered; }), "count");
    kvo::bench::report ("record_movie_1080p30_sync_flashes", count (s, [] (auto& r) { return r.flashes; }), "count");
    kvo::bench::report ("record_movie_1080p30_sync_beeps", count (s, [] (auto& r) { return r.beeps; }), "count");
    kvo::bench::report ("record_movie_1080p30_sync_pairs", count (s, [] (auto& r) { return (int) r.lagsMs.size(); }), "count");
    const std::vector<double> noLags;
    const auto& lags = s != nullptr ? s->lagsMs : noLags;
    kvo::bench::report ("record_movie_1080p30_av_lag_ms_min", kvo::bench::percentile (lags, 0.0), "ms");
    kvo::bench::report ("record_movie_1080p30_av_lag_ms_median", kvo::bench::percentile (lags, 0.5), "ms");
    kvo::bench::report ("record_movie_1080p30_av_lag_ms_p99", kvo::bench::percentile (lags, 0.99), "ms");
    kvo::bench::report ("record_movie_1080p30_repeat_pct", s != nullptr ? percent (s->repeats, s->movie.slots.size()) : std::nullopt, "%");
    kvo::bench::report ("record_movie_1080p30_tick_ms_p99", kvo::bench::percentile (steadyResult.tickMs, 0.99), "ms");

    // No picture ahead of its sound, in every movie without key lock: each slot's frame against
    // the sound heard in it (exact to a sample; a beep is found only as it grows loud).
    std::vector<const movie::Result*> plainPlay { s, measured (stallsResult, stalls.name), measured (loopResult, loop.name),
                                                  measured (jumps30Result, jumps30.name), measured (jumps250Result, jumps250.name) };
    for (size_t i = 0; i < 2; ++i)
        plainPlay.push_back (measured (tempoResults[i], tempo[i].name));
    std::vector<Figure> leads;
    for (const auto* r : plainPlay)
    {
        if (r == nullptr)
        {
            leads.push_back (std::nullopt);
            continue;
        }
        leads.push_back (kvo::bench::largest (movie::pictureLeadsMs (r->movie)));
    }
    kvo::bench::report ("record_movie_1080p30_av_lead_ms_max", worst (leads), "ms");
    const auto* st = plainPlay[1];
    kvo::bench::report ("record_movie_1080p30_skipped_pct",
                        st != nullptr ? percent (movie::untimelyRepeats (st->movie), st->movie.slots.size()) : std::nullopt, "%");

    const auto* lp = plainPlay[2];
    kvo::bench::report ("record_movie_loop_stuck_slots_max",
                        lp != nullptr ? Figure ((double) movie::longestRunNotShowingSound (lp->movie)) : std::nullopt, "slots");
    for (const auto& [r, name] : { std::pair (plainPlay[3], "gop30"), std::pair (plainPlay[4], "gop250") })
    {
        std::vector<double> late;
        if (r != nullptr)
            for (const int n : movie::slotsLateAfterJumps (r->movie))
                late.push_back (n);
        const auto inTheirSlot = (int) std::count (late.begin(), late.end(), 0.0);
        kvo::bench::report (juce::String ("record_movie_jump_late_slots_max_") + name, kvo::bench::largest (late), "slots");
        kvo::bench::report (juce::String ("record_movie_jumps_") + name, late.empty() ? Figure() : Figure ((double) late.size()), "count");
        kvo::bench::report (juce::String ("record_movie_jump_same_slot_pct_") + name, percent (inTheirSlot, late.size()), "%");
    }

    // Tempo: each flash against its beep, and the repeats the content did not ask for.
    std::vector<Figure> lagP99, untimely, keyLockLeads;
    for (size_t i = 0; i < tempo.size(); ++i)
    {
        const auto* r = i < 2 ? plainPlay[5 + i] : measured (tempoResults[i], tempo[i].name);
        const auto id = juce::String ("record_movie_tempo_") + (tempo[i].pitch > 0.0 ? "plus8" : "minus8") + (tempo[i].keyLock ? "_keylock" : "");
        lagP99.push_back (r != nullptr ? kvo::bench::percentile (r->lagsMs, 0.99) : std::nullopt);
        untimely.push_back (r != nullptr ? percent (movie::untimelyRepeats (r->movie), r->movie.slots.size()) : std::nullopt);
        kvo::bench::report (id + "_lag_ms_p99", lagP99.back(), "ms");
        kvo::bench::report (id + "_untimely_repeat_pct", untimely.back(), "%");
        if (tempo[i].keyLock)
        {
            std::vector<double> ahead;
            if (r != nullptr)
                for (const double lag : r->lagsMs)
                    ahead.push_back (-lag);
            keyLockLeads.push_back (kvo::bench::largest (ahead));
        }
    }
    kvo::bench::report ("record_movie_keylock_lead_ms_max", worst (keyLockLeads), "ms");
    kvo::bench::report ("record_movie_tempo_lag_ms_p99", worst (lagP99), "ms");
    kvo::bench::report ("record_movie_untimely_repeat_pct", worst (untimely), "%");

    // Every movie, from its first slot; and how many stops told the DJ the computer could not
    // keep up (the stalls excepted, where it is true).
    std::vector<Figure> black;
    int warned = 0, stopped = 0;
    const auto skippedText = tr ("recSkipped").upToFirstOccurrenceOf ("%s", false, false);
    std::vector<const movie::Result*> all { s, st, lp, plainPlay[3], plainPlay[4] };
    for (size_t i = 0; i < tempo.size(); ++i)
        all.push_back (tempoResults[i].measured ? &tempoResults[i] : nullptr);
    for (const auto* r : all)
        black.push_back (r != nullptr ? Figure ((double) movie::blackAtStart (r->movie.slots)) : std::nullopt);
    const std::vector<const movie::Result*> stops { &steadyResult, &loopResult, &jumps30Result, &jumps250Result,
                                                    &tempoResults[0], &tempoResults[1], &tempoResults[2], &tempoResults[3] };
    for (const auto* r : stops)
    {
        ++stopped;
        warned += r->told.contains (skippedText) ? 1 : 0;
    }
    kvo::bench::report ("record_movie_black_start_frames", worst (black), "frames");
    kvo::bench::report ("record_movie_skip_warnings", Figure ((double) warned), "count");
    std::fprintf (stderr, "record: %d of %d stops said the computer could not keep up\n", warned, stopped);
    kvo::bench::report ("cores", (double) juce::SystemStats::getNumCpus(), "count");
}

#pragma once

#include "engine/Track.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

/** Turns media files into decoded, analysed tracks without blocking the message thread.

    Two pools: loadPool (2 threads) for the loads a DJ waits for (decks, sampler pads)
    and analysisPool (1 thread) for the library's bulk analysis, so that a long analysis
    queue never delays a deck. A job decodes into a track of its own and posts the
    result to the message thread; the completion is the caller's function, called
    there, and callers that may be gone by then capture their own guard. Decodes check
    for cancellation per chunk: a job stopped by a pool's shutdown posts nothing.
    The format manager is only read after construction, so decodes share it freely. */
class TrackLoader
{
public:
    /** Builds the pools and registers the formats of kvo::audiofile::registerFormats:
        WAV, AIFF, FLAC, Ogg Vorbis and the platform's own decoders (FFmpeg: mp3, m4a, the
        sound of video files). */
    TrackLoader();
    /** Stops the analysis pool, then the load pool (queued jobs are dropped). */
    ~TrackLoader();

    /** Decodes and analyses on loadPool; done(track, "") or done(nullptr, error) runs later
        on the message thread. An error starting with "@" names a text key. */
    void load (const juce::File& file, std::function<void (std::shared_ptr<kvo::Track>, juce::String)> done);

    /** Analyses on analysisPool (the track comes back without samples); done(nullptr, error)
        on failure, the error as load's. A job removed from the queue before it started never
        calls done. */
    void analyseInBackground (const juce::File& file,
                              std::function<void (std::shared_ptr<kvo::Track>, juce::String)> done);

    /** Decodes one file into a new track (pool threads only). On failure returns null and
        sets error. Audio files are read in blocks straight into the track and into the
        analysis's mono signal; a header stating more than four hours is refused before
        anything is decoded, and a file without a stated length when the limit is passed.
        analysisOnly keeps no full-rate samples (video: 14700 Hz mono in left), so it holds
        about one mono copy of the file at the analysis rate. */
    std::shared_ptr<kvo::Track> decode (const juce::File& file, juce::String& error, bool analysisOnly);

    /** Removes bracketed parts and video/lyrics labels from a title; never empty. */
    static juce::String cleanTitle (juce::String title);

    /** The error of an audio file that no reader opens (also a failed allocation). */
    static constexpr const char* openError = "No se puede abrir este archivo";
    /** The error of a video file whose sound cannot be read. */
    static constexpr const char* videoError = "No se puede leer el audio de este vídeo";

    /** How long one load or analysis may hold a decoding thread; past it the job fails with
        openError (videoError for a video). Ten minutes: a four-hour file on a slow drive. */
    double jobTimeLimitMs = 10.0 * 60.0 * 1000.0;

    juce::AudioFormatManager formatManager; ///< fixed after construction
    juce::ThreadPool loadPool{ 2 };         ///< deck and pad loads
    juce::ThreadPool analysisPool{ 1 };     ///< the library's background analysis

    TrackLoader (const TrackLoader&) = delete;
    TrackLoader& operator= (const TrackLoader&) = delete;

private:
    /** decode within jobTimeLimitMs (the pool jobs). */
    std::shared_ptr<kvo::Track> decodeInTime (const juce::File& file, juce::String& error, bool analysisOnly);
    std::shared_ptr<kvo::Track> decodeAudio (const juce::File& file, juce::String& error, bool analysisOnly);
    std::shared_ptr<kvo::Track> decodeVideo (const juce::File& file, juce::String& error, bool analysisOnly);
};

namespace kvo
{
/** The factor by which material of this rate and length is decimated for the analysis:
    1 up to 20 minutes, else the largest n <= rate / 11025 with rate a multiple of 150 n. */
int analysisDecimation (double sampleRate, double lengthSeconds);
} // namespace kvo

#pragma once

#include "engine/Track.h"
#include "platform/Process.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <deque>
#include <functional>

/** Stem separation through the external demucs model, one track at a time.

    Two threads use it: the message thread (enqueue, the status reads under queueLock,
    the destructor) and the "ZI KARVELO stems" thread (run), which converts the track to
    a WAV file and runs the model as a child process from the Python environment in the
    data folder. The hooks are never called on the stems thread: copies are posted to
    the message thread, so the thread never touches the component that set them.

    Per file, Stems/<key>/ in the data folder holds the model's input while it runs,
    demucs.log of the last run and htdemucs/ with vocals.wav, bass.wav and drums.wav.
    Stems on disk are never computed again. */
class StemManager : public juce::Thread
{
public:
    StemManager();
    /** Empties the queue, kills a running separation and stops the thread (8 s at most). */
    ~StemManager() override;

    /** Called on the message thread when a separation has finished (ok: the stems exist). */
    std::function<void (const juce::String& path, bool ok)> onDone;
    /** Called on the message thread when the queue or the running job changed. */
    std::function<void()> onChanged;

    /** Opens the source files for the conversion to the model's input: the track loader's
        formats in the loader's order (kvo::audiofile::registerFormats). */
    juce::AudioFormatManager formats;
    /** Guards queue and current. */
    juce::CriticalSection queueLock;
    /** Guards child. */
    juce::CriticalSection childLock;
    /** Full paths waiting, front first. */
    std::deque<juce::String> queue;
    /** The path being separated; empty when idle. */
    juce::String current;
    /** The separation process while it runs (owned by the stems thread). */
    kvo::process::Child* child = nullptr;

    /** Tracks longer than this (seconds) are not separated: the model would take too long. */
    static constexpr double maxSeconds = 3600.0;
    /** One hour at 48 kHz: the most frames of a stem (or of the model's input) ever read.
        It also bounds what a damaged header claiming an enormous length can make us write. */
    static constexpr juce::int64 maxFrames = 172800000;

    /** The application's data folder (not created here): the one place that names it. */
    static juce::File baseDir();
    /** The environment's interpreter: baseDir/stems-env/bin/python3. */
    static juce::File python();
    /** The installer's mark of a finished environment: baseDir/stems-env/karvelo-installed,
        written as its last step, once demucs starts. */
    static juce::File installedMark();
    /** True when python() and installedMark() exist as regular files (symbolic links to
        them count): an interpreter without the mark is an install that never finished. */
    static bool hasEnvironment();
    /** The one-time installer of the environment: baseDir/install_stems.sh. It creates
        stems-env beside itself with Python's venv and installs demucs into it with pip. */
    static juce::File installer();
    /** Writes the installer shipped inside the program to installer() (executable) when it
        is missing or differs; false when it could not be written. Waits for the disk: the
        program has the save writer call it once at start. */
    static bool placeInstaller();
    /** What tells the DJ without the environment how to get it: the text stemsMissing in
        the current language, with the command that runs installer(). */
    static juce::String missingText();
    /** The folder name of one file's work: hash of the path in hex, "_", size in bytes. */
    static juce::String folderKey (const juce::String& path);
    /** Where the model writes a file's stems: baseDir/Stems/<key>/htdemucs. */
    static juce::File stemFolder (const juce::String& path);
    /** True when vocals.wav, bass.wav and drums.wav all exist as regular files in stemFolder(path). */
    static bool hasStems (const juce::String& path);

    /** Frames of a stem file read in one step by readStems. */
    static constexpr juce::int64 readStepFrames = 65536;

    /** The background read of a stem attach: a deep copy of source with the three stems of
        path (vocals.wav, bass.wav, drums.wav in stemFolder(path), WAV only) resampled to the
        track's sample count as 16-bit values. Null when the track holds no samples, when a
        stem file is missing, no regular file, not a WAV file, empty or cannot be held in
        memory, or when shouldStop answers true: it is asked before each step of
        readStepFrames frames, read or converted, so a stop request ends the work within
        one step. */
    static std::shared_ptr<kvo::Track> readStems (const kvo::Track& source, const juce::String& path,
                                                  const std::function<bool()>& shouldStop = {});

    /** One stem channel of readStems: fills out with n values of x (length frames) read at
        steps of ratio frames (linear between frames, 0 past the end), as 16-bit values.
        shouldStop, when given, is asked before each step of readStepFrames values; false
        when it answered true (out is then incomplete). */
    static bool convertStem (const float* x, juce::int64 length, double ratio, size_t n, std::vector<int16_t>& out,
                             const std::function<bool()>& shouldStop = {});

    /** Asks for a separation; front for a deck's request, at the back for the library's batch. */
    void enqueue (const juce::String& path, bool front);
    /** Posts a call of onChanged to the message thread. */
    void changed();

    /** The stems thread: takes one path at a time and separates it. */
    void run() override;

private:
    bool separate (const juce::String& path);
    bool convertToWav (const juce::String& path, const juce::File& input);

    JUCE_DECLARE_NON_COPYABLE (StemManager)
};

/*
 * Records the master mix either as an audio file or, through the video engine, as a movie, and
 * watches that recording from the message thread. For audio, startAudio picks a free file name and
 * opens the file through a WatchedStream, which sets a shared flag on any failed write. It wraps
 * the format writer so that AIFF headers stay current, then publishes a threaded writer to the
 * engine under the engine's recorder lock. finishAudio takes the writer back and deletes it on the
 * fileCloser thread. poll and deviceLost act only on the recording this instance started
 * (ownWriter, ownMovie), and stopSaying gathers the reasons for a stop into one toast.
 */
#include "video/MixRecorder.h"
#include "video/RecordingHeader.h"

#include "foundation/Texts.h"
#include "platform/Paths.h"
#include "video/MovieSettings.h"
#include "video/VideoEngine.h"

#include <cmath>

namespace kvo
{
AudioRecordingFormat AudioRecordingFormat::from (int recBits, bool recAiff)
{
    AudioRecordingFormat f;
    // Any value other than 16 gives 24 bits, so 20 or 32 also record at 24.
    f.bits = recBits == 16 ? 16 : 24;
    f.aiff = recAiff;
    f.extension = recAiff ? ".aif" : ".wav";
    return f;
}

namespace recording
{
juce::String stamp (juce::Time start) { return start.formatted ("%Y-%m-%d %H-%M-%S"); }

juce::File firstFreeFile (const juce::File& folder, const juce::String& base, const juce::String& extension)
{
    auto file = folder.getChildFile (base + extension);
    // The numbering starts at 2: if "Grabacion X.wav" exists, "Grabacion X (2).wav" is tried next,
    // then " (3)", and so on until a name is free.
    for (int n = 2; file.exists(); ++n)
        file = folder.getChildFile (base + " (" + juce::String (n) + ")" + extension);
    return file;
}

int bufferFrames (double sampleRate)
{
    // The rate is clamped to 0 to 1e6 so that the product fits an int. At 48000 Hz this gives
    // 480000 frames, while a rate of 0 falls back to the 32768 floor.
    const double tenSeconds = std::ceil (juce::jlimit (0.0, 1.0e6, sampleRate) * 10.0);
    return juce::jmax (32768, (int)tenSeconds);
}

juce::String secondsText (double seconds)
{
    // The value is rounded to hundredths, and trailing zeros and the dot are trimmed. For example,
    // 0.5 is written "0.50", trimmed to "0.5", and shown as "0.5 s".
    const double rounded = std::round (seconds * 100.0) / 100.0;
    return juce::String (rounded, rounded == std::floor (rounded) ? 0 : 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".")
           + " s";
}
} // namespace recording

//==============================================================================
WatchedStream::WatchedStream (std::unique_ptr<juce::OutputStream> in, std::shared_ptr<std::atomic<bool>> f)
    : inner (std::move (in)), failed (std::move (f))
{
}

bool WatchedStream::note (bool ok)
{
    // The flag is only ever set, never cleared here, so one failure stays remembered for the rest
    // of the recording.
    if (! ok)
        failed->store (true);
    return ok;
}

void WatchedStream::flush()
{
    inner->flush();
    // OutputStream::flush returns nothing, so a failed flush can only be seen in a
    // FileOutputStream's status. Other stream types are flushed without any check.
    if (auto* file = dynamic_cast<juce::FileOutputStream*> (inner.get()))
        note (file->getStatus().wasOk());
}

bool WatchedStream::setPosition (juce::int64 position) { return note (inner->setPosition (position)); }

juce::int64 WatchedStream::getPosition() { return inner->getPosition(); }

bool WatchedStream::write (const void* data, size_t bytes) { return note (inner->write (data, bytes)); }

//==============================================================================
namespace
{
std::unique_ptr<juce::OutputStream> openFileStream (const juce::File& file)
{
    // The stream uses a 32768-byte buffer. When the file fails to open, the function returns null,
    // which startAudio treats as a failed start.
    auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);
    if (stream->failedToOpen())
        return nullptr;
    return stream;
}
} // namespace

MixRecorder::MixRecorder (DJEngine& e, std::shared_ptr<Clock> c, RecorderHooks h, VideoEngine* v)
    : engine (e), video (v), clock (c != nullptr ? std::move (c) : systemClock()), hooks (std::move (h))
{
    // These defaults let the rest of the class call later and openStream without checking them
    // first.
    if (! hooks.later)
        hooks.later = [] (int ms, std::function<void()> f) { juce::Timer::callAfterDelay (ms, std::move (f)); };
    if (! hooks.openStream)
        hooks.openStream = openFileStream;
    // Closures posted to other threads keep only weak pointers to this copy of toast. Once the
    // recorder is destroyed, they find nothing and say nothing.
    lateToast = std::make_shared<std::function<void (const juce::String&)>> (hooks.toast);
}

MixRecorder::~MixRecorder() { finish(); }

bool MixRecorder::isRecordingMovie() const { return video != nullptr && video->recording; }

void MixRecorder::fail()
{
    if (hooks.alert)
        hooks.alert (tr ("couldNotRec"));
}

bool MixRecorder::startAudio (int recBits, bool recAiff)
{
    if (isRecording())
        stop();

    const auto format = AudioRecordingFormat::from (recBits, recAiff);
    const auto folder = paths::musicFolder();
    // recordFile is set before the checks below, so file() names the attempted file even when the
    // start fails.
    recordFile = recording::firstFreeFile (folder, "Grabacion " + recording::stamp (clock->wallTime()), format.extension);
    const double rate = engine.sampleRateAtomic.load();
    // The rate check is written as "not greater than zero" so that a NaN rate also fails the
    // start.
    if (! folder.createDirectory() || ! (rate > 0.0))
    {
        fail();
        return false;
    }

    auto raw = hooks.openStream (recordFile);
    if (raw == nullptr)
    {
        fail();
        return false;
    }
    // This flag is shared: the stream sets it on the writer thread, and poll and stopSaying read
    // it here.
    auto failed = std::make_shared<std::atomic<bool>> (false);
    auto stream = std::make_unique<WatchedStream> (std::move (raw), failed);

    std::unique_ptr<juce::AudioFormat> audioFormat;
    if (format.aiff)
        audioFormat = std::make_unique<juce::AiffAudioFormat>();
    else
        audioFormat = std::make_unique<juce::WavAudioFormat>();
    // createWriterFor gets the raw pointer while the unique_ptr still owns the stream. On failure
    // the stream is freed below; on success the writer takes ownership and the unique_ptr is
    // released.
    std::unique_ptr<juce::AudioFormatWriter> writer (audioFormat->createWriterFor (stream.get(), rate, 2, format.bits, {}, 0));
    if (writer == nullptr)
    {
        stream.reset();
        if (recordFile.getSize() == 0) // only the empty file just made for this start
            recordFile.deleteFile();
        fail();
        return false;
    }
    // For AIFF this wraps the writer so that each flush patches the header. WAV writers are passed
    // through unchanged.
    writer = recording::keepingHeaderTrue (std::move (writer), *stream, format.aiff);
    stream.release(); // the writer owns it now

    if (! engine.recorderThread.isThreadRunning())
        engine.recorderThread.startThread();
    auto threaded = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (writer.release(), engine.recorderThread,
                                                                                recording::bufferFrames (rate));
    // The flush interval is counted in samples: 48000 × 2.0 gives 96000 samples, so the header is
    // updated about every two seconds.
    threaded->setFlushInterval ((int) (rate * recording::headerSeconds));
    // The dropped-frame counter is reset here so that the stop reports only what this recording
    // lost.
    engine.writerDroppedFrames.store (0);
    engine.writerOwner = std::move (threaded);
    {
        // The rate and the writer pointer are published together under the engine's recorder lock,
        // and the rate is set before the writer.
        const juce::ScopedLock sl (engine.recorderLock);
        engine.writerRate = rate;
        engine.writer = engine.writerOwner.get();
    }
    // The published pointer is kept only for comparison, so that poll and deviceLost can tell this
    // recorder's writer apart from one started elsewhere.
    ownWriter = engine.writer;
    writeFailed = std::move (failed);
    recordRate = rate;
    recordStartMs = clock->nowMs();
    return true;
}

bool MixRecorder::startMovie (int videoRes, int videoFps, int videoCodec)
{
    if (isRecording())
        stop();

    const auto settings = MovieSettings::from (videoRes, videoFps, videoCodec);
    const auto folder = paths::musicFolder();
    recordFile = recording::firstFreeFile (folder, "Mezcla video " + recording::stamp (clock->wallTime()), settings.extension);
    // The short-circuit means that without a video engine no folder is created and no recording is
    // attempted.
    if (video == nullptr || ! folder.createDirectory() || ! video->startRecording (recordFile, settings))
    {
        // startRecording may fail before it creates a file, so the file's existence is checked
        // before its size.
        if (recordFile.existsAsFile() && recordFile.getSize() == 0) // only the empty file just made for this start
            recordFile.deleteFile();
        fail();
        return false;
    }
    // Audio state is cleared so that poll's audio checks cannot see a stale failure flag or
    // writer.
    writeFailed = nullptr;
    ownWriter = nullptr;
    ownMovie = true;
    recordRate = video->sampleRate;
    recordStartMs = clock->nowMs();
    return true;
}

// finishAudio's default of failureTold = true keeps shutdown silent.
void MixRecorder::finish()
{
    finishAudio();
    if (video != nullptr)
    {
        video->stopRecording();
        // Shutdown: the movie's index must be written before the process ends, also that of
        // a movie stopped earlier and still finishing.
        video->recorder.finishAndWait();
    }
    fileCloser.waitUntilIdle();
}

void MixRecorder::waitUntilWritten()
{
    fileCloser.waitUntilIdle();
    if (video != nullptr)
        video->recorder.waitForFinishes();
}

void MixRecorder::finishAudio (bool failureTold)
{
    {
        const juce::ScopedLock sl (engine.recorderLock);
        // The writer is cleared under the lock first, even when there is no owner, so the tap
        // stops appending before the writer is moved away and deleted.
        engine.writer = nullptr;
    }
    if (engine.writerOwner == nullptr)
        return;
    // Deleting the threaded writer writes out what it still buffers (up to ten seconds) and
    // completes the file: on the closer's thread, so the window never waits for the disk.
    std::shared_ptr<juce::AudioFormatWriter::ThreadedWriter> writer (std::move (engine.writerOwner));
    auto failed = writeFailed;
    std::weak_ptr<std::function<void (const juce::String&)>> tell = lateToast;
    fileCloser.post ([writer, failed, failureTold, tell]() mutable {
        writer.reset();
        // The disk failure is reported only when the final write-out failed and the stop had not
        // already reported it.
        if (failed == nullptr || ! failed->load() || failureTold)
            return;
        // The toast runs on the message thread. If the recorder is gone by then, the weak pointer
        // cannot be locked and nothing is shown.
        juce::MessageManager::callAsync ([tell] {
            if (auto toast = tell.lock(); toast != nullptr && *toast)
                (*toast) (tr ("recDiskFailed"));
        });
    });
}

void MixRecorder::stopSaying (juce::StringArray reasons)
{
    if (! isRecording())
        return;
    // The failure flag is read before finishAudio, which hands the writer to the closer thread.
    const bool diskFailed = writeFailed != nullptr && writeFailed->load();
    // A copy of the name taken now: a later start must not change what is shown.
    const auto shown = recordFile;
    auto reveal = hooks.reveal;
    // The reveal fires 1500 ms later. Both the file and the reveal hook are copied into the
    // closure, so they stay valid after the recorder changes or is destroyed.
    hooks.later (1500, [shown, reveal] { revealIfFile (shown, reveal); });
    if (isRecordingMovie())
    {
        // The recorder still fills the slots the sound reached: what the movie lost is known
        // once it has, and is told with the reasons for the stop.
        ownMovie = false;
        std::weak_ptr<std::function<void (const juce::String&)>> tell = lateToast;
        video->stopRecording ([tell, reasons] (juce::StringArray told) mutable
                              {
                                  // The reasons are merged without duplicates: {"A"} plus {"A",
                                  // "B"} gives "A  B".
                                  for (const auto& t : told)
                                      if (! reasons.contains (t))
                                          reasons.add (t);
                                  if (auto toast = tell.lock(); toast != nullptr && *toast && ! reasons.isEmpty())
                                      (*toast) (reasons.joinIntoString ("  "));
                              });
        return;
    }
    finishAudio (diskFailed);

    if (diskFailed && ! reasons.contains (tr ("recDiskFailed")))
        reasons.insert (0, tr ("recDiskFailed"));
    // The exchange also resets the counter for the next recording. For example, 24000 lost frames
    // at 48000 Hz are reported as "0.5 s".
    const auto lost = engine.writerDroppedFrames.exchange (0);
    if (lost > 0 && recordRate > 0.0)
        reasons.add (tr ("recLost").replace ("%s", recording::secondsText ((double)lost / recordRate)));
    if (! reasons.isEmpty() && hooks.toast)
        hooks.toast (reasons.joinIntoString ("  "));
}

void MixRecorder::stop() { stopSaying ({}); }

bool MixRecorder::deviceLost()
{
    // Only what this recorder started is watched, as in poll().
    const bool own = isRecordingMovie() ? ownMovie : engine.writer != nullptr && engine.writer == ownWriter;
    if (! own)
        return false;
    stop();
    if (hooks.alert)
        hooks.alert (tr ("recDeviceLost"));
    return true;
}

void MixRecorder::poll()
{
    if (isRecordingMovie())
    {
        if (! ownMovie) // only what this recorder started is watched
            return;
        const double rate = engine.sampleRateAtomic.load();
        // A rate of 0, as seen while the device changes, does not stop the movie. A real change,
        // such as 44100 to 48000, stops it and names 44100 in the message.
        if (rate > 0.0 && rate != recordRate)
            stopSaying (juce::StringArray (tr ("recRateChanged").replace ("%s", juce::String (juce::roundToInt (recordRate)))));
        else if (const auto reason = video->recorder.stopReason(); reason.isNotEmpty())
            stopSaying (juce::StringArray (reason));
        return;
    }
    // The audio check returns when the engine's writer is not the one this recorder published, so
    // writers started elsewhere are ignored.
    if (! isRecording() || engine.writer != ownWriter) // only what this recorder started is watched
        return;
    if (writeFailed != nullptr && writeFailed->load())
        stopSaying (juce::StringArray (tr ("recDiskFailed")));
    else if (engine.sampleRateAtomic.load() != recordRate)
        stopSaying (juce::StringArray (tr ("recRateChanged").replace ("%s", juce::String (juce::roundToInt (recordRate)))));
}

void MixRecorder::revealIfFile (const juce::File& file, const std::function<void (const juce::File&)>& reveal)
{
    // existsAsFile is false for folders and for missing paths, so neither is revealed.
    if (reveal && file.existsAsFile())
        reveal (file);
}
} // namespace kvo

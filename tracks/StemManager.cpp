#include "tracks/StemManager.h"

#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "tracks/AudioFiles.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace
{
const char* const stemFiles[] = { "vocals.wav", "bass.wav", "drums.wav" };

void removeStemFiles (const juce::File& folder)
{
    for (auto* name : stemFiles)
        folder.getChildFile (name).deleteFile();
    folder.getChildFile ("other.wav").deleteFile();
}
} // namespace

StemManager::StemManager() : juce::Thread ("ZI KARVELO stems")
{
    // The same formats, in the same order, as the track loader: the model's input must be
    // the very samples that the deck plays, or the stems come out of step with it.
    kvo::audiofile::registerFormats (formats);
}

StemManager::~StemManager()
{
    {
        const juce::ScopedLock sl (queueLock);
        queue.clear();
    }
    signalThreadShouldExit();
    {
        const juce::ScopedLock sl (childLock);
        if (child != nullptr)
            child->kill();
    }
    notify();
    stopThread (8000);
}

juce::File StemManager::baseDir()
{
    return kvo::paths::dataFolder();
}

juce::File StemManager::python()
{
    return baseDir().getChildFile ("stems-env").getChildFile ("bin").getChildFile ("python3");
}

juce::File StemManager::installedMark()
{
    return baseDir().getChildFile ("stems-env").getChildFile ("karvelo-installed");
}

bool StemManager::hasEnvironment()
{
    // An interpreter alone may be what an interrupted install left behind, without demucs:
    // only the installer's last step, the mark, says the environment works.
    return kvo::safefile::isRegularFile (python()) && kvo::safefile::isRegularFile (installedMark());
}

juce::String StemManager::folderKey (const juce::String& path)
{
    uint64_t h = 0;
    for (auto p = path.getCharPointer(); !p.isEmpty();)
        h = h * 101u + static_cast<uint64_t> (p.getAndAdvance());

    char hex[24] = {};
    const auto end = std::to_chars (hex, hex + sizeof (hex), h, 16).ptr;
    juce::int64 size = 0;
    if (juce::File::isAbsolutePath (path))
        size = juce::jmax<juce::int64> (0, juce::File (path).getSize());
    return juce::String (hex, (size_t)(end - hex)) + "_" + juce::String (size);
}

juce::File StemManager::stemFolder (const juce::String& path)
{
    return baseDir().getChildFile ("Stems").getChildFile (folderKey (path)).getChildFile ("htdemucs");
}

bool StemManager::hasStems (const juce::String& path)
{
    const auto folder = stemFolder (path);
    return std::all_of (std::begin (stemFiles), std::end (stemFiles),
                        [&folder] (const char* name) { return kvo::safefile::isRegularFile (folder.getChildFile (name)); });
}

void StemManager::enqueue (const juce::String& path, bool front)
{
    if (path.isEmpty() || !hasEnvironment() || hasStems (path))
        return;

    {
        const juce::ScopedLock sl (queueLock);
        const bool waiting = std::find (queue.begin(), queue.end(), path) != queue.end();
        if (path == current || waiting)
        {
            if (front)
            {
                queue.erase (std::remove (queue.begin(), queue.end(), path), queue.end());
                if (path != current)
                    queue.push_front (path);
            }
        }
        else if (front)
        {
            queue.push_front (path);
        }
        else
        {
            queue.push_back (path);
        }
    }

    if (!isThreadRunning())
        startThread (juce::Thread::Priority::low);
    notify();
    changed();
}

void StemManager::changed()
{
    auto hook = onChanged;
    juce::MessageManager::callAsync (
        [hook]
        {
            if (hook)
                hook();
        });
}

void StemManager::run()
{
    while (!threadShouldExit())
    {
        juce::String path;
        {
            const juce::ScopedLock sl (queueLock);
            if (!queue.empty())
            {
                path = queue.front();
                queue.pop_front();
            }
            current = path;
        }

        if (path.isEmpty())
        {
            changed();
            wait (-1);
            continue;
        }

        changed();
        const bool ok = separate (path);

        {
            const juce::ScopedLock sl (queueLock);
            current = {};
        }
        auto done = onDone;
        juce::MessageManager::callAsync (
            [done, path, ok]
            {
                if (done)
                    done (path, ok);
            });
    }
}

bool StemManager::separate (const juce::String& path)
{
    if (hasStems (path))
        return true; // made while this request waited

    const auto folder = stemFolder (path);
    const auto work = folder.getParentDirectory();
    work.createDirectory();
    const auto input = work.getChildFile ("input.wav");
    // What an interrupted earlier run left is no set of stems: start from nothing.
    removeStemFiles (folder);

    bool ok = convertToWav (path, input) && !threadShouldExit();
    if (ok)
    {
        // Each path is one argument of its own: nothing here passes through a shell.
        const juce::StringArray args{ "/usr/bin/env",
                                      "PYTORCH_ENABLE_MPS_FALLBACK=1",
                                      python().getFullPathName(),
                                      "-m",
                                      "demucs",
                                      "-n",
                                      "htdemucs",
                                      "-d",
                                      "cpu",
                                      "-o",
                                      work.getFullPathName(),
                                      "--filename",
                                      "{stem}.{ext}",
                                      input.getFullPathName() };
        kvo::process::Child process;
        bool started = false;
        {
            const juce::ScopedLock sl (childLock);
            started = process.start (args);
            if (started)
            {
                child = &process;
                // The destructor may have looked for a child just before this one started.
                if (threadShouldExit())
                    process.kill();
            }
        }

        if (started)
        {
            const auto output = process.readAllOutput();
            if (!process.waitForExit (5000))
            {
                process.kill();
                process.waitForExit (5000);
            }
            const auto ending = process.ending();
            {
                const juce::ScopedLock sl (childLock);
                child = nullptr;
            }
            kvo::safefile::writeText (work.getChildFile ("demucs.log"), output);
            // A kill by a signal is no success, whatever the exit code reads as.
            ok = ending.has_value() && ending->succeeded();
        }
        else
        {
            ok = false;
        }
    }

    input.deleteFile();
    folder.getChildFile ("other.wav").deleteFile();
    ok = ok && hasStems (path);
    if (!ok)
        removeStemFiles (folder); // a partial set must never count as stems later
    return ok;
}

bool StemManager::convertToWav (const juce::String& path, const juce::File& input)
{
    if (!juce::File::isAbsolutePath (path))
        return false;
    kvo::audiofile::Source source (formats, juce::File (path));
    // A file longer than the loader takes is no track: it is never separated either.
    if (source.status() != kvo::audiofile::Source::Status::ok)
        return false;

    input.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (input, 32768);
    if (!stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), source.sampleRate(), 2, 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now

    // The source's blocks are streamed through; a mono source fills both channels.
    bool ok = true;
    const auto end = source.read (
        [&] (const float* left, const float* right, int frames)
        {
            const float* channels[] = { left, right };
            ok = ok && writer->writeFromFloatArrays (channels, 2, frames);
        },
        StemManager::maxFrames);
    writer.reset(); // completes the header
    return ok && end != kvo::audiofile::Source::End::cancelled;
}

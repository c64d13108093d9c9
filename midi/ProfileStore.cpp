#include "midi/ProfileStore.h"

#include "foundation/Json.h"
#include "platform/SafeFile.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <filesystem>

namespace ctl
{
namespace
{
// Only plain files are read: a FIFO or device named *.json would block the message thread.
bool readProfileText (const juce::File& f, juce::String& text)
{
    return kvo::safefile::readText (f, (size_t) maxFileBytes, text) == kvo::safefile::ReadStatus::ok;
}

bool isJson (const juce::File& f)
{
    juce::var unused;
    juce::String text;
    return readProfileText (f, text) && kvo::json::parse (text, unused);
}

// A file that a download replaces goes aside first: one that parses as ".bak" (which the
// store does not load, being no ".json"), a damaged one as ".bad".
// Returns where a parsing file went, to be put back when the download cannot be written.
juce::File keepPrevious (const juce::File& target)
{
    if (! target.existsAsFile())
        return {};
    if (! isJson (target))
    {
        kvo::safefile::keepAside (target);
        return {};
    }
    const juce::File bak (target.getFullPathName() + ".bak");
    bak.deleteFile();
    return target.moveFileTo (bak) ? bak : juce::File();
}
} // namespace

juce::String mailLink (const juce::String& device, const juce::File& profileFile)
{
    const auto subject = "Perfil MIDI " + device;
    const auto body = "Adjunto el perfil de mi controladora (" + profileFile.getFileName() + ").";
    return juce::String ("mailto:") + makerContact + "?subject=" + juce::URL::addEscapeChars (subject, true)
           + "&body=" + juce::URL::addEscapeChars (body, true);
}

ProfileStore::ProfileStore (std::shared_ptr<ProfileFetcher> f)
    : baseUrl (serviceBaseUrl()), fetcher (f != nullptr ? std::move (f) : unavailableFetcher())
{
    reload();
}

ProfileStore::~ProfileStore()
{
    // The job's requests watch this flag; a result it still posts finds `alive` gone.
    cancel->store (true);
    alive.reset();
    pool.removeAllJobs (true, 10000);
}

void ProfileStore::reload()
{
    profiles.clear();
    auto files = folder().findChildFiles (juce::File::findFiles, false, "*");
    // Wildcards are case-sensitive here; a profile copied from another system may say ".JSON".
    files.removeIf ([] (const juce::File& f) { return ! f.getFileExtension().equalsIgnoreCase (".json"); });
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFileName().compare (b.getFileName()) < 0; });
    for (const auto& f : files)
    {
        juce::String text;
        Profile p;
        if (readProfileText (f, text) && fromJson (text, p))
            profiles.push_back (std::move (p));
    }
}

juce::File ProfileStore::save (const Profile& profile)
{
    const auto target = folder().getChildFile (fileNameFor (profile.device));
    if (target.exists() && ! isJson (target))
        kvo::safefile::keepAside (target);
    const bool written = kvo::safefile::writeText (target, toJson (profile));
    reload();
    return written ? target : juce::File();
}

void ProfileStore::fetchOnline (const juce::String& port, std::function<void (bool)> done)
{
    if (tried.contains (port))
        return;
    tried.add (port);

    std::weak_ptr<int> token = alive;
    auto job = [this, token, port, done = std::move (done), f = fetcher, base = baseUrl, dir = folder(),
                stop = cancel]() mutable {
        const bool ok = lookUp (*f, base, port, dir, *stop);
        if (stop->load())
            return;
        juce::MessageManager::callAsync ([this, token, ok, done = std::move (done)] {
            if (token.expired())
                return; // the store is gone (the closure ran after the application quit)
            if (ok)
                reload();
            if (done)
                done (ok);
        });
    };
    pool.addJob (std::move (job));
}

bool ProfileStore::lookUp (ProfileFetcher& fetcher, const juce::String& baseUrl, const juce::String& port,
                           const juce::File& dir, const std::atomic<bool>& stop)
{
    const auto index = fetcher.fetch (baseUrl + "index.json", requestTimeoutMs, maxDocumentBytes, stop);
    juce::var parsed;
    if (! index.ok || ! kvo::json::parse (index.text, parsed))
        return false;
    const auto* entries = parsed.getProperty ("profiles", {}).getArray();
    if (entries == nullptr)
        return false;

    for (const auto& entry : *entries)
    {
        const auto match = entry.getProperty ("match", {}).toString();
        const auto file = entry.getProperty ("file", {}).toString();
        if (match.isEmpty() || file.isEmpty() || ! port.containsIgnoreCase (match))
            continue;

        // The first entry that fits is the only one tried.
        const auto doc = fetcher.fetch (baseUrl + file, requestTimeoutMs, maxDocumentBytes, stop);
        Profile profile;
        if (! doc.ok || stop.load() || ! fromJson (doc.text, profile))
            return false;
        // A profile that would not apply to the port that asked is no answer for it.
        if (! matches (profile, port))
            return false;
        const auto target = dir.getChildFile (fileNameFor (profile.device));
        const auto previous = keepPrevious (target);
        if (kvo::safefile::writeText (target, doc.text))
            return true;
        if (previous != juce::File() && ! target.exists())
            previous.moveFileTo (target);
        return false;
    }
    return false;
}

const Profile* ProfileStore::find (const juce::String& port) const
{
    for (const auto& p : profiles)
        if (matches (p, port))
            return &p;
    return nullptr;
}
} // namespace ctl

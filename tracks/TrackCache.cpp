#include "tracks/TrackCache.h"

#include "foundation/Json.h"
#include "foundation/Numbers.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>

namespace
{
// Larger than any plausible library (about 500 bytes per entry); a bigger file is not ours.
constexpr juce::int64 maxFileBytes = 512LL * 1024 * 1024;
// The longest a cache being built waits for a write of its file queued before it.
constexpr int maxStartWaitMs = 10000;

// The file is ours, but it may have been damaged or edited by hand: every number goes
// through the project's bounded reader (never juce::var's own conversion, which runs
// text through JUCE's overflowing number parser) and is then kept only when it is
// plausible, so nothing downstream sees NaN, an impossible key index or an out-of-range
// colour.
bool readNumber (const juce::var& v, double& out)
{
    const auto d = kvo::num::fromVar (v, -1.0e15, 1.0e15);
    if (!d)
        return false;
    out = *d;
    return true;
}

bool readInt (const juce::var& v, int& out)
{
    double d = 0.0;
    if (!readNumber (v, d) || d < (double)std::numeric_limits<int>::min() || d > (double)std::numeric_limits<int>::max())
        return false;
    out = static_cast<int> (d);
    return true;
}

void readEntry (const juce::var& o, TrackCache::Entry& e)
{
    double d = 0.0;
    int i = 0;
    if (readNumber (o["bpm"], d) && d >= 0.0)
        e.bpm = d;
    if (readNumber (o["first"], d))
        e.first = d;
    if (readNumber (o["len"], d) && d >= 0.0)
        e.len = d;
    if (readInt (o["key"], i) && i >= -1 && i <= 23)
        e.key = i;
    if (o.hasProperty ("title"))
        e.title = o["title"].toString();
    if (o.hasProperty ("artist"))
        e.artist = o["artist"].toString();
    if (const auto b = kvo::num::boolFromVar (o["cuesEdited"]))
        e.cuesEdited = *b;
    if (const auto b = kvo::num::boolFromVar (o["bpmEdited"]))
        e.bpmEdited = *b;

    if (const auto* cues = o["cues"].getArray())
        for (int k = 0; k < juce::jmin (cues->size(), 8); ++k)
            if (readNumber (cues->getReference (k), d))
                e.cues[(size_t)k] = d >= 0.0 ? d : -1.0;
    if (const auto* rgb = o["rgb"].getArray())
        for (int k = 0; k < juce::jmin (rgb->size(), 8); ++k)
            if (readInt (rgb->getReference (k), i) && i >= 0 && i <= 0xFFFFFF)
                e.rgb[(size_t)k] = i;
    if (const auto* names = o["names"].getArray())
        for (int k = 0; k < juce::jmin (names->size(), 8); ++k)
            e.names[(size_t)k] = names->getReference (k).toString();
}
} // namespace

// What the message thread hands the save writer (kvo::safefile), shared with the writer's
// job: a quit does not wait for a slow disk past its bound, so the job may outlive the
// cache. The writer keeps its own copy of the entries (brought up to date from the
// hand-overs, in order) and writes that copy, so the message thread never copies or
// serialises the whole cache, and one job writes every hand-over made before it started.
struct TrackCache::Writer : std::enable_shared_from_this<Writer>
{
    Writer (Entries initial, bool damagedFile) : copy (std::move (initial)), damaged (damagedFile) {}

    // Message thread: the changes since the last hand-over (moved out), or every entry.
    void handOver (Entries&& changes, bool whole, const juce::File& target)
    {
        bool post = false;
        {
            const std::lock_guard<std::mutex> l (lock);
            if (whole)
            {
                pending.swap (changes);
                pendingWhole = true;
            }
            else if (pending.empty())
            {
                pending.swap (changes);
            }
            else
            {
                for (auto& [path, entry] : changes)
                    pending[path] = std::move (entry);
            }
            file = target;
            ++asked;
            post = !std::exchange (queued, true);
        }
        changes.clear(); // whatever the swap left here is older than what was handed over
        if (post)
            kvo::safefile::writeLater (target, [self = shared_from_this()] { self->write(); });
    }

    bool waitUntilWritten()
    {
        std::unique_lock<std::mutex> l (lock);
        written.wait (l, [this] { return done == asked; });
        return !failed.load();
    }

    // Save writer.
    void write()
    {
        std::unique_lock<std::mutex> l (lock);
        queued = false; // a hand-over from now on gets a job of its own
        const auto target = asked;
        auto changes = std::move (pending);
        pending.clear();
        const bool whole = std::exchange (pendingWhole, false);
        const auto to = file;
        l.unlock();

        if (whole)
            copy = std::move (changes);
        else
            for (auto& [path, entry] : changes)
                copy[path] = std::move (entry);
        changes.clear();
        failed.store (!kvo::safefile::saveOutcome (to, writeCopy (to)));

        l.lock();
        done = target;
        written.notify_all();
    }

    bool writeCopy (const juce::File& to)
    {
        // A library.json that could not be read may still hold the DJ's cues and grid edits:
        // it goes aside before a new file replaces it, and nothing is written while it can't.
        if (damaged && to.exists() && kvo::safefile::keepAside (to) == juce::File())
            return false;
        damaged = false;
        return kvo::safefile::writeText (to, jsonOf (copy));
    }

    std::mutex lock;
    std::condition_variable written;
    Entries pending;                       // under lock
    bool pendingWhole = false;             // under lock
    juce::File file;                       // under lock
    juce::uint64 asked = 0, done = 0;      // under lock
    bool queued = false;                   // under lock: a job is queued and has not started
    std::atomic<bool> failed { false };    // the last write failed: the next save tries again
    Entries copy;                          // save writer (before its first job: the constructor)
    bool damaged = false;                  // save writer
};

TrackCache::TrackCache() : file (kvo::paths::dataFile ("library.json"))
{
    // The file is read past readText's view of queued saves: a write of it still waiting
    // for the save writer (a cache that went away just before) reaches the disk first.
    // Only a cache being built ever waits here.
    if (kvo::safefile::savePending (file))
        kvo::safefile::waitForSaves (maxStartWaitMs);
    bool damaged = false;
    if (file.exists())
    {
        juce::String text;
        const auto status = kvo::safefile::readText (file, (size_t)maxFileBytes, text);
        damaged = status != kvo::safefile::ReadStatus::ok || !readJson (text);
    }
    replaceAll = false;
    writer = std::make_shared<Writer> (entries, damaged);
}

TrackCache::~TrackCache() = default;

bool TrackCache::readJson (const juce::String& text)
{
    replaceAll = true;
    changed.clear();
    entries.clear();
    juce::var root;
    if (!kvo::json::parse (text, root) || !root.isArray())
        return false;

    for (const auto& element : *root.getArray())
    {
        if (!element.isObject())
            continue;
        const auto path = element["path"].toString();
        if (path.isEmpty())
            continue;
        Entry e;
        readEntry (element, e);
        entries[path] = e; // a later element for the same path replaces the earlier one whole
    }
    return true;
}

bool TrackCache::get (const juce::String& path, Entry& out) const
{
    const auto it = entries.find (path);
    if (it == entries.end())
        return false;
    out = it->second;
    return true;
}

void TrackCache::set (const juce::String& path, const Entry& entry)
{
    entries[path] = entry;
    if (!replaceAll)
        changed[path] = entry;
    dirty = true;
}

juce::String TrackCache::toJson() const { return jsonOf (entries); }

juce::String TrackCache::jsonOf (const Entries& entries)
{
    // Written by hand rather than through juce::var objects: a library holds tens of
    // thousands of entries. The number text is the same as the JSON writer's.
    std::string out;
    out.reserve (entries.size() * 512 + 2);
    auto number = [&out] (double d) { out += kvo::json::toString (juce::var (d)).toStdString(); };
    out += '[';
    bool firstEntry = true;
    for (const auto& [path, e] : entries)
    {
        if (!firstEntry)
            out += ',';
        firstEntry = false;
        out += "{\"path\":";
        kvo::json::appendQuoted (out, path);
        out += ",\"bpm\":";
        number (e.bpm);
        out += ",\"first\":";
        number (e.first);
        out += ",\"len\":";
        number (e.len);
        out += ",\"key\":" + std::to_string (e.key);
        out += ",\"title\":";
        kvo::json::appendQuoted (out, e.title);
        out += ",\"artist\":";
        kvo::json::appendQuoted (out, e.artist);
        out += ",\"cuesEdited\":";
        out += e.cuesEdited ? "true" : "false";
        out += ",\"bpmEdited\":";
        out += e.bpmEdited ? "true" : "false";
        out += ",\"cues\":[";
        for (size_t k = 0; k < 8; ++k)
        {
            if (k > 0)
                out += ',';
            number (e.cues[k]);
        }
        out += "],\"rgb\":[";
        for (size_t k = 0; k < 8; ++k)
        {
            if (k > 0)
                out += ',';
            out += std::to_string (e.rgb[k]);
        }
        out += "],\"names\":[";
        for (size_t k = 0; k < 8; ++k)
        {
            if (k > 0)
                out += ',';
            kvo::json::appendQuoted (out, e.names[k]);
        }
        out += "]}";
    }
    out += ']';
    return juce::String::fromUTF8 (out.data(), (int)out.size());
}

void TrackCache::save()
{
    // A failed write is tried again at the next save, so the DJ's edits are not lost
    // until some other entry changes.
    if (!dirty && !replaceAll && !writer->failed.load())
        return;
    if (replaceAll)
    {
        auto all = entries;
        writer->handOver (std::move (all), true, file);
    }
    else
    {
        writer->handOver (std::move (changed), false, file);
    }
    changed.clear();
    replaceAll = false;
    dirty = false;
}

bool TrackCache::flush()
{
    save();
    return writer->waitUntilWritten();
}

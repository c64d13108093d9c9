/*
 * Benchmarks reading DJ collections. It generates a zero-filled Serato crate, a rekordbox XML, an
 * Apple Music plist and a Serato database V2, then times each reader as the median of five runs.
 * Last, it times a full Library reload of 50 000 tracks while a Probe thread measures how long
 * messages wait on the message thread. A read that returns fewer tracks than were written reports
 * an empty figure, which makes the run fail.
 */
#include "Bench.h"

#include "foundation/Prefs.h"
#include "library/Library.h"
#include "platform/Paths.h"
#include "tracks/collections/external/ExternalLibrary.h"
#include "tracks/collections/serato/SeratoDb.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// databaseTracks is both the Serato database's size and the row count a finished reload must show.
// collectionTracks sizes each of the two XML collections.
constexpr int databaseTracks = 50000;
constexpr int collectionTracks = 10000;
constexpr int playlistCount = 100;
constexpr int runs = 5;

// Nearest-rank median: of five sorted runs, the third.
kvo::bench::Figure median (const std::vector<double>& v) { return kvo::bench::percentile (v, 0.5); }

// Each call of fn is timed on the wall clock, the cold first run included; taking the median keeps
// one slow run from deciding the figure.
template <typename Fn>
kvo::bench::Figure medianMs (Fn&& fn)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
    {
        const double t0 = kvo::bench::nowMs();
        fn();
        times.push_back (kvo::bench::nowMs() - t0);
    }
    return median (times);
}

// Serato records: tag, 32-bit big-endian length, payload; texts UTF-16BE.
void record (std::string& out, const char* tag, const std::string& payload)
{
    // A payload of 300 bytes writes the length bytes 00 00 01 2C after the four-byte tag.
    const auto n = (uint32_t) payload.size();
    out.append (tag, 4);
    for (int shift : { 24, 16, 8, 0 })
        out += (char) ((n >> shift) & 255);
    out += payload;
}

// Each character is written high byte first: 'A' becomes 00 41.
std::string utf16be (const juce::String& text)
{
    std::string out;
    for (auto c : text)
    {
        out += (char) ((c >> 8) & 255);
        out += (char) (c & 255);
    }
    return out;
}

void textRecord (std::string& out, const char* tag, const juce::String& text)
{
    record (out, tag, utf16be (text));
}

// Tracks are spread over 100 folders by i % 100. For i = 1234 this gives d34/Artist 257 - Track
// 1234.mp3, since 1234 % 977 = 257.
juce::String trackPath (const juce::File& music, int i)
{
    return music.getChildFile ("d" + juce::String (i % 100) + "/Artist " + juce::String (i % 977) + " - Track "
                               + juce::String (i) + ".mp3")
        .getFullPathName();
}

std::string database (const juce::File& music, int count)
{
    std::string out;
    textRecord (out, "vrsn", "2.0/Serato Scratch LIVE Database");
    for (int i = 0; i < count; ++i)
    {
        std::string t;
        textRecord (t, "ttyp", "mp3");
        // The leading slash is dropped, so the stored path is relative to the root "/" that
        // readRoot is given.
        textRecord (t, "pfil", trackPath (music, i).substring (1));
        textRecord (t, "tsng", "Track " + juce::String (i) + " (Original Mix)");
        textRecord (t, "tart", "Artist " + juce::String (i % 977));
        textRecord (t, "talb", "Album " + juce::String (i % 311));
        textRecord (t, "tgen", "House");
        // (i % 600) / 10 runs from 0 to 59.9, so tempos range from 90.00 to 149.90.
        textRecord (t, "tbpm", juce::String (90.0 + (i % 600) / 10.0, 2));
        textRecord (t, "tkey", juce::String (1 + i % 12) + (i % 2 ? "A" : "B"));
        // For i = 0 this gives "03:10.25".
        textRecord (t, "tlen", "0" + juce::String (3 + i % 5) + ":" + juce::String (10 + i % 49) + ".25");
        textRecord (t, "tcom", "comment");
        record (t, "bply", std::string (1, '\1'));
        // Each track's records are nested as the payload of one otrk record.
        record (out, "otrk", t);
    }
    return out;
}

juce::String url (const juce::String& path)
{
    return "file://localhost" + juce::URL::addEscapeChars (path, false).replace ("%2F", "/");
}

// Documents are built in a std::string: appending to a juce::String measures its length
// every time, which makes building megabytes of text quadratic.
struct Text
{
    std::string s;
    Text& operator<< (const char* t) { s += t; return *this; }
    Text& operator<< (const std::string& t) { s += t; return *this; }
    Text& operator<< (const juce::String& t) { s += t.toRawUTF8(); return *this; }
    Text& operator<< (int v) { s += std::to_string (v); return *this; }
};

std::string rekordbox (const juce::File& music, int count)
{
    Text out;
    out.s.reserve (10 * 1024 * 1024);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DJ_PLAYLISTS Version=\"1.0.0\">\n"
        << "  <PRODUCT Name=\"rekordbox\" Version=\"6.0.0\" Company=\"x\"/>\n  <COLLECTION Entries=\"" << count << "\">\n";
    for (int i = 0; i < count; ++i)
    {
        // TrackIDs are 1-based, and the playlists' Key attributes refer to them.
        out << "    <TRACK TrackID=\"" << i + 1 << "\" Name=\"Track " << i << " (Original Mix)\" Artist=\"Artist " << i % 977
            << "\" Composer=\"\" Album=\"Album " << i % 311 << "\" Grouping=\"\" Genre=\"House\" Kind=\"MP3 File\" Size=\"9000000\""
            << " TotalTime=\"" << 200 + i % 100 << "\" DiscNumber=\"0\" TrackNumber=\"" << i % 20
            << "\" Year=\"2020\" AverageBpm=\"" << juce::String (120.0 + (i % 100) / 10.0, 2)
            << "\" DateAdded=\"2020-01-01\" BitRate=\"320\" SampleRate=\"44100\" Comments=\"\" PlayCount=\"0\" Rating=\"0\""
            << " Location=\"" << url (trackPath (music, i)) << "\" Remixer=\"\" Tonality=\"" << (i % 12) + 1 << "A\" Label=\"\" Mix=\"\">\n"
            << "      <TEMPO Inizio=\"0.025\" Bpm=\"" << juce::String (120.0 + (i % 100) / 10.0, 2)
            << "\" Metro=\"4/4\" Battito=\"1\"/>\n";
        for (int c = 0; c < 4; ++c)
            out << "      <POSITION_MARK Name=\"Cue " << c << "\" Type=\"0\" Start=\"" << c * 16 + 1 << ".500\" Num=\"" << c
                << "\" Red=\"40\" Green=\"226\" Blue=\"20\"/>\n";
        out << "    </TRACK>\n";
    }
    out << "  </COLLECTION>\n  <PLAYLISTS>\n    <NODE Type=\"0\" Name=\"ROOT\" Count=\"" << playlistCount << "\">\n";
    for (int p = 0; p < playlistCount; ++p)
    {
        out << "      <NODE Name=\"Playlist " << p << "\" Type=\"1\" KeyType=\"0\" Entries=\"100\">\n";
        for (int k = 0; k < 100; ++k)
            out << "        <TRACK Key=\"" << (p * 100 + k) % count + 1 << "\"/>\n";
        out << "      </NODE>\n";
    }
    out << "    </NODE>\n  </PLAYLISTS>\n</DJ_PLAYLISTS>\n";
    return out.s;
}

std::string appleMusic (const juce::File& music, int count, int offset)
{
    Text out;
    out.s.reserve (11 * 1024 * 1024);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        << "<plist version=\"1.0\">\n<dict>\n\t<key>Major Version</key><integer>1</integer>\n"
        << "\t<key>Application Version</key><string>1.3</string>\n\t<key>Tracks</key>\n\t<dict>\n";
    for (int i = 0; i < count; ++i)
    {
        // With an offset of 5000, names and paths cover database tracks 5000–14999. These overlap
        // the rekordbox tracks 0–9999 on 5000–9999, while Track IDs stay 1000 + i regardless of
        // the offset.
        const int n = i + offset;
        out << "\t\t<key>" << 1000 + i << "</key>\n\t\t<dict>\n"
            << "\t\t\t<key>Track ID</key><integer>" << 1000 + i << "</integer>\n"
            << "\t\t\t<key>Name</key><string>Track " << n << "</string>\n"
            << "\t\t\t<key>Artist</key><string>Artist " << n % 977 << "</string>\n"
            << "\t\t\t<key>Album</key><string>Album " << n % 311 << "</string>\n"
            << "\t\t\t<key>Genre</key><string>House</string>\n"
            << "\t\t\t<key>Kind</key><string>MPEG audio file</string>\n"
            << "\t\t\t<key>Size</key><integer>9000000</integer>\n"
            << "\t\t\t<key>Total Time</key><integer>" << 200000 + n % 100000 << "</integer>\n"
            << "\t\t\t<key>Year</key><integer>2020</integer>\n"
            << "\t\t\t<key>BPM</key><integer>" << 120 + n % 10 << "</integer>\n"
            << "\t\t\t<key>Date Added</key><date>2020-01-01T00:00:00Z</date>\n"
            << "\t\t\t<key>Bit Rate</key><integer>320</integer>\n"
            << "\t\t\t<key>Sample Rate</key><integer>44100</integer>\n"
            << "\t\t\t<key>Persistent ID</key><string>" << juce::String::toHexString (0x1000000 + n) << "</string>\n"
            << "\t\t\t<key>Track Type</key><string>File</string>\n"
            << "\t\t\t<key>Location</key><string>" << url (trackPath (music, n)) << "</string>\n"
            << "\t\t\t<key>File Folder Count</key><integer>5</integer>\n"
            << "\t\t</dict>\n";
    }
    out << "\t</dict>\n\t<key>Playlists</key>\n\t<array>\n";
    for (int p = 0; p < playlistCount; ++p)
    {
        out << "\t\t<dict>\n\t\t\t<key>Name</key><string>Playlist " << p << "</string>\n"
            << "\t\t\t<key>Playlist ID</key><integer>" << 90000 + p << "</integer>\n"
            << "\t\t\t<key>Playlist Persistent ID</key><string>P" << p << "</string>\n"
            << "\t\t\t<key>All Items</key><true/>\n\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n";
        for (int k = 0; k < 100; ++k)
            out << "\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>" << 1000 + (p * 100 + k) % count
                << "</integer>\n\t\t\t\t</dict>\n";
        out << "\t\t\t</array>\n\t\t</dict>\n";
    }
    out << "\t</array>\n</dict>\n</plist>\n";
    return out.s;
}

// How long the message thread keeps a message waiting: a thread posts a stamped closure
// every millisecond, and the closure notes how late it runs. (A closure that posts itself
// again would keep JUCE's dispatch loop busy for good on Linux.)
class Probe : private juce::Thread
{
public:
    // Posting begins as soon as a Probe is constructed.
    Probe() : juce::Thread ("probe") { startThread(); }
    ~Probe() override
    {
        // The thread is stopped first so no new closure is posted. Closures already queued hold
        // their own copy of alive and skip the push once it reads false.
        stopThread (1000);
        *alive = false;
    }
    /** The delays seen so far (message thread). */
    std::vector<double> delays;

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            const double posted = kvo::bench::nowMs();
            // Each closure records the time from its posting to its running, which is how long the
            // message thread left it queued.
            juce::MessageManager::callAsync ([this, a = alive, posted] {
                if (*a)
                    delays.push_back (kvo::bench::nowMs() - posted);
            });
            wait (1);
        }
    }
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
} // namespace

KARVELO_BENCH (collections, "Serato database, rekordbox and Apple Music reads, a zero-filled crate, and a whole "
                            "reload of 50 000 tracks")
{
    const auto scratch = kvo::bench::scratchFolder().getChildFile ("collections");
    const auto music = scratch.getChildFile ("music files");

    // A crate of 64 MiB of zeros (8.4 million empty records), measured first, while the
    // process holds little else: the peak is the process's own during the read.
    {
        // The zero crate has its own root, deleted after the read, so it never reaches the later
        // reads.
        const auto root = scratch.getChildFile ("zero/_Serato_");
        const auto crate = root.getChildFile ("Subcrates/Zero.crate");
        crate.getParentDirectory().createDirectory();
        {
            std::vector<char> zeros (1 << 20, 0);
            std::ofstream out (crate.getFullPathName().toStdString(), std::ios::binary);
            // Whole 1 MiB blocks are written until at least kvo::serato::crateLimit bytes are in
            // the file.
            for (size_t written = 0; written < kvo::serato::crateLimit; written += zeros.size())
                out.write (zeros.data(), (std::streamsize) zeros.size());
        }
        const auto path = root.getFullPathName().toStdString();
        // The peak is reset right before the reads, so the VmHWM read afterwards reflects them.
        kvo::bench::resetPeakMemory();
        size_t entries = 0;
        const auto ms = medianMs ([&] {
            for (auto& c : kvo::serato::readRoot (path, "/").crates)
                entries += c.second.size();
        });
        kvo::bench::report ("serato_zero_crate_64mb_peak_rss_mb", kvo::bench::memoryMb ("VmHWM"), "MB");
        kvo::bench::report ("serato_zero_crate_64mb_ms", ms, "ms");
        // Entries read from zeros are only reported on the standard error; they do not empty
        // either figure.
        if (entries != 0)
            std::fprintf (stderr, "zero-filled crate: %d entries read\n", (int) entries);
        root.getParentDirectory().deleteRecursively();
    }

    // rekordbox: 10 000 tracks with a tempo marker and four cues each, 100 playlists.
    const auto rbFile = scratch.getChildFile ("rekordbox.xml");
    scratch.createDirectory();
    const auto rbText = rekordbox (music, collectionTracks);
    rbFile.replaceWithData (rbText.data(), rbText.size());
    size_t songs = 0;
    // A read that did not find every track timed something else: no figure.
    const auto whenRead = [&songs] (kvo::bench::Figure ms, int expected, const char* what) {
        if (songs == (size_t) expected)
            return ms;
        std::fprintf (stderr, "%s: %d read of %d\n", what, (int) songs, expected);
        return kvo::bench::Figure();
    };
    const auto rekordboxMs = medianMs ([&] { songs = kvo::ext::readRekordbox (rbFile).songs.size(); });
    kvo::bench::report ("rekordbox_10k_ms", whenRead (rekordboxMs, collectionTracks, "rekordbox"), "ms");
    // File size in MiB.
    kvo::bench::report ("rekordbox_10k_mb", (double) rbFile.getSize() / 1048576.0, "MB");

    const auto amFile = scratch.getChildFile ("Library.xml");
    const auto amText = appleMusic (music, collectionTracks, 5000);
    amFile.replaceWithData (amText.data(), amText.size());
    const auto appleMs = medianMs ([&] { songs = kvo::ext::readAppleMusic (amFile).songs.size(); });
    kvo::bench::report ("apple_10k_ms", whenRead (appleMs, collectionTracks, "Apple Music"), "ms");
    kvo::bench::report ("apple_10k_mb", (double) amFile.getSize() / 1048576.0, "MB");

    // Serato: a database V2 of 50 000 tracks in the home Serato folder.
    const auto serato = kvo::paths::seratoFolder();
    serato.createDirectory();
    const auto db = database (music, databaseTracks);
    serato.getChildFile ("database V2").replaceWithData (db.data(), db.size());
    const auto seratoMs = medianMs ([&] {
        songs = kvo::serato::readRoot (serato.getFullPathName().toStdString(), "/").tracks.size();
    });
    kvo::bench::report ("serato_db_50k_ms", whenRead (seratoMs, databaseTracks, "Serato"), "ms");

    // The whole reload: the files present, both XMLs naming 10 000 of the database's tracks.
    for (int i = 0; i < databaseTracks; ++i)
    {
        const juce::File f (trackPath (music, i));
        // i % 100 visits every folder in the first 100 tracks, so creating directories only then
        // covers all later files.
        if (i < 100)
            f.getParentDirectory().createDirectory();
        // Every database track gets a one-byte file at its path.
        std::ofstream (f.getFullPathName().toStdString()) << 'x';
    }
    prefs().readSerato = true;
    prefs().rekordboxXml = rbFile.getFullPathName();
    prefs().appleMusicXml = amFile.getFullPathName();
    prefs().appleMusicAuto = false;

    TrackLoader loader;
    std::vector<double> reloads, gaps;
    bool everyRowShown = true;
    for (int run = 0; run < runs; ++run)
    {
        // Each run starts from an empty analysis cache, so both merges write their entries.
        kvo::paths::dataFile ("library.json").deleteFile();
        TrackCache cache;
        Library library (loader, cache);
        auto* mm = juce::MessageManager::getInstance();
        // Constructing the Library starts a reload of its own. It is awaited, then given 50 ms
        // more, so the timed reload begins from an idle message thread.
        while (library.reloadPending())
            mm->runDispatchLoopUntil (5);
        mm->runDispatchLoopUntil (50);

        // The probe starts just before the timed reload, so its delays belong to the reload and
        // the steps after it.
        auto probe = std::make_unique<Probe>();
        const double t0 = kvo::bench::nowMs();
        library.reloadAll();
        // The run counts as done only when no reload is pending and every row is shown; a 60 s cap
        // stops a reload that never finishes.
        while (library.reloadPending() || library.shown.size() < (size_t) databaseTracks)
        {
            mm->runDispatchLoopUntil (1);
            if (kvo::bench::nowMs() - t0 > 60000.0)
                break;
        }
        reloads.push_back (kvo::bench::nowMs() - t0);
        mm->runDispatchLoopUntil (100); // the steps after the swap (the cache save) count as well
        gaps.insert (gaps.end(), probe->delays.begin(), probe->delays.end());
        // Destroying the probe here sets alive to false, so closures still queued are dropped
        // during the following 20 ms.
        probe.reset();
        mm->runDispatchLoopUntil (20);
        // If any run shows too few rows, the reload figure is left empty.
        everyRowShown = everyRowShown && library.shown.size() == (size_t) databaseTracks;
        if (library.shown.size() != (size_t) databaseTracks)
            std::fprintf (stderr, "reload: %d rows shown, %d items, pending %d\n", (int) library.shown.size(),
                          (int) library.items.size(), (int) library.reloadPending());
    }
    kvo::bench::report ("reload_all_50k_ms", everyRowShown ? median (reloads) : kvo::bench::Figure(), "ms");
    // Delays from all five runs are pooled before taking the largest and the 99th percentile.
    kvo::bench::report ("message_thread_max_stall_ms", kvo::bench::largest (gaps), "ms");
    kvo::bench::report ("message_thread_stall_ms_p99", kvo::bench::percentile (gaps, 0.99), "ms");
    // Only the Serato folder is removed here; the scratch folder is deleted by main at exit.
    serato.deleteRecursively();
}

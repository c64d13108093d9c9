/*
 * Reads rekordbox and Apple Music XML exports into kvo::ext::Library values. Each reader parses
 * through kvo::xml, then walks the element tree in two stages: tracks first, filling a map from
 * the export's own track ID to the decoded path, then playlists, whose entries are resolved
 * through that map. The map is the state the two stages share, so tracks must be read before
 * playlists. Every number goes through decimal or integer and then bounded, so a bad value becomes
 * the field's "none" value rather than failing the whole file.
 */
#include "tracks/collections/external/ExternalLibrary.h"

#include "foundation/SafeXml.h"
#include "tracks/collections/serato/KeyText.h"
#include "tracks/collections/serato/SeratoDb.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace kvo::ext
{
namespace
{
// Limits for bounded: a tempo of 1000 or more, or a time of a million seconds or more, is dropped
// to the field's "none" value.
constexpr double maxBpm = 1000.0;
constexpr double maxSeconds = 1000000.0;

bool isSpace (char c)
{
    // The six ASCII white-space characters; decimal and integer skip these before a number.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A value kept only when it lies in [0, limit); `none` otherwise.
double bounded (const std::optional<double>& v, double limit, double none)
{
    // A missing, negative or too large value gives `none`. For example, a BPM of 128 is kept,
    // while 1000 or -5 gives 0.
    return v && *v >= 0.0 && *v < limit ? *v : none;
}

// Element names are compared without regard to case. XmlElement::hasTagName asserts in
// Debug builds when only the case differs, so it is not used here.
bool named (const juce::XmlElement* e, const char* name)
{
    return e != nullptr && ! e->isTextElement() && e->getTagName().equalsIgnoreCase (name);
}

// A null parent gives null, so lookups can be chained, as rekordboxFrom does with PLAYLISTS and
// NODE.
juce::XmlElement* firstChild (const juce::XmlElement* parent, const char* name)
{
    if (parent != nullptr)
        for (auto* e : parent->getChildIterator())
            if (named (e, name))
                return e;
    return nullptr;
}

// A result whose only content is the error; songs and playlists stay empty.
Library failed (const char* why)
{
    Library lib;
    lib.error = why;
    return lib;
}

// ---------------------------------------------------------------------------------------
// rekordbox

struct Rekordbox
{
    Library lib;
    // Maps rekordbox TrackID to the decoded path. track fills it and walk reads it; a repeated
    // TrackID keeps the last track's path.
    std::map<juce::String, juce::String> idToPath;

    void track (const juce::XmlElement& t)
    {
        Song s;
        s.path = pathFromUrl (t.getStringAttribute ("Location"));
        // A track without a usable Location is dropped entirely and never enters idToPath, so
        // playlists cannot reach it either.
        if (s.path.isEmpty())
            return;
        s.title = t.getStringAttribute ("Name");
        s.artist = t.getStringAttribute ("Artist");
        s.album = t.getStringAttribute ("Album");
        s.genre = t.getStringAttribute ("Genre");
        s.bpm = bounded (decimal (t.getStringAttribute ("AverageBpm")), maxBpm, 0.0);
        s.length = bounded (decimal (t.getStringAttribute ("TotalTime")), maxSeconds, 0.0);
        s.key = kvo::serato::keyIndexFromString (t.getStringAttribute ("Tonality").toStdString());
        // The beat grid start is read from the first TEMPO child only; an unusable Inizio gives
        // -1, meaning none.
        if (auto* tempo = firstChild (&t, "TEMPO"); tempo != nullptr && tempo->hasAttribute ("Inizio"))
            s.firstBeat = bounded (decimal (tempo->getStringAttribute ("Inizio")), maxSeconds, -1.0);
        for (auto* m : t.getChildIterator())
        {
            if (! named (m, "POSITION_MARK") || ! m->hasAttribute ("Num"))
                continue;
            const auto num = integer (m->getStringAttribute ("Num"));
            // An absent "Start" reads as 0 like every absent number; an unusable one drops the cue.
            const auto start = m->hasAttribute ("Start")
                                   ? bounded (decimal (m->getStringAttribute ("Start")), maxSeconds, -1.0)
                                   : 0.0;
            // Only slots 0 to 7 are hot cues, so Num="-1" or "8" is skipped, along with a Start
            // that bounded rejected.
            if (num < 0 || num > 7 || start < 0.0)
                continue;
            Cue c;
            c.num = (int) num;
            c.start = start;
            if (m->hasAttribute ("Red"))
            {
                // Each channel is clamped to 0 to 255 before packing. For example, Red=255
                // Green=128 Blue=0 gives 0xFF8000; an absent Green or Blue reads as 0.
                auto channel = [m] (const char* n) { return (int) juce::jlimit<juce::int64> (0, 255, integer (m->getStringAttribute (n))); };
                c.colour = (channel ("Red") << 16) | (channel ("Green") << 8) | channel ("Blue");
            }
            c.name = m->getStringAttribute ("Name");
            s.cues.push_back (std::move (c));
        }
        idToPath[t.getStringAttribute ("TrackID")] = s.path;
        lib.songs.push_back (std::move (s));
    }

    // The nesting depth is bounded by the XML screen (kvo::xml::Limits::maxDepth).
    void walk (const juce::XmlElement& node, int depth)
    {
        for (auto* child : node.getChildIterator())
        {
            if (! named (child, "NODE"))
                continue;
            Playlist p;
            p.name = child->getStringAttribute ("Name");
            p.depth = depth;
            // A NODE without a Type, or with Type 0 (including a Type with no digits), is a
            // folder.
            p.isFolder = ! child->hasAttribute ("Type") || integer (child->getStringAttribute ("Type")) == 0;
            // With KeyType 1 each TRACK Key is a file URL; otherwise it is a TrackID from
            // COLLECTION, and IDs not in idToPath are skipped.
            const bool byLocation = integer (child->getStringAttribute ("KeyType")) == 1;
            for (auto* t : child->getChildIterator())
            {
                if (! named (t, "TRACK"))
                    continue;
                const auto& k = t->getStringAttribute ("Key");
                if (byLocation)
                {
                    // An unusable location leaves nothing a row could show.
                    if (auto path = pathFromUrl (k); path.isNotEmpty())
                        p.tracks.push_back (std::move (path));
                }
                else if (const auto it = idToPath.find (k); it != idToPath.end())
                {
                    p.tracks.push_back (it->second);
                }
            }
            // The flag is copied before p is moved from. The folder is appended before its
            // children, so the list is in pre-order, with each child one level deeper.
            const bool folder = p.isFolder;
            lib.playlists.push_back (std::move (p));
            if (folder)
                walk (*child, depth + 1);
        }
    }
};

Library rekordboxFrom (const juce::XmlElement* root)
{
    // A null root, as from a parse that gave no document, also fails here. The root name is
    // compared without regard to case.
    if (! named (root, "DJ_PLAYLISTS"))
        return failed ("rekordbox XML?");
    Rekordbox rb;
    if (auto* collection = firstChild (root, "COLLECTION"))
        for (auto* t : collection->getChildIterator())
            if (named (t, "TRACK"))
                rb.track (*t);
    // Only the first NODE under PLAYLISTS is the root. It is not listed itself; its children are
    // depth 0.
    if (auto* rootNode = firstChild (firstChild (root, "PLAYLISTS"), "NODE"))
        rb.walk (*rootNode, 0);
    // rb.lib is a member, so it must be moved explicitly to avoid a copy.
    return std::move (rb.lib);
}

// ---------------------------------------------------------------------------------------
// Apple Music

// The text of a "key" element without building a new string in the common case (one
// text child): a library of thousands of tracks looks up tens of thousands of keys.
bool keyTextIs (const juce::XmlElement& key, const juce::String& wanted)
{
    auto* child = key.getFirstChildElement();
    if (child != nullptr && child->isTextElement() && child->getNextElement() == nullptr)
        return child->getText() == wanted;
    // A key element with no children matches only an empty wanted text; mixed children are joined
    // with getAllSubText.
    if (child == nullptr)
        return wanted.isEmpty();
    return key.getAllSubText() == wanted;
}

// The value elements of a dictionary for a fixed set of keys, in one pass over its
// children: each key's value is the element after the first "key" element with that
// text (a key that is the last child has none).
template <size_t N>
std::array<const juce::XmlElement*, N> lookup (const juce::XmlElement& dict, const std::array<juce::String, N>& keys)
{
    // The first matching key wins; a key seen again later is ignored. The value is the next
    // element that is not white-space text, whatever its name, and null when there is none. The
    // scan stops early once all N keys are found.
    std::array<const juce::XmlElement*, N> values {};
    std::array<bool, N> seen {};
    size_t found = 0;
    for (auto* e = dict.getFirstChildElement(); e != nullptr && found < N; e = e->getNextElement())
    {
        if (! named (e, "key"))
            continue;
        for (size_t i = 0; i < N; ++i)
        {
            if (seen[i] || ! keyTextIs (*e, keys[i]))
                continue;
            seen[i] = true;
            ++found;
            auto* v = e->getNextElement();
            while (v != nullptr && v->isTextElement())
                v = v->getNextElement();
            values[i] = v;
            break;
        }
    }
    return values;
}

juce::String textOf (const juce::XmlElement* v)
{
    return v == nullptr ? juce::String() : v->getAllSubText();
}

// A property-list boolean is an element named "true"; null or any other element reads as false.
bool isTrue (const juce::XmlElement* v)
{
    return named (v, "true");
}

Library appleFrom (const juce::XmlElement* root)
{
    // The root's own name is not checked; its first non-text child must be the top dict.
    auto* top = root == nullptr ? nullptr : root->getFirstChildElement();
    while (top != nullptr && top->isTextElement())
        top = top->getNextElement();
    if (! named (top, "dict"))
        return failed ("Apple Music XML?");

    Library lib;
    std::map<juce::String, juce::String> idToPath;
    // The key arrays are static, so they are built once and shared by every call.
    static const std::array<juce::String, 2> topKeys { "Tracks", "Playlists" };
    const auto [tracks, playlists] = lookup (*top, topKeys);

    if (tracks != nullptr)
    {
        static const std::array<juce::String, 9> trackKeys { "Location", "Protected", "Name", "Artist", "Album",
                                                             "Genre", "BPM", "Total Time", "Track ID" };
        for (auto* t : tracks->getChildIterator())
        {
            if (! named (t, "dict"))
                continue;
            const auto v = lookup (*t, trackKeys);
            const auto location = textOf (v[0]);
            // A track with no Location, or with Protected set to true, is skipped.
            if (location.isEmpty() || isTrue (v[1]))
                continue;
            Song s;
            s.path = pathFromUrl (location);
            s.title = textOf (v[2]);
            s.artist = textOf (v[3]);
            s.album = textOf (v[4]);
            s.genre = textOf (v[5]);
            s.bpm = bounded (decimal (textOf (v[6])), maxBpm, 0.0);
            const auto ms = decimal (textOf (v[7]));
            // Total Time is in milliseconds: 215000 gives 215.0 seconds, which is then checked
            // against maxSeconds.
            s.length = bounded (ms ? std::optional<double> (*ms / 1000.0) : std::nullopt, maxSeconds, 0.0);
            // A playlist shows only tracks it can play: an unusable location is no entry.
            if (s.path.isNotEmpty())
                idToPath[textOf (v[8])] = s.path;
            // The song is kept even when its path is empty, but only playlists use idToPath, so it
            // is never a playlist entry.
            lib.songs.push_back (std::move (s));
        }
    }

    if (playlists != nullptr)
    {
        static const std::array<juce::String, 9> listKeys { "Visible", "Master", "Distinguished Kind", "Name", "Folder",
                                                            "Playlist Items", "Playlist Persistent ID",
                                                            "Parent Persistent ID", "Track ID" };
        static const std::array<juce::String, 1> itemKeys { "Track ID" };
        std::map<juce::String, juce::String> parentOf;
        std::vector<std::pair<Playlist, juce::String>> kept;
        for (auto* d : playlists->getChildIterator())
        {
            if (! named (d, "dict"))
                continue;
            const auto v = lookup (*d, listKeys);
            // A playlist is skipped when Visible is present and not true, when Master is true, or
            // when it has any Distinguished Kind.
            if ((v[0] != nullptr && ! isTrue (v[0])) || isTrue (v[1]) || v[2] != nullptr)
                continue;
            Playlist p;
            p.name = textOf (v[3]);
            p.isFolder = isTrue (v[4]);
            // Playlist Items holds one dict per entry. Its Track ID is resolved through idToPath,
            // and unknown IDs are dropped.
            if (v[5] != nullptr)
                for (auto* item : v[5]->getChildIterator())
                {
                    if (item->isTextElement())
                        continue;
                    const auto id = lookup (*item, itemKeys);
                    if (const auto it = idToPath.find (textOf (id[0])); it != idToPath.end())
                        p.tracks.push_back (it->second);
                }
            const auto parent = textOf (v[7]);
            // parentOf maps each kept playlist's persistent ID to its parent's ID; the depths
            // below are computed from it.
            parentOf[textOf (v[6])] = parent;
            kept.emplace_back (std::move (p), parent);
        }
        for (auto& [p, parent] : kept)
        {
            if (parent.isNotEmpty())
            {
                // A parent that is no kept playlist still counts one level; a cycle ends at 6.
                auto id = parent;
                // The depth counts the steps to a playlist with no parent. For example, with A at
                // the top, B under A and C under B: C starts at 1 with id B, finds B's parent A
                // (depth 2), then A has no parent, so the loop breaks with C at 2.
                for (p.depth = 1; p.depth < 6; ++p.depth)
                {
                    const auto it = parentOf.find (id);
                    if (it == parentOf.end() || it->second.isEmpty())
                        break;
                    id = it->second;
                }
            }
            lib.playlists.push_back (std::move (p));
        }
    }
    return lib;
}

int hexValue (char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // -1 marks a byte that is not a hex digit; pathFromUrl then copies the '%' literally.
    return -1;
}
} // namespace

Library readRekordbox (const juce::File& file, const std::function<bool()>& shouldStop)
{
    // A null document from parseFile, for whatever reason, gives the "rekordbox XML?" error
    // through rekordboxFrom.
    return rekordboxFrom (kvo::xml::parseFile (file, {}, shouldStop).get());
}

Library parseRekordbox (const juce::String& text)
{
    return rekordboxFrom (kvo::xml::parse (text).get());
}

Library readAppleMusic (const juce::File& file, const std::function<bool()>& shouldStop)
{
    return appleFrom (kvo::xml::parseFile (file, {}, shouldStop).get());
}

Library parseAppleMusic (const juce::String& text)
{
    return appleFrom (kvo::xml::parse (text).get());
}

juce::String pathFromUrl (juce::String url)
{
    if (url.substring (0, 16).equalsIgnoreCase ("file://localhost"))
        url = url.substring (16);
    else if (url.substring (0, 7).equalsIgnoreCase ("file://"))
        url = url.substring (7);

    // "+" is a plus sign in a file URL, never an encoded space.
    const char* s = url.toRawUTF8();
    const size_t n = std::strlen (s);
    std::string bytes;
    bytes.reserve (n);
    for (size_t i = 0; i < n; ++i)
    {
        // An escape needs two hex digits after it (i + 2 < n keeps both in range), so "%2" at the
        // end or "%zz" is copied as it stands. Decoded bytes may form multi-byte UTF-8 sequences,
        // which are checked as a whole below.
        if (s[i] == '%' && i + 2 < n && hexValue (s[i + 1]) >= 0 && hexValue (s[i + 2]) >= 0)
        {
            bytes += (char) (hexValue (s[i + 1]) * 16 + hexValue (s[i + 2]));
            i += 2;
        }
        else
        {
            bytes += s[i];
        }
    }
    // An empty result tells both readers that there is no usable path.
    if (! kvo::serato::usablePath (bytes.data(), bytes.size()))
        return {};
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

std::optional<double> decimal (const juce::String& text)
{
    const char* p = text.toRawUTF8();
    const char* end = p + std::strlen (p);
    while (p < end && isSpace (*p))
        ++p;
    // Only '+' is skipped by hand, since std::from_chars accepts a leading '-' but not '+'.
    if (p < end && *p == '+')
        ++p;
    double value = 0.0;
    // Trailing text is ignored, so "128.00 bpm" gives 128. Out-of-range input sets ec, and "inf"
    // or "nan" parse but fail isfinite; both give nullopt.
    const auto r = std::from_chars (p, end, value);
    if (r.ec != std::errc() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

juce::int64 integer (const juce::String& text)
{
    const char* p = text.toRawUTF8();
    while (isSpace (*p))
        ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    constexpr juce::int64 ceiling = 1000000000000000LL; // far beyond any slot, channel or flag
    juce::int64 v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        v = juce::jmin (ceiling, v * 10 + (*p - '0'));
    return negative ? -v : v;
}
} // namespace kvo::ext

/*
 * Tests the readers in `kvo::ext` for rekordbox XML and Apple Music plist libraries, the
 * URL-to-path and number helpers, and the choice of which Apple Music file to read. String helpers
 * wrap track and playlist fragments in the outer elements each parser expects, so each test writes
 * only the part under test. Malformed documents and non-regular files must give the reader's own
 * error string and no songs or playlists. The file readers must also return at once instead of
 * blocking on a named pipe.
 */
#include "support/Fifo.h"
#include "support/TestHome.h"
#include "tracks/collections/external/ExternalLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace ext = kvo::ext;

namespace
{
juce::String rekordbox (const juce::String& collection, const juce::String& playlists = {})
{
    // Entries is always "1", and the tests below still read four songs, so that count does not
    // limit the parse.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DJ_PLAYLISTS Version=\"1.0.0\"><PRODUCT Name=\"x\"/>"
           "<COLLECTION Entries=\"1\">"
           + collection + "</COLLECTION><PLAYLISTS>" + playlists + "</PLAYLISTS></DJ_PLAYLISTS>";
}

juce::String rbTrack (const juce::String& id, const juce::String& location, const juce::String& more = {},
                      const juce::String& children = {})
{
    // `more` is pasted as raw attributes and `children` as inner elements, so tests can add or
    // omit any attribute.
    return "<TRACK TrackID=\"" + id + "\" Location=\"" + location + "\" " + more + ">" + children + "</TRACK>";
}

juce::String plist (const juce::String& tracks, const juce::String& playlists = {})
{
    // The Tracks dict and the Playlists array are the two top-level entries the Apple Music parser
    // reads.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n<key>Major Version</key><integer>1</integer>\n"
           "<key>Tracks</key>\n<dict>\n"
           + tracks + "</dict>\n<key>Playlists</key>\n<array>\n" + playlists + "</array>\n</dict>\n</plist>\n";
}

juce::String amTrack (int id, const juce::String& location, const juce::String& more = {})
{
    // The dict key and the Track ID are the same number; Location comes last, after any extra
    // keys.
    return "<key>" + juce::String (id) + "</key><dict><key>Track ID</key><integer>" + juce::String (id)
           + "</integer>" + more + "<key>Location</key><string>" + location + "</string></dict>\n";
}

// Paths where a collection file should be that name no readable file: each reader must
// give its "not of this kind" result at once. The pipe would block an ordinary open.
struct UnreadableFiles
{
    UnreadableFiles()
    {
        dir.file ("folder.xml").createDirectory();
        // The symlink points at a device that never ends a read, yet its name ends in .xml like a
        // real collection.
        EXPECT_EQ (::symlink ("/dev/zero", dir.file ("device.xml").getFullPathName().toRawUTF8()), 0);
        EXPECT_TRUE (fifo.made);
    }
    // Reads each with the reader, which must end at once with this error and nothing read.
    void expectEachGives (const std::function<ext::Library (const juce::File&)>& read, const juce::String& error) const
    {
        // A named pipe, a folder, a device and a missing path; each must end in time with the
        // error and no songs.
        const std::pair<const char*, juce::File> cases[] = { { "a named pipe", fifo.file },
                                                             { "a folder", dir.file ("folder.xml") },
                                                             { "a device", dir.file ("device.xml") },
                                                             { "nothing", dir.file ("missing.xml") } };
        for (auto& [what, file] : cases)
        {
            ext::Library lib;
            // The file is copied into the lambda so each case reads its own path. `endsInTime`
            // gets the pipe so it can free a blocked open.
            ASSERT_TRUE (kvo::test::endsInTime ([&, f = file] { lib = read (f); }, fifo)) << what;
            EXPECT_EQ (lib.error, error) << what;
            EXPECT_TRUE (lib.songs.empty()) << what;
        }
    }
    kvo::test::TempFolder dir { "unreadable collections" };
    kvo::test::Fifo fifo { dir.file ("pipe.xml") };
};

juce::String amPlaylist (const juce::String& name, const juce::String& more, std::initializer_list<int> ids = {})
{
    juce::String items;
    // Each listed id becomes a playlist item dict holding only a Track ID.
    for (int id : ids)
        items << "<dict><key>Track ID</key><integer>" << id << "</integer></dict>";
    return "<dict><key>Name</key><string>" + name + "</string>" + more + "<key>Playlist Items</key><array>" + items
           + "</array></dict>\n";
}
} // namespace

TEST (ExternalLibrary, PathFromUrl)
{
    // The scheme and "localhost" match in any case. "+" stays "+", while %2B decodes to it, and
    // escapes work in either case. A "%" not followed by two hex digits is kept literally. Decoded
    // bytes must be valid UTF-8 without control characters, or the result is empty; a URL with no
    // path is empty too.
    const std::pair<const char*, const char*> cases[] = {
        { "file://localhost/Users/dj/My%20Song.mp3", "/Users/dj/My Song.mp3" },
        { "file:///Users/dj/a.mp3", "/Users/dj/a.mp3" },
        { "FILE://LOCALHOST/x", "/x" },
        { "File:///y", "/y" },
        { "file://localhost/A+B.mp3", "/A+B.mp3" },
        { "file:///A%2BB.mp3", "/A+B.mp3" },
        { "file:///caf%C3%A9.mp3", "/caf\xC3\xA9.mp3" },
        { "file:///caf%c3%a9.mp3", "/caf\xC3\xA9.mp3" },
        { "file:///100%.mp3", "/100%.mp3" },
        { "file:///bad%zz", "/bad%zz" },
        { "file:///end%4", "/end%4" },
        { "/plain/path.mp3", "/plain/path.mp3" },
        { "file:///x%00y.mp3", "" },  // a 0 byte would cut a drag payload
        { "file:///x%0Ay.mp3", "" },  // a line break would split prepare.txt
        { "file:///x%09y.mp3", "" },
        { "file:///x%C3.mp3", "" },   // a truncated sequence
        { "file:///x%C0%AF.mp3", "" }, // an overlong form
        { "file:///x%ED%A0%80.mp3", "" }, // an encoded surrogate
        { "file:///x%FF", "" },
        { "file://localhost", "" },
        { "", "" },
    };
    for (auto& [url, path] : cases)
        EXPECT_EQ (ext::pathFromUrl (juce::String::fromUTF8 (url)), juce::String::fromUTF8 (path)) << url;
}

TEST (ExternalLibrary, BoundedNumbers)
{
    // `decimal` takes optional space and sign and exponent notation.
    const std::pair<const char*, double> decimals[] = { { "128.00", 128.0 }, { " +1.5", 1.5 }, { "-2", -2.0 },
                                                        { "1e3", 1000.0 } };
    for (auto& [text, value] : decimals)
        EXPECT_DOUBLE_EQ (ext::decimal (text).value_or (-999.0), value) << text;
    // No value for empty text, NaN, infinities, values beyond double range such as 1e400, or text
    // without digits.
    for (auto* text : { "", "nan", "NaN", "inf", "-infinity", "1e400", "-1e400", "abc", "." })
        EXPECT_FALSE (ext::decimal (text).has_value()) << text;

    // `integer` reads leading digits and stops at the first other character, giving 3 for "+3x".
    // It gives 0 when there are no digits and holds values beyond 32 bits.
    const std::pair<const char*, juce::int64> integers[] = { { "7", 7 },   { " -1", -1 }, { "+3x", 3 }, { "", 0 },
                                                             { "x", 0 },   { "4294967297", 4294967297LL },
                                                             { "-2147483648", -2147483648LL } };
    for (auto& [text, value] : integers)
        EXPECT_EQ (ext::integer (text), value) << text;
    // Digits far past 64 bits keep their sign instead of wrapping.
    EXPECT_GT (ext::integer ("99999999999999999999999999999999"), 7);
    EXPECT_LT (ext::integer ("-99999999999999999999999999999999"), 0);
}

TEST (ExternalLibrary, RekordboxTracksAndCues)
{
    // Only the first TEMPO sets the first beat (0.025). Marks numbered -1, 8, 4294967297 or
    // -2147483648 are dropped, as are marks with no Num or a NaN Start. That leaves 7, 0, 2 and 3,
    // in document order.
    const auto marks = juce::String ("<TEMPO Inizio=\"0.025\" Bpm=\"128\"/><TEMPO Inizio=\"9\"/>")
                       + "<POSITION_MARK Num=\"-1\" Start=\"1\"/>"
                       + "<POSITION_MARK Num=\"8\" Start=\"2\"/>"
                       + "<POSITION_MARK Num=\"4294967297\" Start=\"3\"/>"
                       + "<POSITION_MARK Num=\"-2147483648\" Start=\"3\"/>"
                       + "<POSITION_MARK Start=\"3\"/>"
                       + "<POSITION_MARK Num=\"7\" Start=\"4.5\" Name=\"Drop\" Red=\"255\" Green=\"0\" Blue=\"16\"/>"
                       + "<POSITION_MARK Num=\"0\" Start=\"1.0\" Green=\"12\" Blue=\"12\"/>"
                       + "<POSITION_MARK Num=\"1\" Start=\"nan\" Red=\"1\"/>"
                       + "<POSITION_MARK Num=\"2\" Start=\"5\" Red=\"300\" Green=\"-4\" Blue=\"99999999999\"/>"
                       + "<POSITION_MARK Num=\"3\" Name=\"No start\"/>"; // an absent Start reads as 0 s
    // Track 2 (empty location), track 3 (a 0 byte), and track 7 (whose only location attribute is
    // lower case) are dropped. That leaves four songs: 1, 4, 5 and 6.
    const auto lib = ext::parseRekordbox (rekordbox (
        rbTrack ("1", "file://localhost/Users/dj/My%20Song.mp3",
                 "Name=\"Song\" Artist=\"Art\" Album=\"Alb\" Genre=\"House\" AverageBpm=\"128.00\" TotalTime=\"215\" Tonality=\"Am\"",
                 marks)
        + rbTrack ("2", "", "Name=\"no location\"")
        + rbTrack ("3", "file:///bad%00.mp3")
        + rbTrack ("4", "file:///b.mp3", "AverageBpm=\"nan\" TotalTime=\"1e400\" Tonality=\"8A\"", "<TEMPO Bpm=\"1\"/>")
        + rbTrack ("5", "file:///c.mp3", "AverageBpm=\"-3\" TotalTime=\"inf\"")
        + "<track TrackID=\"6\" Location=\"file:///d.mp3\"/>" // element names ignore case
        + "<TRACK TrackID=\"7\" location=\"file:///e.mp3\"/>")); // attribute names do not

    EXPECT_TRUE (lib.error.isEmpty());
    ASSERT_EQ (lib.songs.size(), 4u);
    const auto& s = lib.songs[0];
    EXPECT_EQ (s.path, "/Users/dj/My Song.mp3");
    EXPECT_EQ (s.title, "Song");
    EXPECT_EQ (s.artist, "Art");
    EXPECT_EQ (s.album, "Alb");
    EXPECT_EQ (s.genre, "House");
    EXPECT_DOUBLE_EQ (s.bpm, 128.0);
    EXPECT_DOUBLE_EQ (s.length, 215.0);
    EXPECT_DOUBLE_EQ (s.firstBeat, 0.025);
    EXPECT_EQ (s.key, 21);
    ASSERT_EQ (s.cues.size(), 4u);
    EXPECT_EQ (s.cues[0].num, 7);
    EXPECT_DOUBLE_EQ (s.cues[0].start, 4.5);
    // Red 255, Green 0 and Blue 16 pack as 0xff, 0x00 and 0x10 into 0xff0010.
    EXPECT_EQ (s.cues[0].colour, 0xff0010);
    EXPECT_EQ (s.cues[0].name, "Drop");
    EXPECT_EQ (s.cues[1].num, 0);
    EXPECT_EQ (s.cues[1].colour, 0); // no "Red": no colour, whatever Green and Blue say
    EXPECT_EQ (s.cues[2].num, 2);
    EXPECT_EQ (s.cues[2].colour, 0xff00ff); // channels held within 0-255
    EXPECT_EQ (s.cues[3].num, 3);
    EXPECT_DOUBLE_EQ (s.cues[3].start, 0.0);
    EXPECT_EQ (s.cues[3].name, "No start");

    const auto& b = lib.songs[1];
    EXPECT_EQ (b.path, "/b.mp3");
    // A NaN BPM and a length of 1e400 both read as 0.
    EXPECT_EQ (b.bpm, 0.0);
    EXPECT_EQ (b.length, 0.0);
    EXPECT_EQ (b.firstBeat, -1.0); // a TEMPO without Inizio
    // Tonality "8A" gives the same key value as "Am" did for the first song.
    EXPECT_EQ (b.key, 21);
    // A negative BPM and an infinite length also read as 0.
    EXPECT_EQ (lib.songs[2].bpm, 0.0);
    EXPECT_EQ (lib.songs[2].length, 0.0);
    EXPECT_EQ (lib.songs[2].firstBeat, -1.0);
    EXPECT_EQ (lib.songs[3].path, "/d.mp3");
}

TEST (ExternalLibrary, RekordboxPlaylists)
{
    // Track 3 has no location and is not a song; the second TrackID 2 replaces b.mp3 with b2.mp3.
    const auto collection = rbTrack ("1", "file:///a.mp3") + rbTrack ("2", "file:///b.mp3") + rbTrack ("3", "")
                            + rbTrack ("2", "file:///b2.mp3"); // a later identifier replaces the path
    // ROOT itself is not listed, and depth counts from its children. A node without Type reads as
    // a folder; "Odd type" does not. The "lower case" node is still read, but its lower-case
    // "type" attribute is ignored.
    const auto playlists =
        juce::String ("<NODE Type=\"0\" Name=\"ROOT\" Count=\"3\">")
        + "<NODE Name=\"Untyped folder\"><NODE Type=\"1\" Name=\"Inner\" KeyType=\"0\">"
          "<TRACK Key=\"1\"/><TRACK Key=\"9\"/><TRACK Key=\"3\"/><TRACK Key=\"2\"/><TRACK Key=\"1\"/></NODE></NODE>"
        + "<NODE Type=\"1\" Name=\"By location\" KeyType=\"1\">"
          "<TRACK Key=\"file:///missing.mp3\"/><TRACK Key=\"file:///x%0A.mp3\"/></NODE>"
        + "<NODE Type=\"-2147483648\" Name=\"Odd type\"/>"
        + "<node type=\"1\" Name=\"lower case\"/>"
        + "</NODE>";
    const auto lib = ext::parseRekordbox (rekordbox (collection, playlists));
    ASSERT_EQ (lib.songs.size(), 3u);
    ASSERT_EQ (lib.playlists.size(), 5u);
    EXPECT_EQ (lib.playlists[0].name, "Untyped folder");
    EXPECT_TRUE (lib.playlists[0].isFolder);
    EXPECT_EQ (lib.playlists[0].depth, 0);
    EXPECT_EQ (lib.playlists[1].name, "Inner");
    EXPECT_EQ (lib.playlists[1].depth, 1);
    EXPECT_FALSE (lib.playlists[1].isFolder);
    // Keys 9 (unknown) and 3 (no location) are skipped. The repeated key 1 is kept, and key 2 now
    // resolves to b2.mp3.
    EXPECT_EQ (lib.playlists[1].tracks, (std::vector<juce::String> { "/a.mp3", "/b2.mp3", "/a.mp3" }));
    // With KeyType 1 the keys are URLs. missing.mp3 is kept though no song has it, while the one
    // decoding to a line break is dropped.
    EXPECT_EQ (lib.playlists[2].tracks, (std::vector<juce::String> { "/missing.mp3" }));
    EXPECT_FALSE (lib.playlists[3].isFolder);
    EXPECT_EQ (lib.playlists[4].name, "lower case");
    EXPECT_TRUE (lib.playlists[4].isFolder); // attribute names are exact: "type" is no "Type"
}

TEST (ExternalLibrary, RekordboxDocumentsOfOtherKinds)
{
    // A lower-case root element is accepted as rekordbox.
    EXPECT_TRUE (ext::parseRekordbox ("<dj_playlists><COLLECTION>" + rbTrack ("1", "file:///a.mp3")
                                      + "</COLLECTION></dj_playlists>")
                     .error.isEmpty());
    // A wrong root, empty text and non-XML are rejected. So are a self-referencing entity, an
    // external entity, 100000 nested nodes and a cut-off document; each gives the error and
    // nothing else.
    const juce::String bad[] = {
        "<OTHER><COLLECTION>" + rbTrack ("1", "file:///a.mp3") + "</COLLECTION></OTHER>",
        "",
        "not xml",
        "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"&a;&a;\">]><DJ_PLAYLISTS>&a;</DJ_PLAYLISTS>",
        "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><DJ_PLAYLISTS>&x;</DJ_PLAYLISTS>",
        "<DJ_PLAYLISTS>" + juce::String::repeatedString ("<NODE>", 100000) + juce::String::repeatedString ("</NODE>", 100000)
            + "</DJ_PLAYLISTS>",
        "<DJ_PLAYLISTS><COLLECTION>",
    };
    for (auto& doc : bad)
    {
        const auto lib = ext::parseRekordbox (doc);
        EXPECT_EQ (lib.error, "rekordbox XML?") << doc.substring (0, 60);
        EXPECT_TRUE (lib.songs.empty());
        EXPECT_TRUE (lib.playlists.empty());
    }
    UnreadableFiles().expectEachGives ([] (const juce::File& f) { return ext::readRekordbox (f); }, "rekordbox XML?");
}

TEST (ExternalLibrary, AppleMusicTracks)
{
    // Track 1's first Name wins and Total Time is milliseconds: 215000 gives 215 s. Tracks 3, 4
    // and 7 have no usable location and are dropped; protected track 2 is kept with an empty path.
    const auto lib = ext::parseAppleMusic (plist (
        amTrack (1, "file:///Users/dj/Music/Music/Media/A%20B.m4a",
                 "<key>Name</key><string>Song</string><key>Artist</key><string>Art</string><key>Album</key><string>Alb</string>"
                 "<key>Genre</key><string>Pop</string><key>BPM</key><integer>128</integer>"
                 "<key>Total Time</key><integer>215000</integer><key>Protected</key><false/>"
                 "<key>Name</key><string>second Name is ignored</string>")
        + amTrack (2, "file:///protected.m4p", "<key>Protected</key><true/>")
        + "<key>3</key><dict><key>Track ID</key><integer>3</integer><key>Name</key><string>No location</string></dict>"
        + amTrack (4, "file:///x%00.mp3")
        + amTrack (5, "file:///n.mp3", "<key>BPM</key><integer>nan</integer><key>Total Time</key><integer>1e400</integer>")
        + amTrack (6, "file:///h.mp3", "<key>BPM</key><integer>-2147483648</integer><key>Total Time</key><integer>-5</integer>")
        + "<key>7</key><dict><key>Location</key></dict>")); // a key that is the last child has no value

    EXPECT_TRUE (lib.error.isEmpty());
    ASSERT_EQ (lib.songs.size(), 4u);
    const auto& s = lib.songs[0];
    EXPECT_EQ (s.path, "/Users/dj/Music/Music/Media/A B.m4a");
    EXPECT_EQ (s.title, "Song");
    EXPECT_EQ (s.artist, "Art");
    EXPECT_EQ (s.album, "Alb");
    EXPECT_EQ (s.genre, "Pop");
    EXPECT_DOUBLE_EQ (s.bpm, 128.0);
    EXPECT_DOUBLE_EQ (s.length, 215.0);
    // Apple Music supplies no key, beat grid or cues, so these keep their unset values.
    EXPECT_EQ (s.key, -1);
    EXPECT_EQ (s.firstBeat, -1.0);
    EXPECT_TRUE (s.cues.empty());
    EXPECT_TRUE (lib.songs[1].path.isEmpty()); // kept; the merge skips it
    for (size_t i = 2; i < 4; ++i)
    {
        // NaN and 1e400 read as 0, and so do a negative BPM and a negative length.
        EXPECT_EQ (lib.songs[i].bpm, 0.0);
        EXPECT_EQ (lib.songs[i].length, 0.0);
    }
}

TEST (ExternalLibrary, AppleMusicPlaylists)
{
    const auto tracks = amTrack (1, "file:///a.mp3") + amTrack (2, "file:///b.mp3") + amTrack (3, "file:///p.m4p", "<key>Protected</key><true/>");
    // The master "Library", the "Music" list with a Distinguished Kind and the invisible "Hidden"
    // are left out. The "not a dict" entry is skipped.
    juce::String lists = amPlaylist ("Library", "<key>Master</key><true/>", { 1, 2 })
                         + amPlaylist ("Music", "<key>Distinguished Kind</key><integer>4</integer>", { 1 })
                         + amPlaylist ("Hidden", "<key>Visible</key><false/>", { 1 })
                         + amPlaylist ("Shown", "<key>Visible</key><true/><key>Playlist Persistent ID</key><string>S</string>", { 2, 3, 1, 2, 9 })
                         + amPlaylist ("Outer", "<key>Folder</key><true/><key>Playlist Persistent ID</key><string>F1</string>")
                         + amPlaylist ("Middle", "<key>Folder</key><true/><key>Playlist Persistent ID</key><string>F2</string>"
                                                 "<key>Parent Persistent ID</key><string>F1</string>")
                         + amPlaylist ("Deep", "<key>Parent Persistent ID</key><string>F2</string>", { 1 })
                         + amPlaylist ("Orphan", "<key>Parent Persistent ID</key><string>NOPE</string>")
                         + amPlaylist ("Loop", "<key>Playlist Persistent ID</key><string>L</string><key>Parent Persistent ID</key><string>L</string>")
                         + "<string>not a dict</string>";
    // A chain of parents seven deep.
    for (int i = 1; i <= 7; ++i)
        lists += amPlaylist ("C" + juce::String (i), "<key>Playlist Persistent ID</key><string>C" + juce::String (i)
                                                         + "</string><key>Parent Persistent ID</key><string>C" + juce::String (i - 1) + "</string>");
    lists += amPlaylist ("C0", "<key>Playlist Persistent ID</key><string>C0</string>");

    const auto lib = ext::parseAppleMusic (plist (tracks, lists));
    std::map<juce::String, const ext::Playlist*> byName;
    juce::StringArray order;
    for (auto& p : lib.playlists)
    {
        byName[p.name] = &p;
        order.add (p.name);
    }
    // Playlists keep document order even where a parent, such as C0, comes after its child.
    EXPECT_EQ (order.joinIntoString (","), "Shown,Outer,Middle,Deep,Orphan,Loop,C1,C2,C3,C4,C5,C6,C7,C0");
    // Items 3 (protected, no path) and 9 (unknown) are dropped; repeats are kept.
    EXPECT_EQ (byName["Shown"]->tracks, (std::vector<juce::String> { "/b.mp3", "/a.mp3", "/b.mp3" }));
    EXPECT_EQ (byName["Shown"]->depth, 0);
    EXPECT_TRUE (byName["Outer"]->isFolder);
    EXPECT_FALSE (byName["Deep"]->isFolder);
    EXPECT_EQ (byName["Middle"]->depth, 1);
    EXPECT_EQ (byName["Deep"]->depth, 2);
    // A parent id that matches nothing still gives depth 1.
    EXPECT_EQ (byName["Orphan"]->depth, 1);
    // Depth stops at 6: the self-parented Loop reaches it, and C7, seven levels down, is held at 6
    // like C6.
    EXPECT_EQ (byName["Loop"]->depth, 6);
    EXPECT_EQ (byName["C1"]->depth, 1);
    EXPECT_EQ (byName["C6"]->depth, 6);
    EXPECT_EQ (byName["C7"]->depth, 6);
}

TEST (ExternalLibrary, AppleMusicDocumentsOfOtherKinds)
{
    // A root array, an empty plist, empty text, a self-referencing entity and 100000 nested dicts
    // must each give the error.
    const juce::String bad[] = {
        "<plist><array><dict/></array></plist>",
        "<plist/>",
        "",
        "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"&a;&a;\">]><plist><dict>&a;</dict></plist>",
        "<plist>" + juce::String::repeatedString ("<dict>", 100000) + juce::String::repeatedString ("</dict>", 100000)
            + "</plist>",
    };
    for (auto& doc : bad)
    {
        const auto lib = ext::parseAppleMusic (doc);
        EXPECT_EQ (lib.error, "Apple Music XML?") << doc.substring (0, 60);
        EXPECT_TRUE (lib.songs.empty());
        EXPECT_TRUE (lib.playlists.empty());
    }
    // Upper-case DICT is still read; a dict without Tracks gives no error and no songs.
    const auto empty = ext::parseAppleMusic ("<plist><DICT><key>Other</key><string>x</string></DICT></plist>");
    EXPECT_TRUE (empty.error.isEmpty());
    EXPECT_TRUE (empty.songs.empty());
    // A playlist item whose track has an unusable location (a control character, found by
    // fuzzing) adds no empty entry to the playlist.
    const auto unusable = ext::parseAppleMusic (
        plist (amTrack (1, "file:///a\x0e.mp3") + amTrack (2, "file:///b.mp3"), amPlaylist ("P", {}, { 1, 2, 1 })));
    ASSERT_EQ (unusable.playlists.size(), (size_t)1);
    EXPECT_EQ (unusable.playlists[0].tracks, (std::vector<juce::String> { "/b.mp3" }));

    UnreadableFiles().expectEachGives ([] (const juce::File& f) { return ext::readAppleMusic (f); }, "Apple Music XML?");
}

TEST (ExternalLibrary, AppleMusicFileChoice)
{
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    // The music folder must lie inside the test home, so the files created below touch nothing
    // outside it.
    ASSERT_TRUE (music.isAChildOf (kvo::test::homeFolder()));
    kvo::test::TempFolder own ("am");
    const auto preferred = own.file ("Mine.xml");
    preferred.replaceWithText ("<plist/>");
    const auto second = music.getChildFile ("Music/Music Library.xml");
    const auto fourth = music.getChildFile ("iTunes/iTunes Library.xml");
    second.getParentDirectory().createDirectory();
    fourth.getParentDirectory().createDirectory();
    second.replaceWithText ("<plist/>");
    fourth.replaceWithText ("<plist/>");

    // An absolute path naming a regular file is used whatever the flag says.
    EXPECT_EQ (ext::chooseAppleMusicFile (preferred.getFullPathName(), true), preferred);
    EXPECT_EQ (ext::chooseAppleMusicFile (preferred.getFullPathName(), false), preferred);
    // Otherwise, with the flag set, the first existing standard file is used: Music/Music
    // Library.xml, then iTunes/iTunes Library.xml.
    EXPECT_EQ (ext::chooseAppleMusicFile (own.file ("missing.xml").getFullPathName(), true), second);
    EXPECT_EQ (ext::chooseAppleMusicFile (own.get().getFullPathName(), true), second); // a folder is no file
    const kvo::test::Fifo pipe (own.file ("Pipe.xml"));
    ASSERT_TRUE (pipe.made);
    EXPECT_EQ (ext::chooseAppleMusicFile (pipe.file.getFullPathName(), true), second); // nor is a named pipe
    EXPECT_EQ (ext::chooseAppleMusicFile ("Mine.xml", true), second);                  // not absolute
    // With the flag off and no usable path of its own, no file is chosen, even though a standard
    // file exists.
    EXPECT_EQ (ext::chooseAppleMusicFile ({}, false), juce::File());
    second.deleteFile();
    EXPECT_EQ (ext::chooseAppleMusicFile ({}, true), fourth);
    fourth.deleteFile();
    EXPECT_EQ (ext::chooseAppleMusicFile ({}, true), juce::File());
    // Removes the standard folders made under the test home's music folder.
    music.getChildFile ("Music").deleteRecursively();
    music.getChildFile ("iTunes").deleteRecursively();
}

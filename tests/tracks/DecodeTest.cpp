/*
 * Tests that TrackLoader turns files into Tracks or refuses them with a known error string. Each
 * test writes its input into a TempFolder, either with JUCE's writers, with ffmpeg, or byte by
 * byte through the WAV builders further down. It then calls decode in deck mode or analysis-only
 * mode and checks the Track's rate, length, channels, names and analysis, or a null result and its
 * error. Length limits are also checked on kvo::audiofile::Source directly. The analysis-only path
 * is compared with the deck path, and the deck path with analyse run on a mono mix built by hand.
 */
#include "platform/FFmpegAudioFormat.h"
#include "support/AudioFixtures.h"
#include "support/TestHome.h"
#include "tracks/Analysis.h"
#include "tracks/AudioFiles.h"
#include "tracks/TrackLoader.h"

#include <gtest/gtest.h>

using kvo::test::TempFolder;

namespace
{
// Both expected errors are read from the loader's constants as UTF-8, so each case compares the
// exact text the loader writes into its error string.
const juce::String openError = juce::CharPointer_UTF8 (TrackLoader::openError);
const juce::String videoError = juce::CharPointer_UTF8 (TrackLoader::videoError);

// Thin forwarder to TrackLoader::decode. analysisOnly defaults to false, the deck load that keeps
// both channels.
std::shared_ptr<kvo::Track> decodeFile (TrackLoader& loader, const juce::File& f, juce::String& error, bool analysisOnly = false)
{
    return loader.decode (f, error, analysisOnly);
}
} // namespace

TEST (Decode, FormatManagerOrderPutsPlatformDecodersAfterOgg)
{
    // JUCE's MP3 reader is not among them: on a damaged frame that FFmpeg refuses it writes
    // past its buffers (fuzz target audiodecode), so such a file gets the open error.
    TrackLoader loader;
    juce::StringArray names;
    // Walks the manager's registered formats in their order, so the joined string below checks
    // both which decoders are present and which comes first.
    for (auto* f : loader.formatManager)
        names.add (f->getFormatName());
    EXPECT_EQ (names.joinIntoString (","), "WAV file,AIFF file,FLAC file,Ogg-Vorbis file,FFmpeg");
}

TEST (Decode, EveryFormatGivesItsRateExactLengthAndMetadata)
{
    TempFolder dir;
    TrackLoader loader;
    const double rate = 44100.0;
    // Three seconds of a 440 Hz tone at level 0.5. Every case encodes it, so each decoded length
    // and peak can be checked against it.
    const auto audio = kvo::test::sine (440.0, 3.0, rate, 0.5f);
    const juce::StringArray meta{ "-metadata", "title=Tone Title", "-metadata", "artist=Tone Artist" };

    struct Case
    {
        const char* name;
        bool lossyLengthOnly; // AAC/MP3 lengths are exact too: the container's delay and padding are removed
        bool hasMetadata;
        bool video;
    };
    const Case cases[] = {
        { "tone.wav", false, false, false }, { "tone.aiff", false, false, false }, { "tone.flac", false, false, false },
        { "tone.ogg", false, false, false }, { "tone.mp3", true, true, false },    { "tone.m4a", true, true, false },
        { "alac.m4a", false, true, false },  { "TONE.MP3", true, true, false },    { "clip.mp4", true, false, true },
        { "clip.mov", true, false, true },   { "clip.m4v", true, false, true },
    };
    // Each case picks its writer by name. Lossless extensions go through JUCE's writer, while MP3,
    // M4A and the video containers go through ffmpeg.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.file (c.name);
        const auto ext = file.getFileExtension().toLowerCase();
        // ALAC is made in two steps: a 16-bit WAV is written first, then ffmpeg converts it with
        // the alac codec, setting the same title and artist as the other tagged cases.
        if (juce::String (c.name) == "alac.m4a")
        {
            const auto wav = dir.file ("alac-source.wav");
            ASSERT_TRUE (kvo::test::writeAudioFile (wav, audio, rate, 16));
            ASSERT_TRUE (kvo::test::runFfmpeg ({ "-i", wav.getFullPathName(), "-c:a", "alac", "-metadata", "title=Tone Title",
                                                 "-metadata", "artist=Tone Artist", file.getFullPathName() }));
        }
        else if (ext == ".wav" || ext == ".aiff" || ext == ".flac" || ext == ".ogg")
            ASSERT_TRUE (kvo::test::writeAudioFile (file, audio, rate));
        else
            ASSERT_TRUE (kvo::test::encodeWithFfmpeg (file, audio, rate, c.video ? juce::StringArray() : meta));

        juce::String error;
        auto t = decodeFile (loader, file, error);
        ASSERT_NE (t, nullptr) << error;
        EXPECT_EQ (t->sampleRate, rate);
        EXPECT_EQ (t->isVideo, c.video);
        EXPECT_EQ (t->path, file.getFullPathName().toStdString());
        EXPECT_EQ (t->left.size(), t->right.size());
        // A video's audio may be a little shorter or longer than the tone. The allowed 0.05 s is
        // 2205 frames at 44100.
        if (c.video)
            EXPECT_NEAR ((double)t->left.size(), (double)audio.getNumSamples(), 0.05 * rate); // cut to the picture
        else
            EXPECT_EQ ((int)t->left.size(), audio.getNumSamples());
        // The length in seconds is derived from the decoded frame count, e.g. 132300 frames /
        // 44100 = 3.0 s.
        EXPECT_DOUBLE_EQ (t->length, (double)t->left.size() / rate);
        if (c.hasMetadata)
        {
            EXPECT_EQ (t->title, "Tone Title");
            EXPECT_EQ (t->artist, "Tone Artist");
        }
        else
        {
            EXPECT_EQ (t->title, file.getFileNameWithoutExtension().toStdString());
            EXPECT_EQ (t->artist, "");
        }
        // The sound itself came through: the middle holds the tone at its level.
        float peak = 0.0f;
        // The peak is taken between one third and one half of the samples, away from the encoder's
        // fades at the ends.
        for (size_t i = t->left.size() / 3; i < t->left.size() / 2; ++i)
            peak = std::max (peak, std::abs (t->left[i]));
        EXPECT_NEAR (peak, 0.5f, 0.05f);
        // One waveform point per 294 samples: 44100 / 294 gives the 150 points per second the
        // analysis uses.
        EXPECT_EQ (t->waveform.size(), t->left.size() / 294);
    }
}

TEST (Decode, OtherRatesAndMonoKeepTheFilesOwn)
{
    TempFolder dir;
    TrackLoader loader;
    for (double rate : { 48000.0, 32000.0, 22050.0 })
    {
        const auto audio = kvo::test::sine (300.0, 2.0, rate, 0.5f, 1);
        // Each name is written at each of the three rates from a one-channel buffer. The rate is
        // prefixed to the file name so each rate gets a file of its own.
        for (auto name : { "mono.wav", "mono.mp3", "mono.m4a" })
        {
            SCOPED_TRACE (juce::String (name) + " " + juce::String (rate));
            const auto file = dir.file (juce::String (rate) + name);
            if (file.hasFileExtension ("wav"))
                ASSERT_TRUE (kvo::test::writeAudioFile (file, audio, rate));
            else
                ASSERT_TRUE (kvo::test::encodeWithFfmpeg (file, audio, rate));
            juce::String error;
            auto t = decodeFile (loader, file, error);
            ASSERT_NE (t, nullptr) << error;
            EXPECT_EQ (t->sampleRate, rate);
            EXPECT_EQ ((int)t->left.size(), audio.getNumSamples());
            // A mono source comes back as two identical channels at the file's own rate, not
            // resampled.
            EXPECT_EQ (t->left, t->right);
        }
    }
}

TEST (Decode, BadFilesGiveTheErrorTextAndNoTrack)
{
    TempFolder dir;
    TrackLoader loader;
    // Fixed seeds make the junk bytes identical on every run, so a failure can be repeated.
    juce::Random random (42);
    juce::MemoryBlock junk (20000);
    random.fillBitsRandomly (junk.getData(), junk.getSize());

    // Valid MP3 bytes, copied later under a name with no extension. This shows that the name, not
    // the content, decides whether the file can be opened.
    const auto clip = dir.file ("good.mp3");
    ASSERT_TRUE (kvo::test::encodeWithFfmpeg (clip, kvo::test::sine (440.0, 2.0, 44100.0), 44100.0));
    juce::MemoryBlock good;
    clip.loadFileAsData (good);

    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> make;
        juce::String error;
    };
    // Audio names expect the open error. Video container names (.mp4, .mov) expect the video
    // error, even for a missing file or one with pictures and no sound.
    const std::vector<Case> cases = {
        { "missing.wav", [] (const juce::File&) {}, openError },
        { "empty.mp3", [] (const juce::File& f) { f.create(); }, openError },
        { "zeros.mp3",
          [] (const juce::File& f)
          {
              juce::MemoryBlock z (20000, true);
              f.replaceWithData (z.getData(), z.getSize());
          },
          openError },
        { "text.mp3", [] (const juce::File& f) { f.replaceWithText (juce::String::repeatedString ("no mp3 here ", 1000)); },
          openError },
        { "junk.m4a", [&] (const juce::File& f) { f.replaceWithData (junk.getData(), junk.getSize()); }, openError },
        { "junk.wav", [&] (const juce::File& f) { f.replaceWithData (junk.getData(), junk.getSize()); }, openError },
        { "text.flac", [] (const juce::File& f) { f.replaceWithText ("not audio"); }, openError },
        { "noext", [&] (const juce::File& f) { f.replaceWithData (good.getData(), good.getSize()); }, openError },
        { "junk.mp4", [&] (const juce::File& f) { f.replaceWithData (junk.getData(), junk.getSize()); }, videoError },
        { "missing.mov", [] (const juce::File&) {}, videoError },
        { "silent.mp4",
          [] (const juce::File& f)
          {
              // testsrc gives one second of 64x64 picture and no audio stream, so the file is a
              // playable video with nothing to decode.
              kvo::test::runFfmpeg (
                  { "-f", "lavfi", "-i", "testsrc=size=64x64:rate=10:duration=1", "-c:v", "mpeg4", f.getFullPathName() });
          },
          videoError },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.file (c.name);
        c.make (file);
        juce::String error;
        // A refused file gives both a null track and exactly the case's error text.
        EXPECT_EQ (decodeFile (loader, file, error), nullptr);
        EXPECT_EQ (error, c.error);
    }
}

TEST (Decode, PlatformFormatRefusesForeignBytes)
{
    // Random bytes with an m4a name: the platform decoder gives no reader.
    TempFolder dir;
    // The FFmpeg format is used alone here, without the manager or TrackLoader in front of it.
    kvo::FFmpegAudioFormat format;
    juce::Random random (7);
    for (int i = 0; i < 8; ++i)
    {
        // Sizes run from 1 to 30000 bytes, so very short files and files with room for false
        // headers are both tried.
        juce::MemoryBlock junk ((size_t)(1 + random.nextInt (30000)));
        random.fillBitsRandomly (junk.getData(), junk.getSize());
        const auto file = dir.file ("junk" + juce::String (i) + ".m4a");
        file.replaceWithData (junk.getData(), junk.getSize());
        // The reader takes the released stream and is told to delete it if opening fails, so a
        // null result leaves no stream behind.
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
        EXPECT_EQ (reader, nullptr);
    }
}

TEST (Decode, TruncatedMp3DecodesWhatIsThere)
{
    TempFolder dir;
    TrackLoader loader;
    const auto file = dir.file ("cut.mp3");
    ASSERT_TRUE (kvo::test::encodeWithFfmpeg (file, kvo::test::sine (440.0, 4.0, 44100.0), 44100.0));
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    // Cutting the encoded bytes in half leaves about two of the four seconds. The bounds below
    // allow 1 to 3 s around that.
    file.replaceWithData (data.getData(), data.getSize() / 2);
    juce::String error;
    auto t = decodeFile (loader, file, error);
    ASSERT_NE (t, nullptr) << error;
    EXPECT_GT (t->length, 1.0);
    EXPECT_LT (t->length, 3.0);
}

TEST (Decode, LengthLimitIsFourHours)
{
    // 100 Hz keeps a four-hour file small.
    TempFolder dir;
    TrackLoader loader;
    for (int extra : { 0, 1 })
    {
        const auto file = dir.file ("long" + juce::String (extra) + ".wav");
        // At 100 Hz, 1440000 frames last 14400 s, exactly four hours. One frame more gives
        // 14400.01 s, which is over the limit.
        juce::AudioBuffer<float> audio (1, 1440000 + extra);
        audio.clear();
        ASSERT_TRUE (kvo::test::writeAudioFile (file, audio, 100.0));
        juce::String error;
        // Analysis-only mode is used here, so the accepted file keeps no samples in left.
        auto t = decodeFile (loader, file, error, true);
        if (extra == 0)
        {
            ASSERT_NE (t, nullptr) << error;
            EXPECT_DOUBLE_EQ (t->length, 14400.0);
            EXPECT_TRUE (t->left.empty()); // analysis only
        }
        else
        {
            EXPECT_EQ (t, nullptr);
            // "@tooLong" is the error for a file over the limit, distinct from the open error.
            EXPECT_EQ (error, "@tooLong");
        }
    }
}

TEST (Decode, EmptyWavDecodesToAnEmptyTrack)
{
    TempFolder dir;
    TrackLoader loader;
    const auto file = dir.file ("empty.wav");
    // A WAV with two channels and zero frames decodes to an empty track with no tempo, no waveform
    // and key -1, the values analyse gives for short input.
    ASSERT_TRUE (kvo::test::writeAudioFile (file, juce::AudioBuffer<float> (2, 0), 44100.0));
    juce::String error;
    auto t = decodeFile (loader, file, error);
    ASSERT_NE (t, nullptr) << error;
    EXPECT_TRUE (t->left.empty());
    EXPECT_EQ (t->length, 0.0);
    EXPECT_EQ (t->bpm, 0.0);
    EXPECT_TRUE (t->waveform.empty());
    EXPECT_EQ (t->key, -1);
}

TEST (Decode, TitleAndArtistFromMetadataThenFileName)
{
    TempFolder dir;
    TrackLoader loader;
    const auto audio = kvo::test::sine (440.0, 1.5, 44100.0);
    struct Case
    {
        const char* name;
        juce::StringArray meta;
        const char* title;
        const char* artist;
    };
    const Case cases[] = {
        { "Artist - Title (Official Video).mp3", {}, "Title", "Artist" },
        { "A - B - C.wav", {}, "B - C", "A" },
        { "Name - Dash.mp3", { "-metadata", "title=Meta", "-metadata", "artist=Someone" }, "Meta", "Someone" },
        { "X - Y.m4a", { "-metadata", "title=Only Title" }, "Only Title", "" },
        { "Plain [Remix].flac", {}, "Plain", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.file (c.name);
        // WAV and FLAC carry no tags here, so their names alone must give title and artist. The
        // other formats get the case's metadata through ffmpeg.
        if (file.hasFileExtension ("wav;flac"))
            ASSERT_TRUE (kvo::test::writeAudioFile (file, audio, 44100.0));
        else
            ASSERT_TRUE (kvo::test::encodeWithFfmpeg (file, audio, 44100.0, c.meta));
        juce::String error;
        auto t = decodeFile (loader, file, error);
        ASSERT_NE (t, nullptr) << error;
        EXPECT_EQ (t->title, c.title);
        EXPECT_EQ (t->artist, c.artist);
    }
}

TEST (Decode, VideoTitleNeverTakesAnArtistAndAnalysisOnlyIsMonoAt14700)
{
    TempFolder dir;
    TrackLoader loader;
    const auto file = dir.file ("Band - Song (Official Video).mov");
    // The source is encoded at 48000 Hz. The full decode below reports 44100, so the video path
    // resamples rather than keeping the file's rate.
    ASSERT_TRUE (kvo::test::encodeWithFfmpeg (file, kvo::test::sine (440.0, 2.0, 48000.0), 48000.0));
    juce::String error;
    auto full = decodeFile (loader, file, error);
    ASSERT_NE (full, nullptr) << error;
    // Unlike the audio case "Artist - Title (Official Video).mp3", a video's "Band - Song" stays
    // whole as the title.
    EXPECT_EQ (full->title, "Band - Song");
    EXPECT_EQ (full->artist, "");
    EXPECT_EQ (full->sampleRate, 44100.0);

    auto light = decodeFile (loader, file, error, true);
    ASSERT_NE (light, nullptr) << error;
    EXPECT_EQ (light->sampleRate, 14700.0);
    EXPECT_TRUE (light->right.empty());
    // Analysis-only output is one channel at 14700 Hz, so 2 s gives about 29400 frames and one
    // waveform point per 98 samples (14700 / 150).
    EXPECT_NEAR ((double)light->left.size(), 2.0 * 14700.0, 0.05 * 14700.0);
    EXPECT_NEAR (light->length, full->length, 0.01);
    EXPECT_EQ (light->waveform.size(), light->left.size() / 98);
}

TEST (Decode, CleanTitle)
{
    // "Sin titulo" is the result when nothing is left after cleaning. The seven-bracket case shows
    // that at most six bracketed groups are removed: the seventh, "[7]", stays.
    const std::pair<const char*, const char*> cases[] = {
        { "Song [Remix] [Live]", "Song" },
        { "Song -", "Song" },
        { "Song - -", "Song" },
        { "[Intro]", "Sin titulo" },
        { "", "Sin titulo" },
        { "OFFICIAL AUDIO Song", "Song" },
        { "Track (official video)", "Track" },
        { "Track (Lyric Video) (Lyrics)", "Track" },
        { "A [1] B [2] C [3] D [4] E [5] F [6] G [7] H", "A  B  C  D  E  F  G [7] H" },
        // A "]" before the "[" is kept, and nothing is repeated.
        { "Odd ] middle [x] end", "Odd ] middle  end" },
        { "Only ] close", "Only ] close" },
        { "Open [ only", "Open [ only" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (TrackLoader::cleanTitle (juce::CharPointer_UTF8 (in)), juce::String (juce::CharPointer_UTF8 (out))) << in;
}

TEST (Decode, AnalysisDecimationFactor)
{
    // Up to 1200 s the factor is 1. Past it, 44100 is divided by 3 (to 14700), 48000 by 4 and
    // 96000 by 8 (both to 12000). 22050, 32000 and 44000 keep 1.
    EXPECT_EQ (kvo::analysisDecimation (44100.0, 1200.0), 1);
    EXPECT_EQ (kvo::analysisDecimation (44100.0, 1200.5), 3);
    EXPECT_EQ (kvo::analysisDecimation (48000.0, 2000.0), 4);
    EXPECT_EQ (kvo::analysisDecimation (96000.0, 2000.0), 8);
    EXPECT_EQ (kvo::analysisDecimation (22050.0, 2000.0), 1);
    EXPECT_EQ (kvo::analysisDecimation (32000.0, 2000.0), 1);
    EXPECT_EQ (kvo::analysisDecimation (44000.0, 2000.0), 1); // 44000 is no multiple of 450
}

TEST (Decode, WavHeaderClaimingMoreDataThanTheFileHoldsReadsWhatIsThere)
{
    TempFolder dir;
    TrackLoader loader;
    const auto file = dir.file ("claims.wav");
    ASSERT_TRUE (kvo::test::writeAudioFile (file, kvo::test::sine (440.0, 2.0, 44100.0), 44100.0));
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    auto* bytes = static_cast<uint8_t*> (data.getData());
    bool patched = false;
    // The search starts at byte 12, past "RIFF", its size and "WAVE". The 4 bytes after the first
    // "data" id are the chunk's size, and they are overwritten.
    for (size_t i = 12; i + 8 <= data.getSize(); ++i)
        if (std::memcmp (bytes + i, "data", 4) == 0)
        {
            const uint8_t huge[4] = { 0xF0, 0xFF, 0xFF, 0x7F }; // about 2 GB, i.e. hours of audio
            std::memcpy (bytes + i + 4, huge, 4);
            patched = true;
            break;
        }
    ASSERT_TRUE (patched);
    file.replaceWithData (data.getData(), data.getSize());
    juce::String error;
    auto t = loader.decode (file, error, false);
    ASSERT_NE (t, nullptr) << error;
    // The decode ends at the real end of the file, so the length stays near the 88200 frames
    // written despite the size claimed in the header.
    EXPECT_GE ((int)t->left.size(), 2 * 44100);
    EXPECT_LE ((int)t->left.size(), 2 * 44100 + 100); // at most the header's bytes more
}

namespace
{
using Bytes = std::vector<uint8_t>;

// Appends the low bytes of v, least significant first (little endian, as WAV uses). For example
// 44100 = 0xAC44 with bytes = 2 gives 0x44 then 0xAC.
void le (Bytes& b, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back ((uint8_t)(v >> (8 * i)));
}

/** A PCM WAV file built byte by byte from the header values given, with dataBytes of a
    ramp as its data (the stated data size may differ from what follows). */
Bytes wavBytes (uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataBytes, uint32_t statedData)
{
    // The fmt body is 16 bytes: format tag, channels, rate, byte rate, block align and bits, in
    // WAV order.
    Bytes fmt;
    le (fmt, format, 2);
    le (fmt, channels, 2);
    le (fmt, rate, 4);
    le (fmt, rate * channels * bits / 8, 4);
    // Block align is at least 1. For 4-bit mono, channels * bits / 8 is 0 in integer division, so
    // the stored value becomes 1.
    le (fmt, (uint32_t)std::max (1, channels * bits / 8), 2);
    le (fmt, bits, 2);
    Bytes b{ 'R', 'I', 'F', 'F' };
    // The RIFF size counts everything after its own field: "WAVE" (4), the fmt header (8), the fmt
    // body, the data header (8) and the data bytes.
    le (b, 4 + 8 + (uint32_t)fmt.size() + 8 + dataBytes, 4);
    for (char c : std::string ("WAVEfmt "))
        b.push_back ((uint8_t)c);
    le (b, (uint32_t)fmt.size(), 4);
    b.insert (b.end(), fmt.begin(), fmt.end());
    for (char c : std::string ("data"))
        b.push_back ((uint8_t)c);
    // statedData is written separately from dataBytes, so a header can claim more or less data
    // than actually follows.
    le (b, statedData, 4);
    for (uint32_t i = 0; i < dataBytes; ++i)
        b.push_back ((uint8_t)(i * 7));
    return b;
}

/** The WAV with one more chunk before its data: a stated size and 64 bytes of content. */
Bytes withChunk (Bytes wav, const char* id, uint32_t statedSize)
{
    Bytes chunk (id, id + 4);
    le (chunk, statedSize, 4);
    for (int i = 0; i < 64; ++i)
        chunk.push_back ((uint8_t)(i * 13));
    // Offset 36 is 12 bytes of RIFF header, 8 of fmt header and 16 of fmt body, so the new chunk
    // lands just before "data".
    wav.insert (wav.begin() + 36, chunk.begin(), chunk.end()); // after RIFF, WAVE and the fmt chunk
    // After the insert, the RIFF size field at bytes 4 to 7 is rewritten as the file size minus
    // the 8 bytes of "RIFF" and the field itself.
    const auto riffSize = (uint32_t)wav.size() - 8;
    for (int i = 0; i < 4; ++i)
        wav[4 + (size_t)i] = (uint8_t)(riffSize >> (8 * i));
    return wav;
}

bool sameWaveform (const std::vector<kvo::WaveformPoint>& a, const std::vector<kvo::WaveformPoint>& b)
{
    // The four-argument std::equal also compares the lengths, so waveforms of different sizes are
    // never equal.
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const auto& x, const auto& y)
                       { return x.low == y.low && x.mid == y.mid && x.high == y.high; });
}

void writeBytes (const juce::File& f, const Bytes& b)
{
    // ASSERT inside a void helper returns only from this helper. The calling test keeps running
    // after a failed write.
    ASSERT_TRUE (f.replaceWithData (b.data(), b.size()));
}
} // namespace

TEST (Decode, HostileWavHeadersGiveTheOpenErrorNeverACrash)
{
    // Each of these once reached a division by zero, an unconverted sample size, a copy
    // loop that never advances, an overflowing product or a gigabyte allocation and a
    // loop of millions of metadata entries in the decoding path.
    TempFolder dir;
    TrackLoader loader;
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    // Each header is well formed apart from one value: bit depth, channel count, rate, or the size
    // stated by an extra chunk.
    const Case cases[] = {
        { "4-bit stereo (JUCE accepts it)", wavBytes (1, 2, 44100, 4, 44100, 44100) },
        { "4-bit mono", wavBytes (1, 1, 44100, 4, 44100, 44100) },
        { "12-bit stereo", wavBytes (1, 2, 44100, 12, 30000, 30000) },
        { "2000 channels of 32-bit float", wavBytes (3, 2000, 44100, 32, 64000, 64000) },
        { "a rate of 4 GHz", wavBytes (1, 2, 4000000000u, 16, 40000, 40000) },
        { "a rate of 0", wavBytes (1, 2, 0, 16, 40000, 40000) },
        { "no channels", wavBytes (1, 0, 44100, 16, 40000, 40000) },
        { "a sampler chunk claiming 1.6 GB of loops", withChunk (wavBytes (1, 2, 44100, 16, 4000, 4000), "smpl", 0x64648064u) },
    };
    // Every header is tried in both deck and analysis-only mode, since the two read the file by
    // different paths.
    for (const auto& c : cases)
        for (bool analysisOnly : { false, true })
        {
            SCOPED_TRACE (juce::String (c.name) + (analysisOnly ? " (analysis)" : " (deck)"));
            // All cases reuse one file name. Each write replaces the previous case's bytes.
            const auto file = dir.file ("hostile.wav");
            writeBytes (file, c.bytes);
            // The error starts as "untouched", so the check below proves that decode itself wrote
            // the open error.
            juce::String error = "untouched";
            EXPECT_EQ (loader.decode (file, error, analysisOnly), nullptr);
            EXPECT_EQ (error, openError);
        }

    // The sane neighbours of those headers still decode, their length bounded by the bytes.
    const std::pair<Bytes, int> good[] = { { wavBytes (1, 2, 44100, 8, 88200, 88200), 44100 },
                                           { wavBytes (1, 1, 8000, 16, 16000, 0x7FFFFFF0u), 8000 },
                                           { wavBytes (1, 2, 768000, 24, 6 * 768000, 6 * 768000), 768000 } };
    for (const auto& [bytes, frames] : good)
    {
        const auto file = dir.file ("good.wav");
        writeBytes (file, bytes);
        juce::String error;
        auto t = loader.decode (file, error, false);
        ASSERT_NE (t, nullptr) << error;
        EXPECT_GE ((int)t->left.size(), frames);
        // 44 is the header size of these files (12 + 8 + 16 + 8), the most extra that may be read
        // as samples.
        EXPECT_LE ((int)t->left.size(), frames + 44); // at most the header's bytes more
    }
}

TEST (Decode, CompressedFilesAreRefusedFromTheLengthTheirHeaderStates)
{
    // An MP3 whose Info header counts five hours of frames: refused before a single frame
    // is decoded (the whole decode of a real five-hour file would need gigabytes).
    TempFolder dir;
    TrackLoader loader;
    const auto file = dir.file ("five hours.mp3");
    ASSERT_TRUE (kvo::test::encodeWithFfmpeg (file, kvo::test::sine (440.0, 2.0, 44100.0), 44100.0));
    juce::MemoryBlock data;
    ASSERT_TRUE (file.loadFileAsData (data));
    auto* bytes = static_cast<uint8_t*> (data.getData());
    bool patched = false;
    // The Xing or Info tag is found by its id. The low bit of its big-endian flags word (byte i +
    // 7) says a frame count follows at i + 8.
    for (size_t i = 0; i + 12 <= data.getSize() && !patched; ++i)
        if ((std::memcmp (bytes + i, "Info", 4) == 0 || std::memcmp (bytes + i, "Xing", 4) == 0) && (bytes[i + 7] & 1) != 0)
        {
            // 5 * 3600 * 44100 / 1152 = 689062 frames of 1152 samples, about five hours at 44100
            // Hz. The count is written big-endian, as the tag stores it.
            const uint32_t frames = (uint32_t)(5 * 3600 * 44100 / 1152);
            for (int k = 0; k < 4; ++k)
                bytes[i + 8 + (size_t)k] = (uint8_t)(frames >> (24 - 8 * k));
            patched = true;
        }
    ASSERT_TRUE (patched);
    ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));

    // Source reports tooLong from the header alone, before any read, so decode can refuse the file
    // without decoding it.
    kvo::audiofile::Source source (loader.formatManager, file);
    EXPECT_EQ (source.status(), kvo::audiofile::Source::Status::tooLong);
    for (bool analysisOnly : { false, true })
    {
        juce::String error;
        EXPECT_EQ (loader.decode (file, error, analysisOnly), nullptr);
        EXPECT_EQ (error, "@tooLong");
    }
}

TEST (Decode, WithoutAStatedLengthReadingStopsAtTheLimit)
{
    // An MP3 without an Info header states no length (FFmpeg's guess from the bit rate is
    // none): the reading stops as soon as the limit is passed, one block at most later.
    TempFolder dir;
    juce::AudioFormatManager formats;
    kvo::audiofile::registerFormats (formats);
    const auto bare = dir.file ("bare.mp3"), tagged = dir.file ("tagged.mp3");
    const auto audio = kvo::test::sine (440.0, 3.0, 44100.0);
    // -write_xing 0 leaves out the Info tag, so this file states no length. The tagged copy keeps
    // it.
    ASSERT_TRUE (kvo::test::encodeWithFfmpeg (bare, audio, 44100.0, { "-write_xing", "0" }));
    ASSERT_TRUE (kvo::test::encodeWithFfmpeg (tagged, audio, 44100.0));

    kvo::audiofile::Source unknown (formats, bare);
    ASSERT_EQ (unknown.status(), kvo::audiofile::Source::Status::ok);
    // With no stated length, statedFrames is -1, while expectedFrames still gives a positive
    // estimate.
    EXPECT_EQ (unknown.statedFrames(), -1);
    EXPECT_GT (unknown.expectedFrames(), 0); // a guess, used only to reserve room
    int blocks = 0;
    // The second argument is a limit of 44100 frames. The three-second file passes it on the first
    // block, so reading ends tooLong after exactly 44100 frames and one callback.
    EXPECT_EQ (unknown.read ([&] (const float*, const float*, int) { ++blocks; }, 44100), kvo::audiofile::Source::End::tooLong);
    EXPECT_EQ (unknown.framesRead(), 44100);
    EXPECT_EQ (blocks, 1);

    kvo::audiofile::Source known (formats, tagged);
    ASSERT_EQ (known.status(), kvo::audiofile::Source::Status::ok);
    EXPECT_EQ (known.read ([] (const float*, const float*, int) {}), kvo::audiofile::Source::End::finished);
    EXPECT_EQ (known.framesRead(), audio.getNumSamples()); // the decoder's exact length
    // The stated count may differ from the decoded count, but only by up to the source's own
    // tolerance.
    EXPECT_LE (std::abs (known.statedFrames() - known.framesRead()), known.tolerance());
}

TEST (Decode, AnalysisOnlyReadsInBlocksWithTheSameResults)
{
    // The analysis of the library (blocks straight into one mono signal) finds what a deck
    // load finds, on both sides of the 20-minute decimation threshold and for every kind
    // of header: exact (WAV), stated by the container (MP3 Info, M4A) and none (bare MP3).
    // JUCE's readers state exact lengths, so past 20 minutes only the MP3 family is tried.
    TempFolder dir;
    TrackLoader loader;
    struct Case
    {
        const char* name;
        double seconds;
        juce::StringArray args;
    };
    // 24 kHz is decimated by 2 past 20 minutes; a short file keeps its rate. The ffmpeg
    // command makes a minute of clicks over a tone (126 beats) and repeats it.
    const double rate = 24000.0;
    const auto minute = dir.file ("minute.wav");
    ASSERT_TRUE (kvo::test::runFfmpeg (
        { "-f", "lavfi", "-i", "aevalsrc=0.2*sin(2*PI*220*t)+0.6*sin(2*PI*1000*t)*lt(mod(t\\,60/126)\\,0.005):s=24000:d=60",
          minute.getFullPathName() }));
    const Case cases[] = {
        { "short.wav", 40.0, {} },
        { "short.mp3", 40.0, {} },
        { "short.m4a", 40.0, {} },
        { "long.mp3", 1201.0, {} },
        { "long-bare.mp3", 1201.0, { "-write_xing", "0" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.file (c.name);
        // -stream_loop 20 repeats the minute enough times to cover 1201 s. -t then cuts the output
        // to the case's length.
        juce::StringArray args{ "-stream_loop", "20", "-i", minute.getFullPathName(), "-t", juce::String (c.seconds) };
        args.addArray (c.args);
        args.add (file.getFullPathName());
        ASSERT_TRUE (kvo::test::runFfmpeg (args));
        juce::String error;
        // error is reused for both decodes. The asserts print it only when a track is null.
        auto full = loader.decode (file, error, false);
        ASSERT_NE (full, nullptr) << error;
        auto light = loader.decode (file, error, true);
        ASSERT_NE (light, nullptr) << error;
        EXPECT_TRUE (light->left.empty());
        EXPECT_DOUBLE_EQ (light->length, full->length);
        // 0.1 s of tolerance covers the encoder delay that a bare MP3 does not remove.
        EXPECT_NEAR (full->length, c.seconds, 0.1); // a bare MP3 keeps its encoder delay
        EXPECT_EQ (light->bpm, full->bpm);
        EXPECT_EQ (light->firstBeat, full->firstBeat);
        EXPECT_EQ (light->key, full->key);
        EXPECT_EQ (light->waveform.size(), full->waveform.size());
        EXPECT_TRUE (sameWaveform (light->waveform, full->waveform));
        EXPECT_NEAR (full->bpm, 126.0, 0.1);

        // The deck's analysis is that of the mono mix of its own channels at the rate
        // that the length calls for.
        const int n = kvo::analysisDecimation (rate, full->length);
        EXPECT_EQ (n, c.seconds > 1200.0 ? 2 : 1);
        std::vector<float> mono;
        // Each output sample is the mean of n consecutive mid-channel values, (L + R) / 2, summed
        // in double. A final partial group shorter than n is dropped, e.g. with n = 2 and an odd
        // frame count the last frame is left out.
        for (size_t i = 0; i + (size_t)n <= full->left.size(); i += (size_t)n)
        {
            double sum = 0.0;
            for (int k = 0; k < n; ++k)
                sum += ((double)full->left[i + (size_t)k] + (double)full->right[i + (size_t)k]) * 0.5;
            mono.push_back ((float)(sum / n));
        }
        // analyse runs at the decimated rate, rate / n. Its tempo, key and waveform must match the
        // deck's exactly, not just closely.
        const auto reference = kvo::analyse (mono.data(), (int)mono.size(), rate / n);
        EXPECT_EQ (full->bpm, reference.bpm);
        EXPECT_EQ (full->key, reference.key);
        EXPECT_TRUE (sameWaveform (full->waveform, reference.waveform));
    }
}

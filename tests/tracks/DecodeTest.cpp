#include "platform/FFmpegAudioFormat.h"
#include "support/AudioFixtures.h"
#include "support/TestHome.h"
#include "tracks/TrackLoader.h"

#include <gtest/gtest.h>

using kvo::test::TempFolder;

namespace
{
const juce::String openError = juce::CharPointer_UTF8 (TrackLoader::openError);
const juce::String videoError = juce::CharPointer_UTF8 (TrackLoader::videoError);

std::shared_ptr<kvo::Track> decodeFile (TrackLoader& loader, const juce::File& f, juce::String& error, bool analysisOnly = false)
{
    return loader.decode (f, error, analysisOnly);
}
} // namespace

TEST (Decode, FormatManagerOrderPutsPlatformDecodersBetweenOggAndMp3)
{
    TrackLoader loader;
    juce::StringArray names;
    for (auto* f : loader.formatManager)
        names.add (f->getFormatName());
    EXPECT_EQ (names.joinIntoString (","), "WAV file,AIFF file,FLAC file,Ogg-Vorbis file,FFmpeg,MP3 file");
}

TEST (Decode, EveryFormatGivesItsRateExactLengthAndMetadata)
{
    TempFolder dir;
    TrackLoader loader;
    const double rate = 44100.0;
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
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.file (c.name);
        const auto ext = file.getFileExtension().toLowerCase();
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
        if (c.video)
            EXPECT_NEAR ((double)t->left.size(), (double)audio.getNumSamples(), 0.05 * rate); // cut to the picture
        else
            EXPECT_EQ ((int)t->left.size(), audio.getNumSamples());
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
        for (size_t i = t->left.size() / 3; i < t->left.size() / 2; ++i)
            peak = std::max (peak, std::abs (t->left[i]));
        EXPECT_NEAR (peak, 0.5f, 0.05f);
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
            EXPECT_EQ (t->left, t->right);
        }
    }
}

TEST (Decode, BadFilesGiveTheErrorTextAndNoTrack)
{
    TempFolder dir;
    TrackLoader loader;
    juce::Random random (42);
    juce::MemoryBlock junk (20000);
    random.fillBitsRandomly (junk.getData(), junk.getSize());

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
        EXPECT_EQ (decodeFile (loader, file, error), nullptr);
        EXPECT_EQ (error, c.error);
    }
}

TEST (Decode, PlatformFormatRefusesForeignBytes)
{
    // Random bytes with an mp3 name: the platform decoder gives no reader (JUCE's own
    // MP3 reader after it in the list is lenient and may still turn them into noise).
    TempFolder dir;
    kvo::FFmpegAudioFormat format;
    juce::Random random (7);
    for (int i = 0; i < 8; ++i)
    {
        juce::MemoryBlock junk ((size_t)(1 + random.nextInt (30000)));
        random.fillBitsRandomly (junk.getData(), junk.getSize());
        const auto file = dir.file ("junk" + juce::String (i) + ".m4a");
        file.replaceWithData (junk.getData(), junk.getSize());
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
        juce::AudioBuffer<float> audio (1, 1440000 + extra);
        audio.clear();
        ASSERT_TRUE (kvo::test::writeAudioFile (file, audio, 100.0));
        juce::String error;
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
            EXPECT_EQ (error, "@tooLong");
        }
    }
}

TEST (Decode, EmptyWavDecodesToAnEmptyTrack)
{
    TempFolder dir;
    TrackLoader loader;
    const auto file = dir.file ("empty.wav");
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
    ASSERT_TRUE (kvo::test::encodeWithFfmpeg (file, kvo::test::sine (440.0, 2.0, 48000.0), 48000.0));
    juce::String error;
    auto full = decodeFile (loader, file, error);
    ASSERT_NE (full, nullptr) << error;
    EXPECT_EQ (full->title, "Band - Song");
    EXPECT_EQ (full->artist, "");
    EXPECT_EQ (full->sampleRate, 44100.0);

    auto light = decodeFile (loader, file, error, true);
    ASSERT_NE (light, nullptr) << error;
    EXPECT_EQ (light->sampleRate, 14700.0);
    EXPECT_TRUE (light->right.empty());
    EXPECT_NEAR ((double)light->left.size(), 2.0 * 14700.0, 0.05 * 14700.0);
    EXPECT_NEAR (light->length, full->length, 0.01);
    EXPECT_EQ (light->waveform.size(), light->left.size() / 98);
}

TEST (Decode, CleanTitle)
{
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
    EXPECT_GE ((int)t->left.size(), 2 * 44100);
    EXPECT_LE ((int)t->left.size(), 2 * 44100 + 100); // at most the header's bytes more
}

#include "tracks/TrackLoader.h"

#include "library/serato/Id3Tags.h"
#include "library/serato/KeyText.h"
#include "platform/FFmpegAudioFormat.h"
#include "platform/FFmpegMedia.h"
#include "platform/LargeBuffers.h"
#include "tracks/Analysis.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
constexpr double longestSeconds = 14400.0;
constexpr double videoReserveLimit = 14460.0;
constexpr int chunkFrames = 65536;
constexpr double videoRate = 44100.0;
constexpr double videoAnalysisRate = 14700.0;

/** Mixes stereo frames to mono in groups of n, summing in double; a partial last group
    is dropped. The sum runs on across calls, so chunks can be fed one after another. */
struct MonoMix
{
    explicit MonoMix (int factor) : n (factor) {}

    void add (const float* l, const float* r, int frames)
    {
        if (n == 1)
        {
            // Every frame is a group of its own: the same sums, without a running total
            // in the way of the vector unit.
            const auto start = out.size();
            out.resize (start + (size_t)std::max (frames, 0));
            float* o = out.data() + start;
            for (int i = 0; i < frames; ++i)
                o[i] = (float)(((double)l[i] + (double)r[i]) * 0.5);
            return;
        }
        for (int i = 0; i < frames; ++i)
        {
            sum += ((double)l[i] + (double)r[i]) * 0.5;
            if (++counted == n)
            {
                out.push_back ((float)(sum / n));
                sum = 0.0;
                counted = 0;
            }
        }
    }

    int n;
    double sum = 0.0;
    int counted = 0;
    std::vector<float> out;
};

void copyAnalysis (kvo::Track& track, kvo::Analysis&& a)
{
    track.bpm = a.bpm;
    track.firstBeat = a.firstBeat;
    track.waveform = std::move (a.waveform);
    track.secondsPerPoint = a.secondsPerPoint;
    track.key = a.key;
}

void analyseMono (kvo::Track& track, const std::vector<float>& mono, double rate)
{
    copyAnalysis (track, kvo::analyse (mono.data(), (int)std::min<size_t> (mono.size(), (size_t)INT_MAX), rate));
}

/** The analysis of the mono mix of two channels at the full rate, without making the mix. */
void analyseStereo (kvo::Track& track, const std::vector<float>& left, const std::vector<float>& right, double rate)
{
    const auto count = std::min ({ left.size(), right.size(), (size_t)INT_MAX });
    copyAnalysis (track, kvo::analyse (left.data(), right.data(), (int)count, rate));
}

bool isVideoPath (const juce::String& path)
{
    const int dot = path.lastIndexOfChar ('.');
    if (dot < 0)
        return false;
    const auto ext = path.substring (dot + 1).toLowerCase();
    return ext == "mp4" || ext == "mov" || ext == "m4v";
}
} // namespace

namespace kvo
{
int analysisDecimation (double rate, double lengthSeconds)
{
    if (lengthSeconds <= 1200.0)
        return 1;
    const int start = (int)(rate / 11025.0);
    if (start < 2)
        return 1;
    for (int v = start; v >= 2; --v)
        if (std::fmod (rate, 150.0 * v) == 0.0)
            return v;
    return 1;
}
} // namespace kvo

TrackLoader::TrackLoader()
{
    kvo::ffmpeg::quietLogs();
    // The macOS order: JUCE's basic formats, the system's decoders, then JUCE's MP3
    // reader as the last resort for an mp3 that the system decoder refuses.
    formatManager.registerFormat (new juce::WavAudioFormat(), true);
    formatManager.registerFormat (new juce::AiffAudioFormat(), false);
    formatManager.registerFormat (new juce::FlacAudioFormat(), false);
    formatManager.registerFormat (new juce::OggVorbisAudioFormat(), false);
    formatManager.registerFormat (new kvo::FFmpegAudioFormat(), false);
    formatManager.registerFormat (new juce::MP3AudioFormat(), false);
}

TrackLoader::~TrackLoader() = default;

void TrackLoader::load (const juce::File& file, std::function<void (std::shared_ptr<kvo::Track>, juce::String)> done)
{
    loadPool.addJob (
        [this, file, done = std::move (done)]
        {
            juce::String error;
            auto track = decode (file, error, false);
            if (kvo::ffmpeg::cancelRequested())
                return; // dropped at shutdown: no completion
            juce::MessageManager::callAsync ([done, track, error] { done (track, error); });
        });
}

void TrackLoader::analyseInBackground (const juce::File& file, std::function<void (std::shared_ptr<kvo::Track>)> done)
{
    analysisPool.addJob (
        [this, file, done = std::move (done)]
        {
            juce::String error;
            auto track = decode (file, error, true);
            if (kvo::ffmpeg::cancelRequested())
                return;
            if (track != nullptr)
            {
                track->left = {};
                track->right = {};
            }
            juce::MessageManager::callAsync ([done, track] { done (track); });
        });
}

std::shared_ptr<kvo::Track> TrackLoader::decode (const juce::File& file, juce::String& error, bool analysisOnly)
{
    const bool video = isVideoPath (file.getFullPathName());
    try
    {
        return video ? decodeVideo (file, error, analysisOnly) : decodeAudio (file, error, analysisOnly);
    }
    catch (const std::bad_alloc&)
    {
        // A file too large for the memory left must not end the program.
        error = juce::CharPointer_UTF8 (video ? videoError : openError);
        return nullptr;
    }
}

std::shared_ptr<kvo::Track> TrackLoader::decodeAudio (const juce::File& file, juce::String& error, bool analysisOnly)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));
    if (reader == nullptr || !(reader->sampleRate > 0.0) || reader->numChannels == 0 || reader->lengthInSamples < 0)
    {
        error = kvo::ffmpeg::cancelRequested() ? juce::String() : juce::String (openError);
        return nullptr;
    }
    const double rate = reader->sampleRate;
    auto length = reader->lengthInSamples;
    // JUCE's WAV reader believes the data chunk's stated size: a damaged or hostile
    // header could make a small file "hold" hours of silence. No more frames than the
    // file's bytes can carry are read.
    if (reader->getFormatName() == "WAV file" && reader->bitsPerSample > 0)
        length = std::min<juce::int64> (length, file.getSize() / (juce::int64) (reader->bitsPerSample / 8 * reader->numChannels));
    if (length > (juce::int64) (rate * longestSeconds))
    {
        error = "@tooLong";
        return nullptr;
    }

    auto track = std::make_shared<kvo::Track>();
    const double seconds = (double)length / rate;
    const int n = kvo::analysisDecimation (rate, seconds);

    // The platform decoder has the whole file in memory already: its samples are moved
    // into the track instead of being copied chunk by chunk.
    std::vector<float> takenLeft, takenRight;
    const bool taken = kvo::FFmpegAudioFormat::takeSamples (*reader, takenLeft, takenRight);

    // Channels that stay in memory at the full rate are analysed where they are; a mono
    // copy (tens of megabytes of fresh pages) is made only when decimating, or when the
    // channels themselves are not kept.
    const bool mixing = n != 1 || (analysisOnly && !taken);
    MonoMix mono (n);
    if (mixing)
        kvo::reserveSamples (mono.out, (size_t)(length / n + 1));
    if (taken)
    {
        if (mixing)
            mono.add (takenLeft.data(), takenRight.data(), (int)std::min<size_t> (takenLeft.size(), (size_t)INT_MAX));
        if (!analysisOnly)
        {
            track->left = std::move (takenLeft);
            track->right = std::move (takenRight);
        }
    }

    const int bufferChannels = reader->numChannels < 2 ? 1 : 2;
    const auto toRead = taken ? juce::int64 (0) : length;
    if (!analysisOnly && toRead > 0)
    {
        kvo::reserveSamples (track->left, (size_t)toRead);
        kvo::reserveSamples (track->right, (size_t)toRead);
    }
    juce::AudioBuffer<float> buffer (bufferChannels, toRead > 0 ? chunkFrames : 0);
    for (juce::int64 pos = 0; pos < toRead; pos += chunkFrames)
    {
        if (kvo::ffmpeg::cancelRequested())
            return nullptr;
        const int frames = (int)std::min<juce::int64> (chunkFrames, toRead - pos);
        reader->read (&buffer, 0, frames, pos, true, bufferChannels > 1);
        const float* l = buffer.getReadPointer (0);
        const float* r = buffer.getReadPointer (bufferChannels > 1 ? 1 : 0);
        if (!analysisOnly)
        {
            track->left.insert (track->left.end(), l, l + frames);
            track->right.insert (track->right.end(), r, r + frames);
        }
        if (mixing)
            mono.add (l, r, frames);
    }

    track->sampleRate = rate;
    track->path = file.getFullPathName().toStdString();

    // Title and artist: the reader's metadata, the MP3 tags, then the file name.
    const auto& meta = reader->metadataValues;
    juce::String title = meta.containsKey ("title") ? meta["title"] : meta["Title"];
    juce::String artist = meta.containsKey ("artist") ? meta["artist"] : meta["Artist"];
    if (file.getFileExtension().equalsIgnoreCase (".mp3"))
    {
        kvo::serato::readId3 (track->path, track->tags);
        if (title.isEmpty())
            title = juce::String::fromUTF8 (track->tags.title.c_str());
        if (artist.isEmpty())
            artist = juce::String::fromUTF8 (track->tags.artist.c_str());
    }
    if (title.isEmpty())
    {
        const auto name = file.getFileNameWithoutExtension();
        const int dash = name.indexOf (" - ");
        if (dash >= 0)
        {
            artist = name.substring (0, dash).trim();
            title = name.substring (dash + 3).trim();
        }
        else
        {
            title = name;
        }
    }
    track->title = cleanTitle (title).toStdString();
    track->artist = artist.toStdString();

    if (mixing)
        analyseMono (*track, mono.out, rate / n);
    else
        analyseStereo (*track, analysisOnly ? takenLeft : track->left, analysisOnly ? takenRight : track->right, rate);

    // Tag overrides: a Serato beat grid wins; else a tag tempo that is the double or half
    // of what the analysis heard (a common octave error); a tag key always wins.
    const auto& tags = track->tags;
    if (tags.gridBpm > 0.0)
    {
        track->bpm = tags.gridBpm;
        const double beat = 60.0 / track->bpm;
        double first = tags.gridStart;
        if (first < 0.0)
            first += std::ceil (-first / beat) * beat;
        track->firstBeat = first;
    }
    else if (tags.bpm >= 50.0 && tags.bpm <= 220.0 && track->bpm > 0.0)
    {
        const double ratio = tags.bpm / track->bpm;
        if (std::abs (ratio - 2.0) <= 0.03 || std::abs (ratio - 0.5) <= 0.01)
            track->bpm = tags.bpm;
    }
    const int tagKey = kvo::serato::keyIndexFromString (tags.key);
    if (tagKey >= 0)
        track->key = tagKey;

    track->length = seconds;
    return track;
}

std::shared_ptr<kvo::Track> TrackLoader::decodeVideo (const juce::File& file, juce::String& error, bool analysisOnly)
{
    error = juce::CharPointer_UTF8 (videoError);
    auto input = kvo::ffmpeg::MediaInput::openFile (file);
    if (input == nullptr)
        return nullptr;
    const double rate = analysisOnly ? videoAnalysisRate : videoRate;
    kvo::ffmpeg::AudioDecoder decoder (*input, (int)rate, 2);
    if (!decoder.isOpen())
        return nullptr;

    auto track = std::make_shared<kvo::Track>();
    auto& left = track->left;
    auto& right = track->right;
    const double duration = input->durationSeconds();
    if (duration > 0.0 && duration < videoReserveLimit)
    {
        const auto frames = (size_t)(duration * rate) + (size_t)rate;
        kvo::reserveSamples (left, frames);
        if (!analysisOnly)
            kvo::reserveSamples (right, frames);
    }
    const auto limit = (size_t)(longestSeconds * rate);
    const auto result = decoder.run (
        [&] (const float* const* data, int frames)
        {
            if (analysisOnly)
                for (int i = 0; i < frames; ++i)
                    left.push_back ((float)(((double)data[0][i] + (double)data[1][i]) * 0.5));
            else
            {
                left.insert (left.end(), data[0], data[0] + frames);
                right.insert (right.end(), data[1], data[1] + frames);
            }
            return left.size() < limit;
        });
    if (result != kvo::ffmpeg::DecodeResult::finished || left.empty())
        return nullptr;

    track->sampleRate = rate;
    track->isVideo = true;
    track->path = file.getFullPathName().toStdString();
    track->title = cleanTitle (file.getFileNameWithoutExtension()).toStdString();
    track->length = (double)left.size() / rate;

    if (analysisOnly)
    {
        copyAnalysis (*track, kvo::analyse (left.data(), (int)left.size(), rate));
    }
    else
    {
        const int n = kvo::analysisDecimation (rate, track->length);
        if (n == 1)
        {
            analyseStereo (*track, left, right, rate);
        }
        else
        {
            MonoMix mono (n);
            kvo::reserveSamples (mono.out, left.size() / (size_t)n + 1);
            mono.add (left.data(), right.data(), (int)left.size());
            analyseMono (*track, mono.out, rate / n);
        }
    }
    error = {};
    return track;
}

juce::String TrackLoader::cleanTitle (juce::String title)
{
    // A "]" before the first "[" is left alone: cutting from "[" to the first "]"
    // anywhere would repeat the text between them.
    for (int i = 0; i < 6; ++i)
    {
        const int open = title.indexOfChar ('[');
        const int close = open < 0 ? -1 : title.indexOfChar (open + 1, ']');
        if (close < 0)
            break;
        title = title.substring (0, open) + title.substring (close + 1);
    }

    static const char* const labels[] = { "(Clip officiel)",  "(Clip Officiel)", "(Official Video)", "(Official Music Video)",
                                          "(Official Audio)", "(Video Oficial)", "(Video oficial)",  "(Audio Oficial)",
                                          "(Lyrics)",         "(Lyric Video)",   "Official Audio",   "(Official Visualizer)" };
    for (auto* label : labels)
        title = title.replace (label, "", true);

    title = title.trim();
    while (title.endsWithChar ('-'))
        title = title.dropLastCharacters (1).trim();
    return title.isEmpty() ? juce::String ("Sin titulo") : title;
}

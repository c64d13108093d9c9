#include "tracks/TrackLoader.h"

#include "platform/FFmpegMedia.h"
#include "platform/LargeBuffers.h"
#include "platform/SafeFile.h"
#include "tracks/Analysis.h"
#include "tracks/AudioFiles.h"
#include "tracks/collections/serato/Id3Tags.h"
#include "tracks/collections/serato/KeyText.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
constexpr double longestSeconds = kvo::audiofile::longestSeconds;
constexpr double videoReserveLimit = 14460.0;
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

/** Mixes two whole channels in groups of n (see MonoMix), in pieces that fit an int. */
std::vector<float> mixDown (const float* left, const float* right, size_t count, int n)
{
    MonoMix mono (n);
    kvo::reserveSamples (mono.out, count / (size_t)n + 1);
    for (size_t done = 0; done < count;)
    {
        const auto piece = std::min<size_t> (count - done, (size_t)1 << 24);
        mono.add (left + done, right + done, (int)piece);
        done += piece;
    }
    return std::move (mono.out);
}

/** Builds the analysis's mono signal while a file is read, block by block, at the rate
    that the file's length calls for (decimated past 20 minutes), so that nothing else is
    kept for the analysis. Where the header leaves open on which side of 20 minutes the
    file ends, both candidates are built until the frames read decide it: the signal is
    the one a mix made after the whole decode would have been. */
class AnalysisMix
{
public:
    AnalysisMix (const kvo::audiofile::Source& source, bool channelsKept)
        : rate (source.sampleRate()), longFactor (kvo::analysisDecimation (rate, 1.0e9)), kept (channelsKept), full (1),
          reduced (longFactor)
    {
        const auto stated = source.statedFrames(), slack = source.tolerance();
        if (longFactor == 1)
        {
            useFull = !kept;
        }
        else
        {
            const bool surelyShort = stated >= 0 && !isLong (stated + slack);
            const bool surelyLong = stated >= 0 && isLong (std::max<juce::int64> (stated - slack, 0));
            useFull = !kept && !surelyLong;
            useReduced = !surelyShort;
        }
        const auto expected = std::min (source.expectedFrames() + slack, source.limitFrames());
        if (expected > 0)
        {
            if (useFull)
                kvo::reserveSamples (full.out, (size_t)expected + 1);
            if (useReduced)
                kvo::reserveSamples (reduced.out, (size_t)expected / (size_t)longFactor + 1);
        }
    }

    void add (const float* left, const float* right, int frames)
    {
        if (useFull)
            full.add (left, right, frames);
        if (useReduced)
            reduced.add (left, right, frames);
        seen += frames;
        if (useFull && useReduced && isLong (seen))
        {
            useFull = false;
            full.out = {}; // past 20 minutes: the full-rate candidate is of no use
        }
    }

    /** Analyses the whole file (frames long) into the track; left and right are the
        channels when they were kept. */
    void analyse (kvo::Track& track, juce::int64 frames, const std::vector<float>& left, const std::vector<float>& right)
    {
        const int n = kvo::analysisDecimation (rate, (double)frames / rate);
        const auto count = std::min (left.size(), right.size());
        if (n == 1)
        {
            if (kept)
                analyseStereo (track, left, right, rate);
            else if (useFull)
                analyseMono (track, full.out, rate);
            else // a header that claimed more than 20 minutes: the decimated mix is what there is
                analyseMono (track, reduced.out, rate / longFactor);
        }
        else if (useReduced)
        {
            analyseMono (track, reduced.out, rate / n);
        }
        else if (kept)
        {
            analyseMono (track, mixDown (left.data(), right.data(), count, n), rate / n);
        }
        else
        {
            // A header that claimed less than 20 minutes: decimate the full-rate mix.
            auto mono = std::move (full.out);
            analyseMono (track, mixDown (mono.data(), mono.data(), mono.size(), n), rate / n);
        }
    }

private:
    bool isLong (juce::int64 frames) const { return kvo::analysisDecimation (rate, (double)frames / rate) != 1; }

    double rate;
    int longFactor;
    bool kept, useFull = false, useReduced = false;
    juce::int64 seen = 0;
    MonoMix full, reduced;
};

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
    kvo::audiofile::registerFormats (formatManager);
}

TrackLoader::~TrackLoader() = default;

void TrackLoader::load (const juce::File& file, std::function<void (std::shared_ptr<kvo::Track>, juce::String)> done)
{
    loadPool.addJob (
        [this, file, done = std::move (done)]
        {
            juce::String error;
            auto track = decodeInTime (file, error, false);
            if (kvo::ffmpeg::cancelRequested())
                return; // dropped at shutdown: no completion
            juce::MessageManager::callAsync ([done, track, error] { done (track, error); });
        });
}

void TrackLoader::analyseInBackground (const juce::File& file,
                                       std::function<void (std::shared_ptr<kvo::Track>, juce::String)> done)
{
    analysisPool.addJob (
        [this, file, done = std::move (done)]
        {
            juce::String error;
            auto track = decodeInTime (file, error, true);
            if (kvo::ffmpeg::cancelRequested())
                return;
            if (track != nullptr)
            {
                track->left = {};
                track->right = {};
            }
            juce::MessageManager::callAsync ([done, track, error] { done (track, error); });
        });
}

std::shared_ptr<kvo::Track> TrackLoader::decodeInTime (const juce::File& file, juce::String& error, bool analysisOnly)
{
    std::shared_ptr<kvo::Track> track;
    bool late = false;
    {
        const kvo::ffmpeg::TimeLimit limit (jobTimeLimitMs);
        track = decode (file, error, analysisOnly);
        late = track == nullptr && limit.passed();
    }
    if (late)
        error = juce::CharPointer_UTF8 (isVideoPath (file.getFullPathName()) ? videoError : openError);
    return track;
}

std::shared_ptr<kvo::Track> TrackLoader::decode (const juce::File& file, juce::String& error, bool analysisOnly)
{
    const bool video = isVideoPath (file.getFullPathName());
    // A named pipe would hold a decoding thread until a writer came, for ever; a device
    // or a folder is no track either. They fail at once, like a file no reader opens.
    if (!kvo::safefile::isRegularFile (file))
    {
        error = juce::CharPointer_UTF8 (video ? videoError : openError);
        return nullptr;
    }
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
    using kvo::audiofile::Source;
    Source source (formatManager, file);
    if (source.status() == Source::Status::unreadable)
    {
        error = kvo::ffmpeg::cancelRequested() ? juce::String() : juce::String (openError);
        return nullptr;
    }
    if (source.status() == Source::Status::tooLong)
    {
        error = "@tooLong";
        return nullptr;
    }
    const double rate = source.sampleRate();

    auto track = std::make_shared<kvo::Track>();
    if (!analysisOnly)
    {
        const auto room = std::min (source.expectedFrames() + source.tolerance(), source.limitFrames());
        if (room > 0)
        {
            kvo::reserveSamples (track->left, (size_t)room);
            kvo::reserveSamples (track->right, (size_t)room);
        }
    }

    // The blocks go straight into the channels (unless only the analysis is wanted) and
    // into the analysis's mono mix: no copy of the whole file is made on the way.
    AnalysisMix mix (source, !analysisOnly);
    const auto end = source.read (
        [&] (const float* l, const float* r, int frames)
        {
            if (!analysisOnly)
            {
                track->left.insert (track->left.end(), l, l + frames);
                track->right.insert (track->right.end(), r, r + frames);
            }
            mix.add (l, r, frames);
        });
    if (end == Source::End::cancelled)
        return nullptr;
    if (end == Source::End::tooLong)
    {
        // Only a file whose header states no length (or too short a one) gets here.
        error = "@tooLong";
        return nullptr;
    }
    const auto length = source.framesRead();
    const double seconds = (double)length / rate;

    track->sampleRate = rate;
    track->path = file.getFullPathName().toStdString();

    // Title and artist: the reader's metadata, the MP3 tags, then the file name.
    const auto& meta = source.metadata();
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

    mix.analyse (*track, length, track->left, track->right);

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

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace kvo
{
/** The decoders that the operating system provides on macOS (mp3, AAC and ALAC in
    m4a, the sound of mp4/mov/m4v), built on the FFmpeg layer of FFmpegMedia.h.

    Its reader decodes the whole stream when it is created, so that it can report the
    exact length (encoder delay and padding removed) that the decoded audio has; it
    keeps the file's own rate and channels and fills the metadata "title" and "artist".
    A file that FFmpeg cannot read gives no reader. Reading only; no writer. */
class FFmpegAudioFormat : public juce::AudioFormat
{
public:
    FFmpegAudioFormat();
    ~FFmpegAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;

    /** Decodes the whole stream; null (and the stream deleted when asked) on failure,
        on an allocation failure and when the running pool job is asked to stop. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;

    /** Moves the decoded samples out of a reader made by this format (channel 0 to left,
        channel 1, or channel 0 again for mono, to right), saving a copy of the whole
        track; the reader is empty afterwards. False for any other reader. */
    static bool takeSamples (juce::AudioFormatReader& reader, std::vector<float>& left, std::vector<float>& right);

    /** Writing is not supported: always null. */
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&,
                                              int) override;
    using juce::AudioFormat::createWriterFor;
};
} // namespace kvo

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace kvo
{
/** The decoders that the operating system provides on macOS (mp3, AAC and ALAC in
    m4a, the sound of mp4/mov/m4v), built on the FFmpeg layer of FFmpegMedia.h.

    Its reader decodes front to back as it is read, holding only the frames between
    what was asked and the decoder's last block, so a long file never sits in memory
    whole. The length in the file's headers is known at once (lengthInSamples; 0 when
    the headers state none); the exact length (encoder delay and padding removed) is the
    number of frames the reader delivers before readNext() gives 0. It keeps the file's
    own rate and channels and fills the metadata "title" and "artist". A file that
    FFmpeg cannot open or decode gives no reader. Reading only; no writer. */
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

    /** Opens the stream and decodes its first block; null (and the stream deleted when
        asked) when that fails, on an allocation failure and when the running pool job is
        asked to stop. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;

    /** The reader of this format, for code that reads a file front to back. */
    class Reader : public juce::AudioFormatReader
    {
    public:
        using juce::AudioFormatReader::AudioFormatReader;

        /** Decodes the next frames into dest (numDest float channels; a channel the file
            lacks repeats channel 0) and returns how many: fewer than maxFrames only at the
            end, 0 once everything was delivered (or the job was cancelled). */
        virtual int readNext (float* const* dest, int numDest, int maxFrames) = 0;

        /** The length the headers state, in frames; -1 when they state none. */
        juce::int64 statedFrames = -1;
        /** FFmpeg's guess from the bit rate when no length is stated (-1: none); only a hint. */
        juce::int64 estimatedFrames = -1;
        /** True when readNext stopped because the running job was asked to stop. */
        bool cancelled = false;
    };

    /** Writing is not supported: always null. */
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&,
                                              int) override;
    using juce::AudioFormat::createWriterFor;
};
} // namespace kvo

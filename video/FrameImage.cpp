#include "video/FrameImage.h"

#include <cmath>
#include <limits>

namespace kvo
{
namespace
{
/** An ARGB image whose pixels are a frame the player handed over (BGRA with opaque alpha is
    the ARGB image's own byte order), so that the next frame can trade places with it. */
class FramePixels : public juce::ImagePixelData
{
public:
    explicit FramePixels (VideoFrameBuffer b) : juce::ImagePixelData (juce::Image::ARGB, b.width, b.height), buffer (std::move (b)) {}

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
    {
        sendDataChangeMessage();
        return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (juce::Image (this));
    }

    void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y, juce::Image::BitmapData::ReadWriteMode mode) override
    {
        const auto offset = (size_t)x * 4 + (size_t)y * (size_t)buffer.stride;
        bitmap.data = buffer.pixels.data() + offset;
        bitmap.size = buffer.pixels.size() - offset;
        bitmap.pixelFormat = juce::Image::ARGB;
        bitmap.lineStride = buffer.stride;
        bitmap.pixelStride = 4;
        if (mode != juce::Image::BitmapData::readOnly)
            sendDataChangeMessage();
    }

    juce::ImagePixelData::Ptr clone() override { return new FramePixels (buffer); }

    std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<juce::SoftwareImageType>(); }

    VideoFrameBuffer buffer; ///< stride x height bytes of BGRA rows
};

/** The canvas of a movie's slot: a picture of the recorder's pool, drawn into once and then
    shared with the movie writer as it is (a 4K picture is 33 MB: it is never copied here). */
class CanvasPixels : public juce::ImagePixelData
{
public:
    explicit CanvasPixels (std::shared_ptr<VideoFrameBuffer> p)
        : juce::ImagePixelData (juce::Image::ARGB, p->width, p->height), picture (std::move (p))
    {
    }

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
    {
        sendDataChangeMessage();
        return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (juce::Image (this));
    }

    void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y, juce::Image::BitmapData::ReadWriteMode mode) override
    {
        const auto offset = (size_t)x * 4 + (size_t)y * (size_t)picture->stride;
        bitmap.data = picture->pixels.data() + offset;
        bitmap.size = picture->pixels.size() - offset;
        bitmap.pixelFormat = juce::Image::ARGB;
        bitmap.lineStride = picture->stride;
        bitmap.pixelStride = 4;
        if (mode != juce::Image::BitmapData::readOnly)
            sendDataChangeMessage();
    }

    juce::ImagePixelData::Ptr clone() override
    {
        return new CanvasPixels (std::make_shared<VideoFrameBuffer> (*picture));
    }

    std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<juce::SoftwareImageType>(); }

    std::shared_ptr<VideoFrameBuffer> picture;
};
} // namespace

bool takeFrame (VideoPlayer& player, double t, juce::Image& frame)
{
    // The frame is handed over by trading storage with the player: the previous frame's
    // pixels go back to it, to decode a later picture into, and no row is copied here.
    auto* held = dynamic_cast<FramePixels*> (frame.getPixelData());
    const bool tradeable = held != nullptr && frame.getReferenceCount() == 1;
    VideoFrameBuffer buffer;
    if (tradeable)
        buffer = std::move (held->buffer);
    if (!player.takeFrameForItemTime (t, buffer))
    {
        if (tradeable)
            held->buffer = std::move (buffer);
        return false;
    }
    const bool picture = buffer.width > 0 && buffer.height > 0 && buffer.stride >= buffer.width * 4
                         && buffer.pixels.size() >= (size_t)buffer.stride * (size_t)buffer.height;
    if (!picture)
    {
        if (tradeable)
            frame = {}; // its storage went to the player
        return false;
    }
    if (tradeable && held->width == buffer.width && held->height == buffer.height)
        held->buffer = std::move (buffer);
    else
        frame = juce::Image (new FramePixels (std::move (buffer)));
    return true;
}

double frameTimeOf (const juce::Image& frame)
{
    if (auto* pixels = dynamic_cast<FramePixels*> (frame.getPixelData()))
        return pixels->buffer.time;
    return std::numeric_limits<double>::quiet_NaN();
}

juce::Image pictureImage (std::shared_ptr<VideoFrameBuffer> picture) { return juce::Image (new CanvasPixels (std::move (picture))); }
} // namespace kvo

// Decoding the DJ's logo file. The file comes from anywhere, so it does not go through
// JUCE's image loaders: their libpng and libjpeg error handlers return to the library
// instead of leaving it, so a truncated or corrupt file crashes inside the codec, and the
// GIF loader reads before its buffer on every file. Here each codec reports errors through
// a handler that unwinds to the caller (libpng's simplified interface does so itself; for
// libjpeg a jump out of a function that holds no C++ objects), and GIF is decoded by a
// bounds-checked reader of ours, so a bad file gives a null image.
#include "foundation/LogoFile.h"

#include "platform/SafeFile.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace theme
{
namespace
{
constexpr juce::int64 maxLogoBytes = 64 * 1024 * 1024;
constexpr juce::int64 maxLogoPixels = 64 * 1024 * 1024;
constexpr juce::int64 maxLogoSide = 32768;
constexpr int shownSide = 1024; // a logo is shrunk to at most this many pixels on its larger side

// The size of a picture of w x h once shrunk for showing.
juce::Point<int> shownSize (int w, int h)
{
    const int larger = std::max (w, h);
    if (larger <= shownSide)
        return { w, h };
    return { std::max (1, (int)((juce::int64)w * shownSide / larger)), std::max (1, (int)((juce::int64)h * shownSide / larger)) };
}
constexpr int maxJpegScans = 200; // a real progressive JPEG has about ten

juce::uint32 bigEndian (const juce::uint8* p, int bytes)
{
    juce::uint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

bool sizeAllowed (juce::int64 width, juce::int64 height)
{
    return width > 0 && height > 0 && width <= maxLogoSide && height <= maxLogoSide && width * height <= maxLogoPixels;
}

// The image size a PNG, GIF or JPEG header declares, so that a small file claiming an
// enormous picture is refused before the decoder allocates it. {0, 0} when the format
// is not recognised (the decoders then decide).
juce::Point<juce::int64> declaredSize (const juce::uint8* d, size_t n)
{
    if (n >= 24 && std::memcmp (d, "\x89PNG", 4) == 0)
        return { bigEndian (d + 16, 4), bigEndian (d + 20, 4) };
    if (n >= 10 && std::memcmp (d, "GIF8", 4) == 0)
        return { d[6] | (d[7] << 8), d[8] | (d[9] << 8) };
    if (n >= 4 && d[0] == 0xff && d[1] == 0xd8)
    {
        for (size_t i = 2; i + 9 < n;)
        {
            if (d[i] != 0xff)
            {
                ++i;
                continue;
            }
            const auto marker = d[i + 1];
            if (marker == 0xff)
            {
                ++i;
                continue;
            }
            const bool startOfFrame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
            if (startOfFrame)
                return { bigEndian (d + i + 7, 2), bigEndian (d + i + 5, 2) };
            if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
            {
                i += 2;
                continue;
            }
            i += 2 + bigEndian (d + i + 2, 2);
        }
        return { -1, -1 }; // a JPEG without a frame header holds no picture
    }
    return {};
}

/** Straight BGRA (as the codecs give it) into a premultiplied ARGB image. */
juce::Image toImage (const juce::uint8* bgra, int width, int height)
{
    juce::Image img (juce::Image::ARGB, width, height, false);
    const juce::Image::BitmapData bits (img, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
    {
        const auto* src = bgra + (size_t)y * (size_t)width * 4;
        auto* dest = bits.getLinePointer (y);
        for (int x = 0; x < width; ++x, src += 4)
        {
            auto* p = reinterpret_cast<juce::PixelARGB*> (dest + (size_t)x * (size_t)bits.pixelStride);
            p->setARGB (src[3], src[2], src[1], src[0]);
            p->premultiply();
        }
    }
    return img;
}

juce::Image decodePng (const juce::uint8* data, size_t size)
{
    png_image png;
    std::memset (&png, 0, sizeof (png));
    png.version = PNG_IMAGE_VERSION;
    // The simplified interface catches every libpng error itself and frees what it made.
    if (png_image_begin_read_from_memory (&png, data, size) == 0)
        return {};
    if (! sizeAllowed (png.width, png.height))
    {
        png_image_free (&png);
        return {};
    }
    png.format = PNG_FORMAT_BGRA;
    std::vector<juce::uint8> pixels ((size_t)PNG_IMAGE_SIZE (png));
    const int width = (int)png.width, height = (int)png.height;
    const bool ok = png_image_finish_read (&png, nullptr, pixels.data(), 0, nullptr) != 0;
    png_image_free (&png);
    return ok ? toImage (pixels.data(), width, height) : juce::Image();
}

struct JpegErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void leaveJpeg (j_common_ptr info)
{
    std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->jump, 1);
}

void quietJpeg (j_common_ptr, int) {}
void quietJpegOutput (j_common_ptr) {}

// Thousands of progressive scans each touch the whole image: a small file that takes
// minutes. Such a file is refused.
void countJpegScans (j_common_ptr info)
{
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr> (info)->input_scan_number > maxJpegScans)
        leaveJpeg (info);
}

struct JpegJob
{
    jpeg_decompress_struct info;
    JpegErrors errors;
    jpeg_progress_mgr progress;
};

// Only plain data lives in these two functions: the jump out of libjpeg skips no destructor.
bool readJpegHeader (JpegJob& job, const juce::uint8* data, size_t size)
{
    if (setjmp (job.errors.jump) != 0)
        return false;
    jpeg_mem_src (&job.info, data, (unsigned long)size);
    if (jpeg_read_header (&job.info, TRUE) != JPEG_HEADER_OK)
        return false;
    job.info.out_color_space = JCS_EXT_BGRA;
    return sizeAllowed (job.info.image_width, job.info.image_height);
}

bool readJpegPixels (JpegJob& job, juce::uint8* pixels)
{
    if (setjmp (job.errors.jump) != 0)
        return false;
    if (! jpeg_start_decompress (&job.info) || job.info.output_components != 4)
        return false;
    const size_t row = (size_t)job.info.output_width * 4;
    while (job.info.output_scanline < job.info.output_height)
    {
        JSAMPROW line = pixels + row * job.info.output_scanline;
        if (jpeg_read_scanlines (&job.info, &line, 1) != 1)
            return false;
    }
    jpeg_finish_decompress (&job.info);
    return true;
}

juce::Image decodeJpeg (const juce::uint8* data, size_t size)
{
    JpegJob job;
    std::memset (&job, 0, sizeof (job));
    job.info.err = jpeg_std_error (&job.errors.manager);
    job.errors.manager.error_exit = leaveJpeg;
    job.errors.manager.emit_message = quietJpeg;
    job.errors.manager.output_message = quietJpegOutput;
    job.progress.progress_monitor = countJpegScans;
    if (setjmp (job.errors.jump) != 0)
        return {}; // jpeg_create_decompress ran out of memory: nothing to destroy
    jpeg_create_decompress (&job.info);
    job.info.progress = &job.progress;

    juce::Image img;
    if (readJpegHeader (job, data, size))
    {
        std::vector<juce::uint8> pixels ((size_t)job.info.image_width * (size_t)job.info.image_height * 4);
        const int width = (int)job.info.image_width, height = (int)job.info.image_height;
        // The output size is the header's at scale 1; checked, so that nothing is written past the buffer.
        if (readJpegPixels (job, pixels.data()) && (int)job.info.output_width == width && (int)job.info.output_height == height)
            img = toImage (pixels.data(), width, height);
    }
    jpeg_destroy_decompress (&job.info);
    return img;
}
// The first picture of a GIF on its logical screen: the picture at its place, with its palette
// (local or global) and transparency from the graphic control extension, interlaced or not.
// What lies outside the screen is cut off, as GIF readers do; what the picture leaves
// uncovered is transparent. The result is already shrunk as a logo is shown (each of its
// pixels the mean of the screen pixels it covers), so the work and the memory follow the
// pixels the data paints and the size shown, whatever size the picture or the screen claim.
// Data cut short leaves the rest transparent; a code the table does not hold ends the
// decoding there.
juce::Image decodeGif (const juce::uint8* d, size_t n)
{
    if (n < 13)
        return {};
    const int screenWidth = d[6] | d[7] << 8, screenHeight = d[8] | d[9] << 8;
    if (!sizeAllowed (screenWidth, screenHeight))
        return {};
    size_t p = 13;
    const juce::uint8* palette = nullptr;
    int colours = 0;
    if ((d[10] & 0x80) != 0)
    {
        colours = 2 << (d[10] & 7);
        if (p + 3 * (size_t)colours > n)
            return {};
        palette = d + p;
        p += 3 * (size_t)colours;
    }
    int transparent = -1;
    while (p < n)
    {
        const auto block = d[p++];
        if (block == 0x21) // an extension: its label, then sub-blocks up to an empty one
        {
            if (p >= n)
                return {};
            const auto label = d[p++];
            for (bool first = true;; first = false)
            {
                if (p >= n)
                    return {};
                const size_t length = d[p++];
                if (length == 0)
                    break;
                if (p + length > n)
                    return {};
                if (label == 0xf9 && first && length >= 4)
                    transparent = (d[p] & 1) != 0 ? d[p + 3] : -1;
                p += length;
            }
            continue;
        }
        if (block != 0x2c || p + 9 > n) // anything but a picture (the trailer too) ends the file
            return {};
        const int left = d[p] | d[p + 1] << 8, top = d[p + 2] | d[p + 3] << 8;
        const int width = d[p + 4] | d[p + 5] << 8, height = d[p + 6] | d[p + 7] << 8;
        const int flags = d[p + 8];
        p += 9;
        if (! sizeAllowed (width, height))
            return {};
        if ((flags & 0x80) != 0)
        {
            colours = 2 << (flags & 7);
            if (p + 3 * (size_t)colours > n)
                return {};
            palette = d + p;
            p += 3 * (size_t)colours;
        }
        if (palette == nullptr || p >= n)
            return {};
        const int minCodeSize = d[p++];
        if (minCodeSize < 2 || minCodeSize > 11)
            return {};

        std::vector<juce::uint8> data;
        while (p < n)
        {
            const size_t stated = d[p++];
            const size_t length = std::min (stated, n - p);
            if (length == 0)
                break;
            data.insert (data.end(), d + p, d + p + length);
            p += length;
        }

        // The picture's rows in the order the data gives them: an interlaced one in four passes.
        std::vector<int> rowOf ((size_t)height);
        if ((flags & 0x40) != 0)
        {
            int r = 0;
            for (auto [start, step] : { std::pair{ 0, 8 }, std::pair{ 4, 8 }, std::pair{ 2, 4 }, std::pair{ 1, 2 } })
                for (int y = start; y < height; y += step)
                    rowOf[(size_t)r++] = y;
        }
        else
        {
            for (int y = 0; y < height; ++y)
                rowOf[(size_t)y] = y;
        }
        // Past the last row that reaches the screen nothing more can show: decoding stops there.
        int rowsShown = 0;
        for (int r = 0; r < height; ++r)
            if (top + rowOf[(size_t)r] < screenHeight)
                rowsShown = r + 1;
        const size_t total = left < screenWidth ? (size_t)rowsShown * (size_t)width : 0;

        // Which pixel of the result each column and row of the screen falls in, and how many
        // columns and rows each pixel of the result covers.
        const auto out = shownSize (screenWidth, screenHeight);
        std::vector<int> cellX ((size_t)screenWidth), cellY ((size_t)screenHeight);
        std::vector<juce::uint32> columns ((size_t)out.x, 0), rows ((size_t)out.y, 0);
        for (int x = 0; x < screenWidth; ++x)
            ++columns[(size_t)(cellX[(size_t)x] = (int)((juce::int64)x * out.x / screenWidth))];
        for (int y = 0; y < screenHeight; ++y)
            ++rows[(size_t)(cellY[(size_t)y] = (int)((juce::int64)y * out.y / screenHeight))];
        std::vector<juce::uint32> sums ((size_t)out.x * (size_t)out.y * 4, 0); // blue, green, red, alpha

        size_t written = 0;
        int column = 0, row = 0;
        auto put = [&] (int index)
        {
            const int x = left + column, y = top + rowOf[(size_t)row];
            if (x < screenWidth && y < screenHeight && index != transparent)
            {
                auto* sum = sums.data() + ((size_t)cellY[(size_t)y] * (size_t)out.x + (size_t)cellX[(size_t)x]) * 4;
                if (index < colours)
                {
                    sum[0] += palette[3 * index + 2];
                    sum[1] += palette[3 * index + 1];
                    sum[2] += palette[3 * index];
                }
                sum[3] += 255;
            }
            ++written;
            if (++column == width)
            {
                column = 0;
                ++row;
            }
        };

        // LZW, codes read from the lowest bit up.
        std::vector<juce::uint16> prefix (4096, 0);
        std::vector<juce::uint8> suffix (4096, 0), stack (4097, 0);
        const int clear = 1 << minCodeSize, end = clear + 1;
        for (int i = 0; i < clear; ++i)
            suffix[(size_t)i] = (juce::uint8)i;
        int codeSize = minCodeSize + 1, next = end + 1, previous = -1, first = 0;
        size_t bit = 0;
        const size_t bits = data.size() * 8;
        while (written < total && bit + (size_t)codeSize <= bits)
        {
            int code = 0;
            for (int k = 0; k < codeSize; ++k, ++bit)
                code |= ((data[bit >> 3] >> (bit & 7)) & 1) << k;
            if (code == clear)
            {
                codeSize = minCodeSize + 1;
                next = end + 1;
                previous = -1;
                continue;
            }
            if (code == end)
                break;
            if (previous < 0)
            {
                if (code > clear)
                    break;
                put (code);
                previous = first = code;
                continue;
            }
            if (code > next || code >= 4096)
                break;
            size_t depth = 0;
            int c = code;
            if (code == next)
            {
                stack[depth++] = (juce::uint8)first;
                c = previous;
            }
            while (c > end && depth < 4096) // each entry's prefix is an older code: the walk ends
            {
                stack[depth++] = suffix[(size_t)c];
                c = prefix[(size_t)c];
            }
            if (c >= clear)
                break;
            stack[depth++] = (juce::uint8)c;
            first = c;
            while (depth > 0 && written < total)
                put (stack[--depth]);
            if (next < 4096)
            {
                prefix[(size_t)next] = (juce::uint16)previous;
                suffix[(size_t)next] = (juce::uint8)first;
                if (++next == (1 << codeSize) && codeSize < 12)
                    ++codeSize;
            }
            previous = code;
        }
        juce::Image img (juce::Image::ARGB, out.x, out.y, false);
        const juce::Image::BitmapData pixels (img, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < out.y; ++y)
            for (int x = 0; x < out.x; ++x)
            {
                const auto area = columns[(size_t)x] * rows[(size_t)y];
                const auto* sum = sums.data() + ((size_t)y * (size_t)out.x + (size_t)x) * 4;
                auto mean = [area] (juce::uint32 v) { return (juce::uint8) ((v + area / 2) / area); };
                // Sums of opaque pixels: premultiplied already.
                reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y))
                    ->setARGB (mean (sum[3]), mean (sum[2]), mean (sum[1]), mean (sum[0]));
            }
        return img;
    }
    return {};
}
} // namespace

juce::Image decodeLogo (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || (juce::int64)size > maxLogoBytes)
        return {};
    const auto* d = static_cast<const juce::uint8*> (data);
    const auto declared = declaredSize (d, size);
    if (declared.x < 0 || declared.y < 0 || declared.x > maxLogoSide || declared.y > maxLogoSide
        || declared.x * declared.y > maxLogoPixels)
        return {};

    juce::Image img;
    if (size >= 8 && std::memcmp (d, "\x89PNG\r\n\x1a\n", 8) == 0)
        img = decodePng (d, size);
    else if (size >= 3 && d[0] == 0xff && d[1] == 0xd8 && d[2] == 0xff)
        img = decodeJpeg (d, size);
    else if (size >= 6 && (std::memcmp (d, "GIF87a", 6) == 0 || std::memcmp (d, "GIF89a", 6) == 0))
        img = decodeGif (d, size);
    if (! img.isValid())
        return {};

    const auto shown = shownSize (img.getWidth(), img.getHeight());
    if (shown.x != img.getWidth() || shown.y != img.getHeight())
        img = img.rescaled (shown.x, shown.y, juce::Graphics::highResamplingQuality);
    return img;
}

juce::Image loadLogoFile (const juce::File& file)
{
    // The path comes from the preferences: a device or a pipe there is read as no logo.
    juce::MemoryBlock data;
    if (kvo::safefile::readBytes (file, (size_t) maxLogoBytes, data) != kvo::safefile::ReadStatus::ok)
        return {};
    return decodeLogo (data.getData(), data.getSize());
}
} // namespace theme

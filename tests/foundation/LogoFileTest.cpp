// The logo decoder on hostile bytes: truncated and corrupt PNG, JPEG and GIF files give a
// null image (or, where the codec can show part of a picture, one of the declared size),
// never a crash; whole files decode to the right pixels.
#include "foundation/LogoFile.h"
#include "fuzz/FoundInputs.h"
#include "support/AudioFixtures.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace
{
using Bytes = std::vector<juce::uint8>;

juce::Image testPicture()
{
    juce::Image img (juce::Image::ARGB, 40, 30, true);
    juce::Graphics g (img);
    g.fillAll (juce::Colour (0xff2060a0));
    img.setPixelAt (0, 0, juce::Colour ((juce::uint8)200, 100, 50, (juce::uint8)128)); // half transparent
    return img;
}

Bytes encode (juce::ImageFileFormat& format, const juce::Image& img)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE (format.writeImageToStream (img, out));
    const auto* d = static_cast<const juce::uint8*> (out.getData());
    return Bytes (d, d + out.getDataSize());
}

Bytes pngBytes()
{
    juce::PNGImageFormat png;
    return encode (png, testPicture());
}

/** Offset of a PNG chunk's length field, or 0. */
size_t chunkAt (const Bytes& png, const char* type)
{
    for (size_t i = 8; i + 8 <= png.size();)
    {
        const juce::uint32 length = (juce::uint32)png[i] << 24 | (juce::uint32)png[i + 1] << 16 | (juce::uint32)png[i + 2] << 8 | png[i + 3];
        if (std::memcmp (&png[i + 4], type, 4) == 0)
            return i;
        i += 12 + length;
    }
    return 0;
}

/** Sets a chunk's CRC right after its bytes were changed. */
void fixCrc (Bytes& png, size_t at)
{
    const juce::uint32 length = (juce::uint32)png[at] << 24 | (juce::uint32)png[at + 1] << 16 | (juce::uint32)png[at + 2] << 8 | png[at + 3];
    const auto crc = (juce::uint32)crc32 (0, png.data() + at + 4, 4 + length);
    for (int k = 0; k < 4; ++k)
        png[at + 8 + length + (size_t)k] = (juce::uint8)(crc >> (24 - 8 * k));
}

juce::Image decode (const Bytes& b) { return theme::decodeLogo (b.data(), b.size()); }

/** A GIF of the test colour made by the ffmpeg command, with a white 8 x 6 block at its top left. */
Bytes gifBytes()
{
    kvo::test::TempFolder temp;
    const auto file = temp.file ("logo.gif");
    EXPECT_TRUE (kvo::test::runFfmpeg ({ "-f", "lavfi", "-i", "color=c=0x2060a0:s=40x30", "-vf",
                                         "drawbox=x=0:y=0:w=8:h=6:color=white:t=fill", "-frames:v", "1",
                                         file.getFullPathName() }));
    juce::MemoryBlock data;
    EXPECT_TRUE (file.loadFileAsData (data));
    const auto* d = static_cast<const juce::uint8*> (data.getData());
    return Bytes (d, d + data.getSize());
}
} // namespace

TEST (LogoFile, WholeFilesDecodeToTheirPixels)
{
    const auto img = decode (pngBytes());
    ASSERT_TRUE (img.isValid());
    EXPECT_EQ (img.getWidth(), 40);
    EXPECT_EQ (img.getHeight(), 30);
    EXPECT_EQ (img.getPixelAt (20, 15).getARGB(), 0xff2060a0u);
    const auto corner = img.getPixelAt (0, 0);
    EXPECT_EQ (corner.getAlpha(), 128);
    EXPECT_NEAR (corner.getRed(), 200, 4); // premultiplied twice on the way
    EXPECT_NEAR (corner.getGreen(), 100, 4);
    EXPECT_NEAR (corner.getBlue(), 50, 4);

    juce::JPEGImageFormat jpeg;
    const auto fromJpeg = decode (encode (jpeg, testPicture()));
    ASSERT_TRUE (fromJpeg.isValid());
    EXPECT_EQ (fromJpeg.getWidth(), 40);
    const auto c = fromJpeg.getPixelAt (20, 15);
    EXPECT_NEAR (c.getRed(), 0x20, 6);
    EXPECT_NEAR (c.getGreen(), 0x60, 6);
    EXPECT_NEAR (c.getBlue(), 0xa0, 6);
    EXPECT_EQ (c.getAlpha(), 255);

    const auto fromGif = decode (gifBytes());
    ASSERT_TRUE (fromGif.isValid());
    EXPECT_EQ (fromGif.getWidth(), 40);
    EXPECT_EQ (fromGif.getHeight(), 30);
    const auto g = fromGif.getPixelAt (30, 20);
    EXPECT_NEAR (g.getRed(), 0x20, 12);
    EXPECT_NEAR (g.getGreen(), 0x60, 12);
    EXPECT_NEAR (g.getBlue(), 0xa0, 12);
    EXPECT_EQ (g.getAlpha(), 255);
    const auto w = fromGif.getPixelAt (3, 3);
    EXPECT_GE (w.getRed(), 240);
    EXPECT_GE (w.getGreen(), 240);
    EXPECT_GE (w.getBlue(), 240);

    // Larger than 1024 on a side: shrunk, aspect kept.
    juce::Image big (juce::Image::ARGB, 2048, 512, true);
    juce::Graphics (big).fillAll (juce::Colours::green);
    juce::PNGImageFormat png;
    const auto shrunk = decode (encode (png, big));
    EXPECT_EQ (shrunk.getWidth(), 1024);
    EXPECT_EQ (shrunk.getHeight(), 256);
}

TEST (LogoFile, HostileBytesGiveNoImageAndNoCrash)
{
    const auto png = pngBytes();
    const auto idat = chunkAt (png, "IDAT");
    const auto iend = chunkAt (png, "IEND");
    ASSERT_GT (idat, 0u);
    ASSERT_GT (iend, idat);

    struct Case
    {
        const char* name;
        Bytes bytes;
        bool partialAllowed; ///< the codec may show what it read, at the declared size
    };
    std::vector<Case> cases;
    for (size_t cut : { (size_t)4, (size_t)8, (size_t)16, (size_t)33, idat + 4, idat + 20, (idat + iend) / 2, iend - 1 })
        cases.push_back ({ "PNG cut", Bytes (png.begin(), png.begin() + (long)cut), false });
    cases.push_back ({ "PNG without its end chunk", Bytes (png.begin(), png.begin() + (long)iend), true });
    {
        auto b = png;
        b[idat + 12] ^= 0x55; // the compressed picture damaged, its checksum left as it was
        cases.push_back ({ "PNG with a bad checksum", b, false });
        fixCrc (b, idat);
        cases.push_back ({ "PNG with damaged data under a right checksum", b, true });
    }
    {
        auto b = png;
        b[8 + 8 + 8] = 7; // bit depth 7
        fixCrc (b, 8);
        cases.push_back ({ "PNG with an impossible bit depth", b, false });
    }
    {
        auto b = png;
        b[16] = b[17] = b[18] = b[19] = 0; // a picture 0 pixels wide
        fixCrc (b, 8);
        cases.push_back ({ "PNG of width 0", b, false });
    }

    juce::JPEGImageFormat jpegFormat;
    const auto jpeg = encode (jpegFormat, testPicture());
    for (size_t cut : { (size_t)2, (size_t)3, (size_t)20, jpeg.size() / 3, jpeg.size() / 2, jpeg.size() - 2 })
        cases.push_back ({ "JPEG cut", Bytes (jpeg.begin(), jpeg.begin() + (long)cut), true });
    {
        auto b = jpeg;
        for (size_t i = b.size() / 2; i < b.size() - 2; i += 7)
            b[i] = 0xff; // markers all over the scan
        cases.push_back ({ "JPEG with damaged data", b, true });
    }

    const Bytes gifHead { 'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255 };
    cases.push_back ({ "GIF cut after its colours", gifHead, false });
    cases.push_back ({ "GIF cut in its header", Bytes (gifHead.begin(), gifHead.begin() + 8), false });
    const auto gif = gifBytes();
    for (size_t cut : { gif.size() / 4, gif.size() / 2, gif.size() - 20, gif.size() - 1 })
        cases.push_back ({ "GIF cut", Bytes (gif.begin(), gif.begin() + (long)cut), true });
    {
        auto b = gif;
        for (size_t i = b.size() / 2; i < b.size() - 1; i += 5)
            b[i] = 0xff; // codes the table does not hold
        cases.push_back ({ "GIF with damaged data", b, true });
    }
    {
        // A picture declared 60000 x 60000 inside a small screen.
        Bytes b { 'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                  0x2c, 0, 0, 0, 0, 0x60, 0xea, 0x60, 0xea, 0, 2, 2, 0x44, 0x01, 0, 0x3b };
        cases.push_back ({ "GIF picture larger than its screen", b, false });
    }
    cases.push_back ({ "nothing", {}, false });
    cases.push_back ({ "text", { 'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e' }, false });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + ", " + juce::String ((int)c.bytes.size()) + " bytes");
        const auto img = decode (c.bytes);
        if (! c.partialAllowed)
        {
            EXPECT_FALSE (img.isValid());
        }
        else if (img.isValid())
        {
            EXPECT_TRUE (img.getWidth() == 40 && img.getHeight() == 30);
        }
    }
    EXPECT_FALSE (theme::decodeLogo (nullptr, 100).isValid());
}

TEST (LogoFile, TruncatedPngFileIsRefused)
{
    // The file path the logo import checks: the same bytes through loadLogoFile.
    const auto png = pngBytes();
    auto file = juce::File::createTempFile (".png");
    ASSERT_TRUE (file.replaceWithData (png.data(), png.size() / 2));
    EXPECT_FALSE (theme::loadLogoFile (file).isValid());
    ASSERT_TRUE (file.replaceWithData (png.data(), png.size()));
    EXPECT_EQ (theme::loadLogoFile (file).getWidth(), 40);
    file.deleteFile();
}

TEST (LogoFile, PathsThatNameNoRegularFileGiveNoLogo)
{
    // customLogo is a path from the preferences: the zero device once froze and then
    // crashed the window; a pipe would block it for ever.
    kvo::test::TempFolder dir;
    const auto fifo = dir.file ("pipe.png");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folder = dir.file ("folder.png");
    ASSERT_TRUE (folder.createDirectory());
    const auto link = dir.file ("zero.png");
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (link, true));
    const auto huge = dir.file ("huge.png");
    {
        juce::FileOutputStream out (huge);
        ASSERT_TRUE (out.openedOk());
        const auto png = pngBytes();
        out.write (png.data(), png.size());
    }
    ASSERT_EQ (::truncate (huge.getFullPathName().toRawUTF8(), 65LL * 1024 * 1024), 0); // sparse, past 64 MB

    for (const auto& path : { juce::File ("/dev/zero"), juce::File ("/dev/null"), fifo, folder, link, huge,
                              dir.file ("missing.png") })
        EXPECT_FALSE (theme::loadLogoFile (path).isValid()) << path.getFullPathName();
}

namespace
{
/** A GIF on a screen of screenW x screenH holding one picture of w x h at (left, top), in four
    colours (0 red, 1 green, 2 blue, 3 white); colourAt gives each pixel of the picture. An
    interlaced picture stores its rows in the order of the four passes. Its codes are plain:
    a clear code before every second pixel keeps them all three bits wide. */
Bytes gif (int screenW, int screenH, int left, int top, int w, int h, bool interlaced,
           const std::function<int (int x, int y)>& colourAt)
{
    auto le16 = [] (Bytes& b, int v)
    {
        b.push_back ((juce::uint8) (v & 255));
        b.push_back ((juce::uint8) (v >> 8));
    };
    Bytes b{ 'G', 'I', 'F', '8', '9', 'a' };
    le16 (b, screenW);
    le16 (b, screenH);
    for (int v : { 0x81, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255 })
        b.push_back ((juce::uint8)v);
    b.push_back (0x2c);
    for (int v : { left, top, w, h })
        le16 (b, v);
    b.push_back (interlaced ? 0x40 : 0);
    b.push_back (2);

    std::vector<int> rows;
    if (interlaced)
        for (auto [start, step] : { std::pair{ 0, 8 }, std::pair{ 4, 8 }, std::pair{ 2, 4 }, std::pair{ 1, 2 } })
            for (int y = start; y < h; y += step)
                rows.push_back (y);
    else
        for (int y = 0; y < h; ++y)
            rows.push_back (y);
    Bytes data;
    juce::uint32 bits = 0;
    int count = 0, pixels = 0;
    auto put = [&] (int code)
    {
        bits |= (juce::uint32)code << count;
        for (count += 3; count >= 8; count -= 8, bits >>= 8)
            data.push_back ((juce::uint8)bits);
    };
    for (int y : rows)
        for (int x = 0; x < w; ++x)
        {
            if (pixels++ % 2 == 0)
                put (4);
            put (colourAt (x, y));
        }
    put (5);
    if (count > 0)
        data.push_back ((juce::uint8)bits);
    for (size_t at = 0; at < data.size(); at += 255)
    {
        const auto length = std::min<size_t> (255, data.size() - at);
        b.push_back ((juce::uint8)length);
        b.insert (b.end(), data.begin() + (long)at, data.begin() + (long)(at + length));
    }
    b.push_back (0);
    b.push_back (';');
    return b;
}
} // namespace

// A GIF's picture shows on its logical screen: placed where it says, cut off where it goes
// beyond, so a picture claiming millions of pixels on a small screen costs the screen's
// pixels (a 983-byte file once took seconds and hundreds of MB), and a huge screen costs the
// size the logo is shown at.
TEST (LogoFile, GifPicturesAreCutToTheirScreen)
{
    const auto red = juce::Colour (0xffff0000), green = juce::Colour (0xff00ff00), blue = juce::Colour (0xff0000ff),
               white = juce::Colour (0xffffffff), none = juce::Colour (0x00000000);
    const juce::Colour palette[] = { red, green, blue, white };
    struct Probe
    {
        int x, y;
        juce::Colour colour;
    };
    struct Case
    {
        const char* name;
        Bytes bytes;
        int width, height;
        std::vector<Probe> probes;
    };
    const auto found = kvo::found::gifPictureBeyondScreen();
    const Case cases[] = {
        { "found: 18254 x 2573 on 24 x 16",
          Bytes (found.begin(), found.end()),
          24,
          16,
          { { 0, 0, juce::Colour (0xffe04040) }, { 23, 0, juce::Colour (0xffe04040) } } },
        { "inside, at an offset",
          gif (8, 6, 2, 2, 4, 3, false, [] (int, int) { return 1; }),
          8,
          6,
          { { 2, 2, green }, { 5, 4, green }, { 1, 1, none }, { 6, 2, none }, { 2, 5, none } } },
        { "beyond the right and bottom edges",
          gif (6, 4, 2, 1, 8, 8, false, [] (int x, int y) { return (x + y) % 4; }),
          6,
          4,
          { { 2, 1, red }, { 5, 3, palette[(3 + 2) % 4] }, { 3, 1, green }, { 0, 0, none }, { 1, 3, none } } },
        { "interlaced, beyond the bottom",
          gif (5, 5, 0, 0, 5, 10, true, [] (int, int y) { return y % 4; }),
          5,
          5,
          { { 0, 0, red }, { 4, 1, green }, { 0, 2, blue }, { 2, 3, white }, { 1, 4, red } } },
        { "wholly outside",
          gif (4, 4, 10, 10, 2, 2, false, [] (int, int) { return 3; }),
          4,
          4,
          { { 0, 0, none }, { 3, 3, none } } },
        // Shrunk as the logo is shown while it is decoded: a huge screen costs the size shown.
        { "2 x 2 on a screen of 8000 x 6000",
          gif (8000, 6000, 0, 0, 2, 2, false, [] (int, int) { return 3; }),
          1024,
          768,
          { { 0, 0, juce::Colour (0x10ffffff) }, { 1, 0, none }, { 1023, 767, none } } },
        { "2048 x 2, shrunk by half",
          gif (2048, 2, 0, 0, 2048, 2, false, [] (int x, int) { return x < 1024 ? 0 : 2; }),
          1024,
          1,
          { { 0, 0, red }, { 511, 0, red }, { 512, 0, blue }, { 1023, 0, blue } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto img = decode (c.bytes);
        ASSERT_TRUE (img.isValid());
        EXPECT_EQ (img.getWidth(), c.width);
        EXPECT_EQ (img.getHeight(), c.height);
        for (const auto& p : c.probes)
            EXPECT_EQ (img.getPixelAt (p.x, p.y).getARGB(), p.colour.getARGB()) << p.x << ", " << p.y;
    }
}

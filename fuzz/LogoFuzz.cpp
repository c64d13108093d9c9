// libFuzzer target for the logo decoder: any bytes decode to an image or to nothing,
// without a crash, a hang or undefined behaviour inside our code or the codecs, and a GIF
// to no more than its screen.
#include "foundation/LogoFile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto img = theme::decodeLogo (data, size);
    // A GIF shows on its logical screen: a picture that claims more is cut to it.
    if (img.isValid() && size >= 10 && std::memcmp (data, "GIF8", 4) == 0 &&
        (img.getWidth() > (data[6] | data[7] << 8) || img.getHeight() > (data[8] | data[9] << 8)))
        abort();
    if (img.isValid())
    {
        // Every pixel was written: reading them all lets the sanitizers see the rows.
        const juce::Image::BitmapData bits (img, juce::Image::BitmapData::readOnly);
        uint32_t sum = 0;
        for (int y = 0; y < bits.height; ++y)
            for (int x = 0; x < bits.width * bits.pixelStride; ++x)
                sum += bits.getLinePointer (y)[x];
        volatile uint32_t keep = sum;
        (void)keep;
    }
    return 0;
}

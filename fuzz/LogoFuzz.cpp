// libFuzzer target for the logo decoder: any bytes decode to an image or to nothing,
// without a crash, a hang or undefined behaviour inside our code or the codecs.
#include "foundation/LogoFile.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto img = theme::decodeLogo (data, size);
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

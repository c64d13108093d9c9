#pragma once

// Inputs that fuzzing found, made byte by byte so that no binary file is committed. The seed
// generator (fuzz/FuzzSeeds.cpp) writes each into its target's seeds, so that every run of
// the fuzz step tries them again, and the tests read them.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kvo::found
{
/** A controller profile whose device name holds a surrogate encoded in UTF-8 (ED AD 82): it
    read as one name and was written as another. */
inline std::vector<uint8_t> profileWithEncodedSurrogate()
{
    const std::string text = "{\"device\":\"" + std::string (10, 'C') + "J" + std::string (35, 'C') + "'CC" + "\xED\xAD\x82" +
                             "\xE8\xAD\xAD" + "$" + std::string (39, 'C') + "d+,-3{tl\"}]}";
    return { text.begin(), text.end() };
}

/** A 983-byte GIF whose logical screen is 24 x 16 pixels but whose picture claims 18,254 x
    2,573: a decoder that sizes its buffers by the picture spends seconds and hundreds of MB
    on it. The picture's codes spell ever longer runs, as long as the file lasts. */
inline std::vector<uint8_t> gifPictureBeyondScreen()
{
    std::vector<uint8_t> gif = { 'G', 'I', 'F', '8', '9', 'a', 24, 0, 16, 0, 0x81, 0, 0 };
    for (int c : { 0x10, 0x20, 0x30, 0xE0, 0x40, 0x40, 0x20, 0xC0, 0x60, 0xFF, 0xFF, 0xFF }) // four colours
        gif.push_back ((uint8_t)c);
    const int width = 18254, height = 2573;
    for (int b : { 0x2C, 0, 0, 0, 0, width & 255, width >> 8, height & 255, height >> 8, 0 }) // at 0, 0; no palette
        gif.push_back ((uint8_t)b);
    gif.push_back (2); // minimum code size: clear 4, end 5, new codes from 6

    // LZW codes, lowest bit first: a clear, colour 1, then each time the code about to be
    // made (the last run plus its first pixel: runs of 2, 3, 4, ... pixels), then the end.
    constexpr size_t dataBytes = 941;
    std::vector<uint8_t> data;
    uint32_t pending = 0;
    int pendingBits = 0;
    auto put = [&] (int code, int size)
    {
        pending |= (uint32_t)code << pendingBits;
        for (pendingBits += size; pendingBits >= 8; pendingBits -= 8, pending >>= 8)
            data.push_back ((uint8_t)pending);
    };
    put (4, 3);
    put (1, 3);
    int next = 6, size = 3;
    while ((data.size() * 8 + (size_t)pendingBits + 2 * (size_t)size) / 8 < dataBytes && next < 4096)
    {
        put (next, size);
        if (++next == (1 << size) && size < 12)
            ++size;
    }
    put (5, size);
    if (pendingBits > 0)
        put (0, 8 - pendingBits);
    data.resize (dataBytes, 0);

    for (size_t at = 0; at < data.size(); at += 255)
    {
        const auto length = std::min<size_t> (255, data.size() - at);
        gif.push_back ((uint8_t)length);
        gif.insert (gif.end(), data.begin() + (long)at, data.begin() + (long)(at + length));
    }
    gif.push_back (0);
    gif.push_back (';');
    return gif;
}
/** One found input of a target: the target's name, a file name, the bytes. */
struct Input
{
    std::string target, name, bytes;
};

/** The inputs found before these: texts the readers of library.json and XML once failed on. */
inline std::vector<Input> earlierInputs()
{
    static const char leadByte[] = "[\xFB\".4444444444444444444444444444,\x01\x00z0"; // holds a zero byte
    return {
        { "libraryjson", "found-exponent-digits", "[2e4333333333333333333]" },
        { "libraryjson", "found-exponent-zeros", "[{\"bpm\":1.5E+0000012345678901}]" },
        { "libraryjson", "found-minus-before-bracket", "{\"rgb\":-[1333333333333333693]}" },
        { "libraryjson", "found-lead-byte-before-quote", std::string (leadByte, sizeof (leadByte) - 1) },
        { "libraryjson", "found-exponent-in-text",
          "[{\"path\":\"/mc.pm/a\",\"bpm\":1.0,\"first\":0.25,\"y\":false,\"cues\":[1.562428,\"\",\"\","
          "\"88888888E8888776575664.888888888888888\",\"End\"]}]" },
        { "safexml", "found-processing-instruction", "<n><?>LA?>LA" },
        { "safexml", "found-declaration-in-element", "<n><n<n\x1f<?xml version=\"0\"?>[x<n>" },
        { "safexml", "found-reference-at-end", "<a>x&#x26" },
        { "safexml", "found-lead-byte-at-end", "<n><n><n>\xFAn>" },
    };
}
} // namespace kvo::found

#pragma once

/*  Repainting only what changed. A timer that used to repaint a control on every tick
    instead folds the values the control is drawn from into a PaintKey and asks for a
    repaint only when the key differs from the one of its last request: an idle window
    then draws nothing at all. Message thread. */

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kvo
{
/** A 64-bit fingerprint (FNV-1a) of the values a picture is drawn from. */
class PaintKey
{
public:
    /** Folds in a plain value (number, flag, pointer, enum). */
    template <typename T>
    PaintKey& operator<< (const T& value)
    {
        static_assert (std::is_trivially_copyable_v<T>, "only plain values");
        unsigned char bytes[sizeof (T)];
        std::memcpy (bytes, &value, sizeof (T));
        for (auto b : bytes)
            hash = (hash ^ b) * 0x100000001b3ull;
        return *this;
    }

    /** Folds in a text. */
    PaintKey& operator<< (const juce::String& text)
    {
        *this << text.hashCode64();
        return *this;
    }

    uint64_t value() const { return hash; }

private:
    uint64_t hash = 0xcbf29ce484222325ull;
};

/** Remembers the key of the last repaint asked for. */
class RepaintGate
{
public:
    /** True (and the key kept) when key differs from the last one, or none was kept. */
    bool changed (const PaintKey& key)
    {
        if (known && key.value() == last)
            return false;
        known = true;
        last = key.value();
        return true;
    }

    /** The next call of changed is true whatever its key (the picture was lost or resized). */
    void forget() { known = false; }

private:
    uint64_t last = 0;
    bool known = false;
};
} // namespace kvo

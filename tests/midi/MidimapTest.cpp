#include "midi/MidiController.h"

#include <gtest/gtest.h>

TEST (Midimap, WritesAndReadsLearnedBindings)
{
    const std::vector<midimap::Binding> bindings { { 1, 144, 11 }, { 1010, 176, 64 } };
    EXPECT_EQ (midimap::toString (bindings), "1:144:11,1010:176:64");
    EXPECT_EQ (midimap::parse ("1:144:11,1010:176:64"), bindings);
    EXPECT_TRUE (midimap::parse ("").empty());
    // Items without exactly three fields are dropped; the others are kept in order.
    EXPECT_EQ (midimap::parse ("1:2,3:4:5,6:7:8:9,,10:11:12"),
               (std::vector<midimap::Binding> { { 3, 4, 5 }, { 10, 11, 12 } }));
}

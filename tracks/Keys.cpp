/*
 * Maps key indices to note names and Camelot codes and scores how two keys mix; camelotCodes is
 * the one table behind both the shown code and the wheel number that harmonicMatch compares.
 */
#include "tracks/Keys.h"

#include <array>
#include <cstdlib>
#include <string>

namespace kvo
{
namespace
{
constexpr const char* noteNames[12] = { "C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };

constexpr const char* camelotCodes[24] = { "8B", "3B",  "10B", "5B", "12B", "7B", "2B",  "9B", "4B", "11B", "6B", "1B",
                                           "5A", "12A", "7A",  "2A", "9A",  "4A", "11A", "6A", "1A", "8A",  "3A", "10A" };

// Wheel number from the code's leading digits, e.g. key 1 ("3B") gives 3; 0 outside 0..23.
int camelotNumber (int key)
{
    if (key < 0 || key > 23)
        return 0;
    return std::atoi (camelotCodes[key]);
}
} // namespace

const char* keyName (int key)
{
    if (key < 0 || key > 23)
        return "--";
    // Each name is built on its first call; an empty entry means not yet built.
    static std::array<std::string, 24> names;
    auto& name = names[(size_t)key];
    if (name.empty())
        name = std::string (noteNames[key % 12]) + (key >= 12 ? "m" : "");
    return name.c_str();
}

const char* camelot (int key)
{
    if (key < 0 || key > 23)
        return "--";
    return camelotCodes[key];
}

int harmonicMatch (int reference, int candidate)
{
    // An index past 23 is no key either: its Camelot number would otherwise read as 0
    // and could pass for a neighbour of "1A"/"1B".
    if (candidate < 0 || candidate > 23)
        return 0;
    if (reference == candidate)
        return 2;
    const int a = camelotNumber (reference);
    const int b = camelotNumber (candidate);
    // Major against minor matches only on the same number, e.g. 0 ("8B") and 21 ("8A").
    if ((reference >= 12) != (candidate >= 12))
        return a == b ? 1 : 0;
    const int diff = std::abs (a - b);
    // 11 closes the wheel, so 12 and 1 are neighbours.
    return diff == 1 || diff == 11 ? 1 : 0;
}
} // namespace kvo

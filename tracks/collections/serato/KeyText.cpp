/*
 * Turns a key text into a key index. Trailing spaces and 0 bytes and leading spaces are trimmed
 * first. A leading digit sends the text to camelotKey, which reads a position and a letter and
 * looks it up in the two tables. Otherwise the first letter gives a pitch class, an ASCII or UTF-8
 * sharp or flat shifts it, and what follows that accidental decides major or minor.
 */
#include "tracks/collections/serato/KeyText.h"

#include <cctype>

namespace kvo::serato
{
namespace
{
// Camelot position n (1..12) to the key index of nB (major) and nA (minor).
constexpr int camelotMajor[12] = { 11, 6, 1, 8, 3, 10, 5, 0, 7, 2, 9, 4 };
constexpr int camelotMinor[12] = { 20, 15, 22, 17, 12, 19, 14, 21, 16, 23, 18, 13 };

int camelotKey (const std::string& s)
{
    // Same reading as sscanf "%d%c": the digits, then exactly the next character.
    size_t i = 0;
    long n = 0;
    while (i < s.size() && std::isdigit ((unsigned char)s[i]))
    {
        // Capping keeps n below 10000 however many digits follow; any such value is then rejected
        // as above 12, so "123A" gives -1.
        if (n < 1000)
            n = n * 10 + (s[i] - '0');
        ++i;
    }
    // A letter must follow the digits: "8" alone gives -1, while "8A" reads camelotMinor[7] and
    // "8b" reads camelotMajor[7].
    if (i >= s.size() || n < 1 || n > 12)
        return -1;
    const auto c = std::toupper ((unsigned char)s[i]);
    if (c == 'A')
        return camelotMinor[n - 1];
    if (c == 'B')
        return camelotMajor[n - 1];
    return -1;
}
} // namespace

int keyIndexFromString (std::string text)
{
    // Trailing 0 bytes are trimmed as well as spaces, so a zero-padded text reads like the bare
    // key.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    const auto first = text.find_first_not_of (' ');
    if (first == std::string::npos)
        return -1;
    text.erase (0, first);

    if (std::isdigit ((unsigned char)text[0]))
        return camelotKey (text);

    int pitch = 0;
    switch (std::toupper ((unsigned char)text[0]))
    {
    case 'C':
        pitch = 0;
        break;
    case 'D':
        pitch = 2;
        break;
    case 'E':
        pitch = 4;
        break;
    case 'F':
        pitch = 5;
        break;
    case 'G':
        pitch = 7;
        break;
    case 'A':
        pitch = 9;
        break;
    case 'B':
        pitch = 11;
        break;
    default:
        return -1;
    }

    // The number of bytes taken by the note and its accidental; the mode text starts after them.
    size_t mode = 1;
    if (text.size() > 1)
    {
        const auto next = (unsigned char)text[1];
        if (next == '#')
        {
            pitch += 1;
            mode = 2;
        }
        else if (next == 'b')
        {
            pitch -= 1;
            mode = 2;
        }
        else if (next == 0xE2 && text.size() >= 4 && (unsigned char)text[2] == 0x99)
        {
            // U+266F (sharp, E2 99 AF) and U+266D (flat, E2 99 AD): the flat must lower the note.
            const auto last = (unsigned char)text[3];
            if (last == 0xAF)
            {
                pitch += 1;
                mode = 4;
            }
            else if (last == 0xAD)
            {
                pitch -= 1;
                mode = 4;
            }
        }
    }
    // Wraps the accidental's shift into 0..11: "Cb" gives -1, which becomes 11, and "B#" gives 12,
    // which becomes 0.
    pitch = (pitch + 12) % 12;

    const auto rest = text.substr (std::min (mode, text.size()));
    bool minor = false;
    if (!rest.empty())
    {
        // "m" and "min" mean minor but "maj" stays major, so "Ebmaj" gives 3 and "F#m" gives 6 +
        // 12 = 18.
        if (rest[0] == 'm')
            minor = rest.compare (0, 3, "maj") != 0;
        else if (rest[0] == '-')
            minor = true;
    }
    return minor ? pitch + 12 : pitch;
}
} // namespace kvo::serato

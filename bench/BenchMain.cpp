#include "bench/Bench.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>

// JUCE's own loop takes one message or window event at a time with this, asleep while there
// is none (its Linux message loop; not in the framework's public headers).
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

// Last: Xlib defines macros (KeyPress, None) that JUCE's headers use as names.
#include "tests/support/WindowManagerAtoms.h"

namespace kvo::bench
{
struct Entry
{
    juce::String description;
    std::function<void()> run;
};

static std::map<juce::String, Entry>& registry()
{
    static std::map<juce::String, Entry> r;
    return r;
}

Registration::Registration (const char* name, const char* description, std::function<void()> run)
{
    registry()[name] = { description, std::move (run) };
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

void runMessageLoopUntil (const std::function<bool()>& done)
{
    while (! done())
        juce::dispatchNextMessageOnSystemQueue (false);
}

void runMessageLoop (int ms)
{
    // The timer's message also wakes the loop when nothing else comes.
    auto over = std::make_shared<bool> (false);
    juce::Timer::callAfterDelay (ms, [over] { *over = true; });
    runMessageLoopUntil ([over] { return *over; });
}

double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec * 1.0e-6;
}

static juce::StringArray& argumentList()
{
    static juce::StringArray list;
    return list;
}

const juce::StringArray& arguments() { return argumentList(); }

Figure memoryMb (const char* field)
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines (status))
        if (line.startsWith (juce::String (field) + ":"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() / 1024.0; // kB
    return std::nullopt;
}

void resetPeakMemory()
{
    // Writing 5 to clear_refs resets the peak resident size (Linux 4.0 and later).
    std::ofstream ("/proc/self/clear_refs") << "5";
}

static Display*& atomsDisplay()
{
    static Display* display = nullptr;
    return display;
}

bool hasDisplay() { return atomsDisplay() != nullptr; }

juce::File scratchFolder()
{
    static juce::TemporaryFile folder ("karvelo-bench");
    static bool made = folder.getFile().createDirectory().wasOk();
    juce::ignoreUnused (made);
    return folder.getFile();
}
} // namespace kvo::bench

int main (int argc, char** argv)
{
    using namespace kvo::bench;
    juce::StringArray chosen;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (juce::CharPointer_UTF8 (argv[i]));
        // After a subcommand, anything that is not one is an argument for it ("load FILE").
        if (! chosen.isEmpty() && registry().count (arg) == 0 && ! arg.startsWith ("-") && arg != "list")
            argumentList().add (juce::File::getCurrentWorkingDirectory().getChildFile (arg).getFullPathName());
        else
            chosen.add (arg);
    }

    if (chosen.contains ("--help") || chosen.contains ("-h") || chosen.contains ("list"))
    {
        std::printf ("usage: karvelo-bench [subcommand...]   (none: all)\n");
        for (auto& [name, entry] : registry())
            std::printf ("  %-20s %s\n", name.toRawUTF8(), entry.description.toRawUTF8());
        return 0;
    }
    for (auto& name : chosen)
        if (registry().count (name) == 0)
        {
            std::fprintf (stderr, "unknown subcommand: %s\n", name.toRawUTF8());
            return 2;
        }

    // Like the tests, the benchmarks never touch the DJ's real settings or data.
    char pattern[] = "/tmp/karvelo-bench-home-XXXXXX";
    const char* home = mkdtemp (pattern);
    if (home == nullptr)
        return 2;
    setenv ("HOME", home, 1);
    unsetenv ("XDG_CONFIG_HOME");

    // Before any subcommand can make a component (the library's search field does): JUCE
    // reads the atoms when its desktop starts, and one it found missing stays missing for
    // the whole process (a bare X server then ends the program at the first window). The
    // connection stays open to the end: a server that loses its last client forgets them.
    atomsDisplay() = kvo::test::internWindowManagerAtoms();
    {
        juce::ScopedJuceInitialiser_GUI juce;
        for (auto& [name, entry] : registry())
            if (chosen.isEmpty() || chosen.contains (name))
                entry.run();
    }
    if (atomsDisplay() != nullptr)
        XCloseDisplay (atomsDisplay());
    scratchFolder().deleteRecursively();
    juce::File (juce::CharPointer_UTF8 (home)).deleteRecursively();
    // A figure that measured nothing is no pass: the run fails and names them again.
    if (! figuresMissing().isEmpty())
    {
        std::fprintf (stderr, "karvelo-bench: nothing measured for %s\n", figuresMissing().joinIntoString (", ").toRawUTF8());
        return 1;
    }
    return 0;
}

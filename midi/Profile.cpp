#include "midi/Profile.h"

#include "foundation/Json.h"
#include "foundation/Numbers.h"
#include "platform/Paths.h"

#include <climits>
#include <cmath>
#include <optional>

namespace ctl
{
namespace
{
// A number only when it is finite and fits an int: anything else counts as missing (a
// NaN "res" would otherwise reach lround). Text goes through the project's bounded
// reader, never the framework's conversions.
std::optional<double> number (const juce::var& v)
{
    return kvo::num::fromVar (v, (double) INT_MIN, (double) INT_MAX);
}

int intOr (const juce::var& object, const char* key, int missing)
{
    const auto* o = object.getDynamicObject();
    if (o == nullptr || ! o->hasProperty (key))
        return missing;
    const auto d = number (o->getProperty (key));
    return d ? static_cast<int> (*d) : missing;
}

Jog readJog (const juce::var& entry)
{
    Jog jog;
    jog.touchSt = intOr (entry, "touchSt", -1);
    jog.touchN = intOr (entry, "touchN", 0);
    jog.turnSt = intOr (entry, "turnSt", -1);
    jog.turnN = intOr (entry, "turnN", 0);
    jog.enc = intOr (entry, "enc", 0);
    const auto* o = entry.getDynamicObject();
    const auto res = o != nullptr && o->hasProperty ("res") ? number (o->getProperty ("res")) : std::nullopt;
    jog.res = res && *res >= minResolution ? *res : 720.0;
    return jog;
}

bool used (const Jog& j) { return j.touchSt >= 0 || j.turnSt >= 0; }
} // namespace

bool fromVar (const juce::var& value, Profile& p)
{
    if (value.getDynamicObject() == nullptr)
        return false;
    p.device = value.getProperty ("device", {}).toString();
    p.match = value.getProperty ("match", {}).toString();
    if (p.match.isEmpty())
        p.match = p.device;
    // A var converts to bool the way the framework does: numbers by value, strings by "true"/number.
    p.hires = static_cast<bool> (value.getProperty ("hires", false));

    p.bindings.clear();
    if (const auto* list = value.getProperty ("bindings", {}).getArray())
        for (const auto& b : *list)
            p.bindings.push_back ({ intOr (b, "fn", 0), intOr (b, "st", 0), intOr (b, "n", 0), intOr (b, "enc", 0) });

    if (const auto* list = value.getProperty ("jogs", {}).getArray())
        for (const auto& entry : *list)
        {
            // An entry that is not an object counts as deck 0 with every key absent.
            const int deck = intOr (entry, "deck", 0);
            if (deck == 0 || deck == 1)
                p.jogs[(size_t) deck] = readJog (entry);
        }
    return p.device.isNotEmpty();
}

bool fromJson (const juce::String& text, Profile& profile)
{
    juce::var parsed;
    return kvo::json::parse (text, parsed) && fromVar (parsed, profile);
}

juce::var toVar (const Profile& p)
{
    auto* root = new juce::DynamicObject();
    root->setProperty ("device", p.device);
    root->setProperty ("match", p.match);
    root->setProperty ("hires", p.hires);
    juce::Array<juce::var> bindings;
    for (const auto& b : p.bindings)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("fn", b.fn);
        o->setProperty ("st", b.st);
        o->setProperty ("n", b.n);
        o->setProperty ("enc", b.enc);
        bindings.add (juce::var (o));
    }
    root->setProperty ("bindings", bindings);
    juce::Array<juce::var> jogs;
    for (int i = 0; i < 2; ++i)
    {
        const auto& j = p.jogs[(size_t) i];
        if (! used (j))
            continue;
        auto* o = new juce::DynamicObject();
        o->setProperty ("deck", i);
        o->setProperty ("touchSt", j.touchSt);
        o->setProperty ("touchN", j.touchN);
        o->setProperty ("turnSt", j.turnSt);
        o->setProperty ("turnN", j.turnN);
        o->setProperty ("enc", j.enc);
        o->setProperty ("res", j.res); // a double, so the file says 720.0
        jogs.add (juce::var (o));
    }
    root->setProperty ("jogs", jogs);
    return juce::var (root);
}

juce::String toJson (const Profile& profile) { return kvo::json::toString (toVar (profile), kvo::json::Layout::indented); }

juce::File folder() { return kvo::paths::dataFile ("Profiles"); }

juce::String fileNameFor (const juce::String& device)
{
    juce::String name;
    const auto legal = juce::File::createLegalFileName (device);
    for (auto p = legal.getCharPointer(); ! p.isEmpty();)
        if (const auto c = p.getAndAdvance(); c >= 0x20 && c != 0x7f)
            name += c;
    // A leading dot would hide the file (and "." or ".." would name a folder).
    while (name.startsWithChar ('.'))
        name = name.substring (1);
    if (name.trim().isEmpty())
        name = "controller";
    return name + ".json";
}

bool matches (const Profile& profile, const juce::String& port)
{
    return profile.match.isNotEmpty() && port.containsIgnoreCase (profile.match);
}
} // namespace ctl

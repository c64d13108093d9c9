#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

/** The user-interface texts in Spanish (default and fallback), English and French.

    Code names a text by its key and asks tr() for it in the language of the
    preferences. Placeholders "%s" (a name) and "%n" (a number) are replaced by the
    caller after the lookup. Parts that keep translated texts in child components
    compare lang::versionRef() with the value they last applied. Message thread. */
namespace lang
{
/** One row of the table: UTF-8 texts owned by the program. */
struct Entry
{
    const char* es; ///< Spanish
    const char* en; ///< English
    const char* fr; ///< French
};

/** The host name of the controller-profile service, as the "profileDl" text names it. */
inline constexpr const char* profileHost = "profiles.bvblomvard.com";

/** The 220 rows in their source order. */
const std::vector<std::pair<const char*, Entry>>& rows();

/** The table keyed by text key (plain byte order), built on first use. */
const std::map<std::string, Entry>& table();

/** The counter that changes with the language; starts at 1 and only grows. */
int& versionRef();
} // namespace lang

/** The text of a key in the current language; a key the table lacks comes back as is. */
juce::String tr (const char* key);

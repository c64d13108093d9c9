#pragma once

#include "platform/JobThread.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** Writing the DJ's files without ever leaving a half-written one, and keeping a
    damaged file aside before anything replaces it. Every file of ours goes through
    here (the session history CSV's rows are appended, the one exception to whole files).

    Reading any file whole, ours or another program's, goes through here too: it is
    opened without blocking and read only when it is a regular file, so a named pipe, a
    device or a folder in its place never hangs or crashes the reader. */
namespace kvo::safefile
{
/** What a read gave. */
enum class ReadStatus
{
    ok,
    missing,    ///< nothing there, or it could not be opened
    notRegular, ///< a folder, a named pipe, a device or a socket
    tooLarge,   ///< larger than the caller's limit; nothing was kept
    failed,     ///< a read error part way
    stopped     ///< the caller's stop request was seen between two steps
};

/** True when the path names a regular file (symbolic links followed). Never blocks. */
bool isRegularFile (const juce::File& f);

/** Reads the whole of a regular file of at most maxBytes into out, in bounded steps,
    asking shouldStop (when given) between steps. out is cleared unless the result is ok. */
ReadStatus readBytes (const juce::File& source, size_t maxBytes, juce::MemoryBlock& out,
                      const std::function<bool()>& shouldStop = {});

/** The same, decoded as UTF-8 text (a leading byte-order mark is skipped). */
ReadStatus readText (const juce::File& source, size_t maxBytes, juce::String& out,
                     const std::function<bool()>& shouldStop = {});

/** Opens a regular file for streaming without blocking; nullptr for anything else. */
std::unique_ptr<juce::InputStream> openRegular (const juce::File& source);

/** Writes the whole text (UTF-8, no byte-order mark) to a temporary file beside the
    target and renames it over the target. The parent folder is created first. The file
    and then its folder reach the disk before the write counts as done.
    Returns false, leaving any previous file untouched, when anything fails. */
bool writeText (const juce::File& target, const juce::String& text);

/** The same for raw bytes. */
bool writeBytes (const juce::File& target, const void* data, size_t size);

/** Renames a file that exists but could not be parsed to "<name>.bad" (replacing an
    older .bad), so the next write does not destroy what may still be recovered.
    Returns the new location, or an empty File when the file did not exist or could not
    be moved. */
juce::File keepAside (const juce::File& damaged);

/** Removes the hidden temporaries that interrupted writes left in folder ("." + name +
    "_temp" + hex, from writeText or JUCE's own writers); with targetName, only those of
    that file. Run at start, before anything of ours writes there. Returns how many went. */
int removeStaleTemporaries (const juce::File& folder, const juce::String& targetName = {});

/** What the DJ must learn about a file of theirs. */
struct Notice
{
    enum class Kind
    {
        saveFailed, ///< a save of file failed; what it holds stays in memory
        keptAside   ///< file could not be read and was moved to copy
    };
    Kind kind = Kind::saveFailed;
    juce::File file;
    juce::File copy;
};

/** writeText for the DJ's own data: a failure becomes a notice once, until a save of the
    same file succeeds again. Any thread. */
bool save (const juce::File& target, const juce::String& text);

/** save for a file whose last read found it damaged (damaged true): the damaged file goes
    aside first, and nothing is written while it cannot (told as a failed save). damaged is
    cleared once the file is out of the way. */
bool save (const juce::File& target, const juce::String& text, bool& damaged);

/** Records the outcome of a save made some other way (see save). Returns ok. */
bool saveOutcome (const juce::File& target, bool ok);

/** save without waiting for the disk: the text, built by the caller, is written by the save
    writer (a thread of its own) and the call returns at once. Files are written in the
    order their saves were queued; a newer text for a file whose write has not started
    replaces the older one, which is never written. The outcome is told as save tells it
    (takeNotices, lastSaveFailed). Until the text is on the disk, readBytes and readText
    of the file return it. Any thread. */
void saveLater (const juce::File& target, const juce::String& text);

/** saveLater for a file whose last read found it damaged (damaged true): the writer puts
    the damaged file aside before writing, and writes nothing while it cannot (told as a
    failed save); the writer keeps that duty for the next saves of the file until it is
    done, so damaged is cleared at once. */
void saveLater (const juce::File& target, const juce::String& text, bool& damaged);

/** saveLater ahead of every save whose write has not started yet (a write already under
    way ends first): for the file the next start restores, at quit. */
void saveFirst (const juce::File& target, const juce::String& text);

/** Runs job on the save writer, in order with the saves: the disk work of a file that is
    not one whole text known now (rows appended, a text made on the writer, a file that is
    placed only when it differs, a removal that must come after the saves queued before it).
    The job does its own writing and tells its own outcome. target may be none (a file
    whose name the job finds). Any thread. */
void writeLater (const juce::File& target, std::function<void()> job);

/** Runs job on the save writer's append lane, a thread of its own: the work of a file
    that is only ever appended to and never synced (the session history's rows), which
    must not wait behind the syncs of whole files. Jobs run in the order given;
    waitForSaves waits for them too. Any thread. */
void appendLater (std::function<void()> job);

/** True while a text given to saveLater for target is not on the disk yet, or a job given
    to writeLater for target has not run. */
bool savePending (const juce::File& target);

/** Appends the text (UTF-8, no byte-order mark) at the end of target, created when
    missing: the rows of the session history, the one file of ours written in place. The
    parent folder must exist. False when it cannot be opened or written. */
bool appendText (const juce::File& target, const juce::String& text);

/** For tests: called with each file of ours about to be written (whole or appended to),
    on the thread that writes it, before anything reaches the disk. A hook that waits is a
    slow or stuck disk. An empty function removes it. */
void setDiskHook (std::function<void (const juce::File&)> hook);

/** True when the last save of target that ended failed (told already). */
bool lastSaveFailed (const juce::File& target);

/** Waits at most timeoutMs in all until every save and append queued so far is written
    (quit); true when they all were. Past the time the writes go on; one the process end
    cuts short leaves the previous file whole (the rename never happened). */
bool waitForSaves (int timeoutMs);

/** The thread that writes the queued saves (tests hold it with a job of their own). */
JobThread& saveWriter();

/** Takes the notices gathered since the last call (failed saves, files kept aside), in
    the order they came. Any thread. */
std::vector<Notice> takeNotices();
} // namespace kvo::safefile

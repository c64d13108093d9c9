// The library's bulk analysis: queueing on the track loader's analysis pool, the
// completion of each track, and the analyse button. The end of a run is seen by the
// panel's timer (Library.cpp), when the pool holds no job any more.
//
// Runs are numbered. A stopped run's track that was already decoding still finishes and
// stores its result, but it counts only in the run it was queued for: a newer run started
// meanwhile keeps counters of its own.

#include "library/Library.h"

#include "foundation/Texts.h"

namespace
{
// Tag texts come from the file: bytes that are no valid UTF-8 give no text rather than a
// read past their end.
juce::String fileText (const std::string& bytes)
{
    if (! juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()))
        return {};
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}
} // namespace

const Library::AnalysisFailure* Library::analysisFailure (const juce::String& path) const
{
    const auto failure = analysisFailures.find (path);
    const auto item = itemIndex.find (path);
    if (failure == analysisFailures.end() || item == itemIndex.end())
        return nullptr;
    // A file of another size is another file: what failed before says nothing about it.
    return items[(size_t) item->second].size == failure->second.size ? &failure->second : nullptr;
}

juce::String Library::getCellTooltip (int row, int)
{
    if (row < 0 || row >= (int) shown.size())
        return {};
    const auto* failure = analysisFailure (items[(size_t) shown[(size_t) row]].path);
    if (failure == nullptr)
        return {};
    const auto reason = failure->error.startsWithChar ('@') ? tr (failure->error.substring (1).toRawUTF8()) : failure->error;
    return reason.isEmpty() ? tr ("analysisFailed") : tr ("analysisFailed") + ": " + reason;
}

void Library::updateAnalyseButton()
{
    // The trailing spaces keep the label clear of the menu arrow drawn at the right.
    const auto text = (analysing ? tr ("stopAnalyse") : tr ("analyse")) + "     ";
    if (analyseButton.getButtonText() != text)
    {
        analyseButton.setButtonText (text);
        analyseButton.repaint();
    }
    analyseButton.setToggleState (analysing, juce::dontSendNotification);
}

void Library::startAnalysis (const juce::StringArray& paths, bool force)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // A request during a run joins it; otherwise it starts the next run.
    const int run = analysing ? analysisRun : analysisRun + 1;
    int queued = 0;
    for (auto& path : paths)
    {
        TrackCache::Entry e;
        if (! force && cache.get (path, e) && e.bpm > 0.0 && e.key >= 0 && e.len > 0.0)
            continue;
        if (! force && analysisFailure (path) != nullptr)
            continue; // it failed as it is now: only a changed file or the DJ's own request retries
        juce::WeakReference<Library> self (this);
        loader.analyseInBackground (juce::File (path),
                                    [self, path, run] (std::shared_ptr<kvo::Track> t, juce::String error) {
                                        if (auto* lib = self.get())
                                            lib->analysisFinished (path, run, std::move (t), error);
                                    });
        ++queued;
    }
    if (queued == 0)
        return;
    if (! analysing)
    {
        analysisRun = run;
        analysedCount = 0;
        analysisTotal = 0;
    }
    analysisTotal += queued;
    analysing = true;
    updateAnalyseButton();
    repaint();
}

void Library::analysisFinished (const juce::String& path, int run, std::shared_ptr<kvo::Track> t,
                                const juce::String& error)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (run == analysisRun)
        ++analysedCount;
    if (t == nullptr)
    {
        // A failed decode counts as done and leaves the cache alone; the row is marked with
        // the reason, and the file is not queued again until it changes.
        if (const auto it = itemIndex.find (path); it != itemIndex.end())
        {
            analysisFailures[path] = { error, items[(size_t) it->second].size };
            table.repaint();
        }
        return;
    }
    analysisFailures.erase (path);

    TrackCache::Entry entry;
    cache.get (path, entry);
    if (! entry.bpmEdited)
    {
        entry.bpm = t->bpm;
        entry.first = t->firstBeat;
    }
    // What the file says now wins over what an older analysis stored.
    entry.key = t->key;
    entry.len = t->length;
    entry.title = fileText (t->title);
    entry.artist = fileText (t->artist);
    if (! entry.cuesEdited)
    {
        // The file's cues fill the slots they name; the other slots keep what they hold.
        for (auto& cue : t->tags.cues)
        {
            if (cue.index < 0 || cue.index > 7)
                continue;
            const auto slot = (size_t) cue.index;
            entry.cues[slot] = cue.pos;
            entry.rgb[slot] = cue.colour;
            entry.names[slot] = fileText (cue.name);
        }
    }
    cache.set (path, entry);
    updateItem (path);
}

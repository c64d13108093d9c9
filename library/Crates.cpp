// The DJ's crates: crates.json, the operations on the tree and the name dialog.
//
// Every operation keeps ids unique and parents free of loops, but crates.json may have
// been edited by hand: the walks over parents below visit each id once, so a file with a
// repeated id or a loop of parents can neither hang nor crash the library.

#include "library/EmojiStrip.h"
#include "library/Library.h"

#include "foundation/Json.h"
#include "foundation/Texts.h"
#include "platform/SafeFile.h"

#include <algorithm>
#include <map>
#include <set>

namespace
{
// Far beyond any real collection of crates; a larger file is not read into memory.
constexpr juce::int64 maxCratesFileBytes = 256 * 1024 * 1024;

juce::File cratesFile() { return Library::appDir().getChildFile ("crates.json"); }

// A member as text: strings as they are, numbers and booleans written out; anything else
// (arrays, objects, null) gives nothing.
juce::String textOf (const juce::var& v)
{
    if (v.isString() || v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
        return v.toString();
    return {};
}

int findCrate (const std::vector<Library::MyCrateData>& crates, const juce::String& id)
{
    for (size_t i = 0; i < crates.size(); ++i)
        if (crates[i].id == id)
            return (int) i;
    return -1;
}

/** The crate-name box. The window itself takes the keyboard when it opens and each time X
    focuses it again, where typing would be lost: it hands the focus on to the name field. */
class CrateNameWindow : public juce::AlertWindow
{
public:
    explicit CrateNameWindow (const juce::String& title) : juce::AlertWindow (title, {}, juce::MessageBoxIconType::NoIcon, nullptr) {}

    void focusGained (FocusChangeType) override
    {
        if (auto* editor = getTextEditor ("n"))
            editor->grabKeyboardFocus();
    }
};
} // namespace

std::vector<Library::MyCrateData> Library::parseCrates (const juce::String& text, bool& isArray)
{
    juce::var root;
    isArray = kvo::json::parse (text, root) && root.isArray();
    std::vector<MyCrateData> crates;
    if (! isArray)
        return crates;
    for (const auto& element : *root.getArray())
    {
        if (element.getDynamicObject() == nullptr)
            continue;
        MyCrateData c;
        c.id = textOf (element.getProperty ("id", {}));
        if (c.id.isEmpty())
            continue;
        c.name = textOf (element.getProperty ("name", {}));
        c.parent = textOf (element.getProperty ("parent", {}));
        if (const auto* tracks = element.getProperty ("tracks", {}).getArray())
            for (const auto& t : *tracks)
                if (auto path = textOf (t); path.isNotEmpty())
                    c.tracks.push_back (path);
        crates.push_back (std::move (c));
    }
    return crates;
}

juce::String Library::cratesText (const std::vector<MyCrateData>& crates)
{
    juce::Array<juce::var> list;
    for (const auto& c : crates)
    {
        juce::Array<juce::var> tracks;
        for (const auto& t : c.tracks)
            tracks.add (t);
        auto* o = new juce::DynamicObject();
        o->setProperty ("id", c.id);
        o->setProperty ("name", c.name);
        o->setProperty ("parent", c.parent);
        o->setProperty ("tracks", tracks);
        list.add (juce::var (o));
    }
    return kvo::json::toString (list, kvo::json::Layout::spacedLine);
}

bool Library::breakParentLoops (std::vector<MyCrateData>& crates)
{
    // Each crate points at (the first crate of) its parent id, so the chains form a graph
    // in which every crate has at most one way up. One walk per unvisited crate finds each
    // loop once, in time linear in the number of crates even for a hostile file.
    std::map<juce::String, size_t> firstOf; // a repeated id resolves to its first crate
    for (size_t i = 0; i < crates.size(); ++i)
        firstOf.emplace (crates[i].id, i);
    auto up = [&] (size_t i) -> int {
        const auto& p = crates[i].parent;
        if (p.isEmpty())
            return -1;
        const auto it = firstOf.find (p);
        return it == firstOf.end() ? -1 : (int) it->second;
    };
    enum : char { unseen, onWalk, done };
    std::vector<char> state (crates.size(), unseen);
    std::vector<size_t> walk;
    bool changed = false;
    for (size_t start = 0; start < crates.size(); ++start)
    {
        walk.clear();
        int at = (int) start;
        while (at >= 0 && state[(size_t) at] == unseen)
        {
            state[(size_t) at] = onWalk;
            walk.push_back ((size_t) at);
            at = up ((size_t) at);
        }
        if (at >= 0 && state[(size_t) at] == onWalk)
        {
            // A loop: from the crate reached twice to the end of the walk. Its first crate in
            // stored order goes to the top level, like a crate whose parent is gone.
            auto first = (size_t) at;
            for (auto i = std::find (walk.begin(), walk.end(), (size_t) at); i != walk.end(); ++i)
                first = std::min (first, *i);
            crates[first].parent = {};
            changed = true;
        }
        for (auto i : walk)
            state[i] = done;
    }
    return changed;
}

namespace
{
// Crate indexes by parent id, in stored order.
std::map<juce::String, std::vector<size_t>> childrenOf (const std::vector<Library::MyCrateData>& crates)
{
    std::map<juce::String, std::vector<size_t>> children;
    for (size_t i = 0; i < crates.size(); ++i)
        children[crates[i].parent].push_back (i);
    return children;
}
} // namespace

void Library::loadMyCrates()
{
    myCrates.clear();
    cratesDamaged = false;
    const auto file = cratesFile();
    // Only a regular file is read: a pipe or device of that name would block the start.
    // Such a file, like one too large, is no list of crates and goes aside.
    juce::MemoryBlock bytes;
    const auto status = kvo::safefile::readBytes (file, (size_t) maxCratesFileBytes, bytes);
    if ((status == kvo::safefile::ReadStatus::missing && ! file.exists())
        || (status == kvo::safefile::ReadStatus::ok && bytes.isEmpty()))
        return;
    bool isArray = false;
    std::vector<MyCrateData> crates;
    if (status == kvo::safefile::ReadStatus::ok)
        crates = parseCrates (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()),
                              isArray);
    if (! isArray)
    {
        // Not a list of crates: nothing is shown, and the file is kept aside before the
        // first save, so the DJ's crates can still be recovered by hand.
        cratesDamaged = true;
        return;
    }
    breakParentLoops (crates);
    myCrates = std::move (crates);
}

void Library::saveMyCrates()
{
    // A file that cannot be written leaves the crates in memory for the next try.
    kvo::safefile::saveLater (cratesFile(), cratesText (myCrates), cratesDamaged);
}

juce::String Library::addCrate (const juce::String& parentId, const juce::String& name)
{
    MyCrateData c;
    c.id = juce::Uuid().toString();
    c.name = name;
    c.parent = parentId;
    myCrates.push_back (c);
    saveMyCrates();
    rebuildSources();
    for (size_t i = 0; i < sources.size(); ++i)
        if (sources[i].type == 4 && sources[i].key == c.id)
        {
            sidebar.selectRow ((int) i, true, true);
            break;
        }
    return c.id;
}

void Library::newCrate (const juce::String& parentId)
{
    juce::WeakReference<Library> self (this);
    askCrateName ({}, [self, parentId] (const juce::String& name) {
        if (self != nullptr)
            self->addCrate (parentId, name);
    });
}

void Library::askCrateName (const juce::String& initialText, std::function<void (const juce::String&)> onName)
{
    auto* window = new CrateNameWindow (tr ("crateName"));
    window->addTextEditor ("n", initialText);
    auto* strip = new EmojiStrip (window->getTextEditor ("n"));
    strip->setSize (272, 64);
    window->addCustomComponent (strip);
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (tr ("cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<juce::AlertWindow> safeWindow (window);
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create ([safeWindow, strip, onName = std::move (onName)] (int result) {
                                 // The window still exists here (it is deleted after its callbacks)
                                 // unless something else deleted it first.
                                 juce::String name;
                                 if (auto* w = safeWindow.getComponent())
                                 {
                                     name = w->getTextEditorContents ("n").trim();
                                     for (int i = 0; w->getCustomComponent (i) != nullptr; ++i)
                                         if (w->getCustomComponent (i) == strip)
                                         {
                                             w->removeCustomComponent (i);
                                             break;
                                         }
                                 }
                                 delete strip;
                                 if (result == 1 && name.isNotEmpty() && onName)
                                     onName (name);
                             }),
                             true);
    // Typing right away goes into the name (the field selects its text when focused, so a
    // name given to change is replaced by what is typed).
    if (auto* editor = window->getTextEditor ("n"))
        editor->grabKeyboardFocus();
}

void Library::renameCrate (const juce::String& id)
{
    const int at = findCrate (myCrates, id);
    if (at < 0)
        return;
    juce::WeakReference<Library> self (this);
    askCrateName (myCrates[(size_t) at].name, [self, id] (const juce::String& name) {
        if (self != nullptr)
            self->setCrateName (id, name);
    });
}

void Library::setCrateName (const juce::String& id, const juce::String& name)
{
    const int at = findCrate (myCrates, id);
    if (at < 0)
        return;
    myCrates[(size_t) at].name = name;
    saveMyCrates();
    rebuildSources();
}

void Library::duplicateCrate (const juce::String& id)
{
    const int at = findCrate (myCrates, id);
    if (at < 0)
        return;
    auto copy = myCrates[(size_t) at];
    copy.id = juce::Uuid().toString();
    copy.name = copy.name + " 2";
    myCrates.push_back (std::move (copy));
    saveMyCrates();
    rebuildSources();
}

void Library::shiftCrate (const juce::String& id, int direction)
{
    const int at = findCrate (myCrates, id);
    if (at < 0)
        return;
    const auto& parent = myCrates[(size_t) at].parent;
    const int step = direction < 0 ? -1 : 1;
    for (int j = at + step; j >= 0 && j < (int) myCrates.size(); j += step)
        if (myCrates[(size_t) j].parent == parent)
        {
            std::swap (myCrates[(size_t) at], myCrates[(size_t) j]);
            break;
        }
    saveMyCrates();
    rebuildSources();
}

void Library::moveCrate (const juce::String& id, const juce::String& newParentId)
{
    if (newParentId == id)
        return;
    if (newParentId.isNotEmpty())
    {
        // Not into its own subtree: no ancestor of the new parent may be the crate.
        std::map<juce::String, size_t> firstOf;
        for (size_t i = 0; i < myCrates.size(); ++i)
            firstOf.emplace (myCrates[i].id, i);
        std::set<juce::String> seen { newParentId };
        for (auto it = firstOf.find (newParentId); it != firstOf.end();)
        {
            const auto& p = myCrates[it->second].parent;
            if (p == id)
                return;
            if (p.isEmpty() || ! seen.insert (p).second)
                break;
            it = firstOf.find (p);
        }
    }
    const int at = findCrate (myCrates, id);
    if (at < 0)
        return;
    myCrates[(size_t) at].parent = newParentId;
    saveMyCrates();
    rebuildSources();
}

void Library::deleteCrate (const juce::String& id)
{
    juce::WeakReference<Library> self (this);
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                      .withTitle ("ZI KARVELO")
                                      .withMessage (tr ("deleteCrateQ"))
                                      .withButton (tr ("delete"))
                                      .withButton (tr ("cancel")),
                                  [self, id] (int result) {
                                      if (result == 1 && self != nullptr)
                                          self->removeCrate (id);
                                  });
}

void Library::removeCrate (const juce::String& id)
{
    // The crate and everything below it; each id joins once, so a loop of parents ends.
    const auto children = childrenOf (myCrates);
    std::set<juce::String> gone { id };
    for (std::vector<juce::String> next { id }; ! next.empty();)
    {
        const auto parent = next.back();
        next.pop_back();
        if (const auto it = children.find (parent); it != children.end())
            for (auto i : it->second)
                if (gone.insert (myCrates[i].id).second)
                    next.push_back (myCrates[i].id);
    }
    myCrates.erase (std::remove_if (myCrates.begin(), myCrates.end(),
                                    [&gone] (const MyCrateData& c) { return gone.count (c.id) != 0; }),
                    myCrates.end());
    saveMyCrates();
    rebuildSources();
    applyFilter();
}

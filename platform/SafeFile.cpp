#include "platform/SafeFile.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvo::safefile
{
namespace
{
// A descriptor opened without blocking (a FIFO's open would wait for a writer) and kept
// only when it names a regular file.
struct RegularFd
{
    explicit RegularFd (const juce::File& f)
    {
        fd = ::open (f.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
        {
            status = ReadStatus::missing;
            return;
        }
        struct stat st {};
        if (::fstat (fd, &st) != 0 || ! S_ISREG (st.st_mode))
        {
            status = ReadStatus::notRegular;
            ::close (fd);
            fd = -1;
            return;
        }
        size = (uint64_t) st.st_size;
        status = ReadStatus::ok;
    }
    ~RegularFd()
    {
        if (fd >= 0)
            ::close (fd);
    }
    RegularFd (const RegularFd&) = delete;
    RegularFd& operator= (const RegularFd&) = delete;

    int fd = -1;
    uint64_t size = 0;
    ReadStatus status = ReadStatus::missing;
};

// Reads at most want bytes; fewer only at the end of the file or on an error (-1).
ssize_t readSome (int fd, void* into, size_t want)
{
    for (;;)
    {
        const auto n = ::read (fd, into, want);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

class RegularFileInputStream final : public juce::InputStream
{
public:
    explicit RegularFileInputStream (std::unique_ptr<RegularFd> f) : file (std::move (f)) {}

    juce::int64 getTotalLength() override { return (juce::int64) file->size; }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        if (newPosition < 0 || ::lseek (file->fd, (off_t) newPosition, SEEK_SET) < 0)
            return false;
        position = newPosition;
        return true;
    }

    int read (void* dest, int bytes) override
    {
        if (bytes <= 0)
            return 0;
        int got = 0;
        while (got < bytes)
        {
            const auto n = readSome (file->fd, static_cast<char*> (dest) + got, (size_t) (bytes - got));
            if (n <= 0)
                break;
            got += (int) n;
        }
        position += got;
        return got;
    }

private:
    std::unique_ptr<RegularFd> file;
    juce::int64 position = 0;
};

// The notices wait here for the main window, which may not exist yet when a start keeps
// a file aside; saves run on several threads (the cache's writer among them).
struct NoticeBoard
{
    std::mutex lock;
    std::vector<Notice> pending;
    std::set<juce::String> failing; // files whose last save failed, told already
};

// Never destroyed (nor the save queue below): a quit that stops waiting for the writer
// leaves it running while the process ends.
NoticeBoard& board()
{
    static auto* b = new NoticeBoard();
    return *b;
}

// The saves waiting for the writer, by file. A file's entry stays until its latest text is
// on the disk, so that a read in between gets that text.
struct SaveQueue
{
    struct Pending
    {
        juce::String text;
        juce::uint64 version = 0; // counts the texts given
        bool queued = false;      // a write of the file is queued and has not started
    };
    std::mutex lock;
    std::map<juce::String, Pending> pending;
    std::map<juce::String, int> jobs; // writeLater jobs not run yet, by file
    std::set<juce::String> damaged; // files to put aside before the next write
    JobThread writer { "Save writer" };
    JobThread appender { "Append writer" }; // files appended to, never synced
};

SaveQueue& saveQueue()
{
    static auto* q = new SaveQueue();
    return *q;
}

struct DiskHook
{
    std::mutex lock;
    std::function<void (const juce::File&)> hook;
};

DiskHook& diskHook()
{
    static auto* h = new DiskHook();
    return *h;
}

// Tells the test's disk (if any) that target is about to be written.
void beforeDiskWrite (const juce::File& target)
{
    std::function<void (const juce::File&)> hook;
    {
        auto& h = diskHook();
        const std::lock_guard<std::mutex> l (h.lock);
        hook = h.hook;
    }
    if (hook)
        hook (target);
}

// The queued text of a file, when its latest save is not on the disk yet.
bool pendingText (const juce::File& f, juce::String& text)
{
    auto& q = saveQueue();
    const std::lock_guard<std::mutex> l (q.lock);
    const auto it = q.pending.find (f.getFullPathName());
    if (it == q.pending.end())
        return false;
    text = it->second.text;
    return true;
}

void post (Notice n)
{
    auto& b = board();
    const std::lock_guard<std::mutex> l (b.lock);
    b.pending.push_back (std::move (n));
}

// A rename is only durable once the folder's entry is on the disk too. File systems that
// cannot sync a folder say EINVAL: nothing more can be done there.
bool syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync (fd) == 0 || errno == EINVAL || errno == EROFS;
    ::close (fd);
    return ok;
}

// Makes the folder and the missing ones above it. Another thread (the save writer, a scan)
// may make one of them between the check and the mkdir: a folder that exists by then is
// all that was asked, where JUCE's own call reports the mkdir's "exists" as a failure.
bool makeFolder (const juce::File& folder)
{
    if (folder.isDirectory())
        return true;
    const auto parent = folder.getParentDirectory();
    if (parent == folder || ! makeFolder (parent))
        return false;
    return folder.createDirectory().wasOk() || folder.isDirectory();
}

// "." + target name without extension + "_temp" + up to 8 hex digits (+ digits JUCE adds
// when the name was taken) + the target's extension.
bool isTemporaryName (const juce::String& name, const juce::String& targetName)
{
    if (! name.startsWithChar ('.'))
        return false;
    const int at = name.lastIndexOf ("_temp");
    if (at < 2)
        return false;
    auto rest = name.substring (at + 5);
    const int dot = rest.indexOfChar ('.');
    const auto ext = dot < 0 ? juce::String() : rest.substring (dot);
    rest = dot < 0 ? rest : rest.substring (0, dot);
    if (rest.isEmpty() || ! rest.containsOnly ("0123456789abcdef"))
        return false;
    if (targetName.isEmpty())
        return true;
    const int targetDot = targetName.lastIndexOfChar ('.');
    const auto stem = targetDot <= 0 ? targetName : targetName.substring (0, targetDot);
    const auto targetExt = targetDot <= 0 ? juce::String() : targetName.substring (targetDot);
    return name.substring (1, at) == stem && ext == targetExt;
}
} // namespace

bool isRegularFile (const juce::File& f)
{
    struct stat st {};
    return ::stat (f.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG (st.st_mode);
}

ReadStatus readBytes (const juce::File& source, size_t maxBytes, juce::MemoryBlock& out,
                      const std::function<bool()>& shouldStop)
{
    out.reset();
    // A save on its way to the disk is what the file holds for everyone here.
    if (juce::String queued; pendingText (source, queued))
    {
        const auto utf8 = queued.toUTF8();
        const auto size = utf8.sizeInBytes() - 1;
        if (size > maxBytes)
            return ReadStatus::tooLarge;
        out.append (utf8.getAddress(), size);
        return ReadStatus::ok;
    }
    RegularFd file (source);
    if (file.status != ReadStatus::ok)
        return file.status;
    if (file.size > maxBytes)
        return ReadStatus::tooLarge;

    // The size is a hint (the file may grow or shrink while it is read): read in steps,
    // never past the limit.
    constexpr size_t step = 1 << 20;
    juce::MemoryBlock data;
    size_t used = 0;
    try
    {
        data.setSize ((size_t) file.size + 1, false);
        for (;;)
        {
            if (shouldStop && shouldStop())
                return ReadStatus::stopped;
            if (used == data.getSize())
            {
                if (used > maxBytes)
                    return ReadStatus::tooLarge;
                data.setSize (std::min (used + step, maxBytes + 1), true);
            }
            const auto n = readSome (file.fd, static_cast<char*> (data.getData()) + used,
                                     std::min (step, data.getSize() - used));
            if (n < 0)
                return ReadStatus::failed;
            if (n == 0)
                break;
            used += (size_t) n;
        }
    }
    catch (const std::bad_alloc&)
    {
        return ReadStatus::failed;
    }
    if (used > maxBytes)
        return ReadStatus::tooLarge;
    data.setSize (used, false);
    out.swapWith (data);
    return ReadStatus::ok;
}

ReadStatus readText (const juce::File& source, size_t maxBytes, juce::String& out,
                     const std::function<bool()>& shouldStop)
{
    out = {};
    juce::MemoryBlock bytes;
    const auto status = readBytes (source, maxBytes, bytes, shouldStop);
    if (status != ReadStatus::ok)
        return status;
    auto* data = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();
    if (size >= 3 && (uint8_t) data[0] == 0xef && (uint8_t) data[1] == 0xbb && (uint8_t) data[2] == 0xbf)
    {
        data += 3;
        size -= 3;
    }
    out = juce::String::fromUTF8 (data, (int) std::min<size_t> (size, (size_t) std::numeric_limits<int>::max()));
    return ReadStatus::ok;
}

std::unique_ptr<juce::InputStream> openRegular (const juce::File& source)
{
    auto file = std::make_unique<RegularFd> (source);
    if (file->status != ReadStatus::ok)
        return nullptr;
    return std::make_unique<RegularFileInputStream> (std::move (file));
}

bool writeBytes (const juce::File& target, const void* data, size_t size)
{
    if (! makeFolder (target.getParentDirectory()))
        return false;

    beforeDiskWrite (target);
    // The temporary file lives in the same folder, so the rename never crosses a file system.
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk())
            return false;
        if (size > 0 && ! out.write (data, size))
            return false;
        out.flush(); // JUCE's flush syncs the file to the disk
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary() && syncFolder (target.getParentDirectory());
}

bool writeText (const juce::File& target, const juce::String& text)
{
    const auto utf8 = text.toUTF8();
    return writeBytes (target, utf8.getAddress(), utf8.sizeInBytes() - 1);
}

bool appendText (const juce::File& target, const juce::String& text)
{
    if (target.getFullPathName().isEmpty())
        return false;
    beforeDiskWrite (target);
    juce::FileOutputStream out (target, 16384);
    if (! out.openedOk())
        return false;
    // Closing the stream writes what it buffered; the rows are not synced one by one.
    return out.writeText (text, false, false, nullptr);
}

void setDiskHook (std::function<void (const juce::File&)> hook)
{
    auto& h = diskHook();
    const std::lock_guard<std::mutex> l (h.lock);
    h.hook = std::move (hook);
}

juce::File keepAside (const juce::File& damaged)
{
    if (! damaged.existsAsFile())
        return {};
    const auto bad = damaged.getSiblingFile (damaged.getFileName() + ".bad");
    bad.deleteFile();
    if (! damaged.moveFileTo (bad))
        return {};
    post ({ Notice::Kind::keptAside, damaged, bad });
    return bad;
}

int removeStaleTemporaries (const juce::File& folder, const juce::String& targetName)
{
    int removed = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto f = entry.getFile();
        if (isTemporaryName (f.getFileName(), targetName) && ! f.isSymbolicLink() && f.deleteFile())
            ++removed;
    }
    return removed;
}

bool saveOutcome (const juce::File& target, bool ok)
{
    auto& b = board();
    const std::lock_guard<std::mutex> l (b.lock);
    const auto key = target.getFullPathName();
    if (ok)
        b.failing.erase (key);
    else if (b.failing.insert (key).second)
        b.pending.push_back ({ Notice::Kind::saveFailed, target, {} });
    return ok;
}

bool save (const juce::File& target, const juce::String& text)
{
    return saveOutcome (target, writeText (target, text));
}

bool save (const juce::File& target, const juce::String& text, bool& damaged)
{
    // The damaged file may still hold what the DJ wants back: never written over.
    if (damaged && target.exists() && keepAside (target) == juce::File())
        return saveOutcome (target, false);
    damaged = false;
    return save (target, text);
}

namespace
{
void writeQueued (const juce::File& target)
{
    auto& q = saveQueue();
    const auto key = target.getFullPathName();
    juce::String text;
    juce::uint64 version = 0;
    bool aside = false;
    {
        const std::lock_guard<std::mutex> l (q.lock);
        // A write put ahead of the others (saveFirst) may have taken this one's text already.
        const auto it = q.pending.find (key);
        if (it == q.pending.end() || ! it->second.queued)
            return;
        auto& p = it->second;
        text = p.text;
        version = p.version;
        p.queued = false; // a newer text from now on gets a write of its own
        aside = q.damaged.count (key) > 0;
    }

    bool stillDamaged = aside;
    save (target, text, stillDamaged);
    {
        const std::lock_guard<std::mutex> l (q.lock);
        if (aside && ! stillDamaged)
            q.damaged.erase (key);
        const auto it = q.pending.find (key);
        if (it != q.pending.end() && it->second.version == version && ! it->second.queued)
            q.pending.erase (it);
    }
}

void queueSave (const juce::File& target, const juce::String& text, bool damaged, bool first = false)
{
    auto& q = saveQueue();
    bool post = false;
    {
        const std::lock_guard<std::mutex> l (q.lock);
        const auto key = target.getFullPathName();
        auto& p = q.pending[key];
        p.text = text;
        ++p.version;
        post = ! std::exchange (p.queued, true);
        if (damaged)
            q.damaged.insert (key);
    }
    if (first)
        q.writer.postFirst ([target] { writeQueued (target); });
    else if (post)
        q.writer.post ([target] { writeQueued (target); });
}
} // namespace

void saveLater (const juce::File& target, const juce::String& text)
{
    queueSave (target, text, false);
}

void saveLater (const juce::File& target, const juce::String& text, bool& damaged)
{
    queueSave (target, text, std::exchange (damaged, false));
}

void saveFirst (const juce::File& target, const juce::String& text)
{
    queueSave (target, text, false, true);
}

namespace
{
void queueJob (const juce::File& target, std::function<void()> job)
{
    auto& q = saveQueue();
    const auto key = target.getFullPathName();
    if (key.isNotEmpty())
    {
        {
            const std::lock_guard<std::mutex> l (q.lock);
            ++q.jobs[key];
        }
        job = [key, work = std::move (job)] {
            work();
            auto& queue = saveQueue();
            const std::lock_guard<std::mutex> l (queue.lock);
            if (--queue.jobs[key] <= 0)
                queue.jobs.erase (key);
        };
    }
    q.writer.post (std::move (job));
}
} // namespace

void writeLater (const juce::File& target, std::function<void()> job)
{
    queueJob (target, std::move (job));
}

void appendLater (std::function<void()> job)
{
    saveQueue().appender.post (std::move (job));
}

bool savePending (const juce::File& target)
{
    if (juce::String unused; pendingText (target, unused))
        return true;
    auto& q = saveQueue();
    const std::lock_guard<std::mutex> l (q.lock);
    return q.jobs.count (target.getFullPathName()) > 0;
}

bool lastSaveFailed (const juce::File& target)
{
    auto& b = board();
    const std::lock_guard<std::mutex> l (b.lock);
    return b.failing.count (target.getFullPathName()) > 0;
}

bool waitForSaves (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    const auto left = [deadline] {
        return (int) juce::jmax<juce::int64> (0, (juce::int64) deadline - (juce::int64) juce::Time::getMillisecondCounter());
    };
    auto& q = saveQueue();
    const bool saved = q.writer.waitUntilIdle (left());
    return q.appender.waitUntilIdle (left()) && saved;
}

JobThread& saveWriter()
{
    return saveQueue().writer;
}

std::vector<Notice> takeNotices()
{
    auto& b = board();
    const std::lock_guard<std::mutex> l (b.lock);
    std::vector<Notice> taken;
    taken.swap (b.pending);
    return taken;
}
} // namespace kvo::safefile

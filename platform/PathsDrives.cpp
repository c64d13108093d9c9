// Removable drives on Linux: the mount points directly under /media/<user> and
// /run/media/<user>, recognised through the kernel's mount table.

#include "platform/Paths.h"
#include "platform/SafeFile.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <set>

namespace kvo::paths
{
namespace
{
constexpr size_t maxMountInfoBytes = 16u * 1024u * 1024u;

bool isOctal (char c) { return c >= '0' && c <= '7'; }

// A decoded field becomes text only when it is valid UTF-8 without NUL (the kernel never
// writes one; a table that decodes to one is not the kernel's).
bool usable (const std::string& bytes)
{
    if (bytes.empty() || bytes.find ('\0') != std::string::npos)
        return false;
    return juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size());
}

std::vector<std::string> splitSpaces (const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (start <= line.size())
    {
        const auto end = line.find (' ', start);
        fields.push_back (line.substr (start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return fields;
}
} // namespace

juce::File mountInfoFile()
{
    return juce::File ("/proc/self/mountinfo");
}

std::string decodeMountField (const std::string& field)
{
    std::string out;
    out.reserve (field.size());
    for (size_t i = 0; i < field.size(); ++i)
    {
        // One pass, left to right: "\134040" is a backslash followed by "040".
        if (field[i] == '\\' && i + 3 < field.size() && isOctal (field[i + 1]) && isOctal (field[i + 2])
            && isOctal (field[i + 3]))
        {
            const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            if (value <= 0xff)
            {
                out.push_back ((char) (unsigned char) value);
                i += 3;
                continue;
            }
        }
        out.push_back (field[i]);
    }
    return out;
}

std::vector<Mount> parseMountInfo (const std::string& text)
{
    // "36 35 98:0 /root /mount/point rw,noatime [optional fields...] - fstype source options"
    std::vector<Mount> mounts;
    size_t start = 0;
    while (start < text.size())
    {
        auto end = text.find ('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const auto fields = splitSpaces (text.substr (start, end - start));
        start = end + 1;

        size_t separator = 0;
        for (size_t i = 6; i < fields.size(); ++i)
            if (fields[i] == "-")
            {
                separator = i;
                break;
            }
        if (separator == 0 || separator + 2 >= fields.size())
            continue;
        const auto mountPoint = decodeMountField (fields[4]);
        const auto source = decodeMountField (fields[separator + 2]);
        if (! usable (mountPoint) || mountPoint[0] != '/')
            continue;
        Mount m;
        m.mountPoint = juce::String::fromUTF8 (mountPoint.data(), (int) mountPoint.size());
        if (usable (source))
            m.source = juce::String::fromUTF8 (source.data(), (int) source.size());
        mounts.push_back (std::move (m));
    }
    return mounts;
}

std::vector<Mount> readMounts (const juce::File& mountInfo)
{
    // The kernel reports a size of 0 for the files of /proc: the reader grows as it reads.
    juce::MemoryBlock bytes;
    if (kvo::safefile::readBytes (mountInfo, maxMountInfoBytes, bytes) != kvo::safefile::ReadStatus::ok)
        return {};
    return parseMountInfo (std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()));
}

MountTest mountTable (const juce::File& mountInfo)
{
    auto points = std::make_shared<std::set<juce::String>>();
    for (auto& m : readMounts (mountInfo))
        points->insert (m.mountPoint);
    return [points] (const juce::String& path) { return points->count (path) != 0; };
}

juce::Array<juce::File> drives (const juce::Array<juce::File>& parents, const MountTest& isMountPoint)
{
    const auto test = isMountPoint ? isMountPoint : mountTable();
    std::set<juce::String> found;
    for (const auto& parent : parents)
    {
        const auto parentPath = parent.getFullPathName();
        DIR* dir = ::opendir (parentPath.toRawUTF8());
        if (dir == nullptr)
            continue;
        while (auto* entry = ::readdir (dir))
        {
            const std::string name (entry->d_name);
            if (name.empty() || name[0] == '.' || ! usable (name))
                continue;
            const auto path = parentPath + "/" + juce::String::fromUTF8 (name.data(), (int) name.size());
            // lstat: a symbolic link is never a drive, wherever it points.
            struct stat st {};
            if (::lstat (path.toRawUTF8(), &st) != 0 || ! S_ISDIR (st.st_mode))
                continue;
            if (test (path))
                found.insert (path);
        }
        ::closedir (dir);
    }
    juce::Array<juce::File> result;
    for (auto& p : found)
        result.add (juce::File (p));
    return result;
}
} // namespace kvo::paths

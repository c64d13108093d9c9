#include "platform/SafeFile.h"

namespace kvo::safefile
{
bool writeBytes (const juce::File& target, const void* data, size_t size)
{
    if (! target.getParentDirectory().createDirectory())
        return false;

    // The temporary file lives in the same folder, so the rename never crosses a file system.
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk())
            return false;
        if (size > 0 && ! out.write (data, size))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

bool writeText (const juce::File& target, const juce::String& text)
{
    const auto utf8 = text.toUTF8();
    return writeBytes (target, utf8.getAddress(), utf8.sizeInBytes() - 1);
}

juce::File keepAside (const juce::File& damaged)
{
    if (! damaged.existsAsFile())
        return {};
    const auto bad = damaged.getSiblingFile (damaged.getFileName() + ".bad");
    bad.deleteFile();
    return damaged.moveFileTo (bad) ? bad : juce::File();
}
} // namespace kvo::safefile

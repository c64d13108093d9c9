#pragma once

namespace kvo
{
/** Writes the mix as a movie (video with audio). The encoder comes with the recording
    work; until then no movie is ever open and stop() has nothing to finish. */
class VideoRecorder
{
public:
    /** Marks the movie's inputs finished, finishes writing and releases the writer. */
    void stop();

    /** True while a movie is open for writing. */
    bool isOpen() const { return open; }

private:
    bool open = false;
};
} // namespace kvo

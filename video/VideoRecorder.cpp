#include "video/VideoRecorder.h"

namespace kvo
{
void VideoRecorder::stop() { open = false; }
} // namespace kvo

#pragma once

#include <cstdint>

#include <Orlex/Export.h>

namespace Orlex::aravis {

// The stream buffers of this process not yet freed: in Aravis's streams, in camera objects'
// pools and in images that hold frames. Zero once no stream runs and nothing holds a frame. A
// leaked buffer is invisible to the leak checker (it takes the GObject for GLib's own memory,
// and with it the frame memory the buffer points to), so the tests read this instead.
ORLEX_API uint64_t LiveStreamBuffers();

}  // namespace Orlex::aravis

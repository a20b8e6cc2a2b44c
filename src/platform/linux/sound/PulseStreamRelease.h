#pragma once

#include <pulse/stream.h>

namespace platform {

// Lets go of a stream of ours: its callbacks go first, so none can run on its owner again; it
// is disconnected when still connected (a stream whose server has gone is only let go) and
// `stream` is left null. Call with the server connection's lock held.
void releaseStream(pa_stream*& stream);

} // namespace platform

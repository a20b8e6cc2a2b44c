/*
 * Ends a PulseAudio stream, dropping our reference last because the state check and disconnect
 * still need it; a null stream is left alone, so a second call does nothing.
 */
#include "platform/linux/sound/PulseStreamRelease.h"

namespace platform {

void releaseStream(pa_stream*& stream)
{
    if (!stream)
        return;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    if (pa_stream_get_state(stream) == PA_STREAM_READY)
        pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

} // namespace platform

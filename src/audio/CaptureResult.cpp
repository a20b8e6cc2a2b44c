#include "audio/CaptureResult.h"

#include "transcription/UserNotice.h"

CaptureResult CaptureResult::transcript(const QString& text, TranscriptSource source)
{
    // Line breaks and runs of blanks a recogniser writes are no one's intent: only a dictated
    // break ("new line") may reach the window, where a stray one would press Enter.
    const QString words = text.simplified();
    if (words.isEmpty())
        return nothing();
    return CaptureResult(Kind::transcript, words, source);
}

CaptureResult CaptureResult::fromEngineText(const QString& text, TranscriptSource source)
{
    if (UserNotice::isNotice(text))
        return notice(UserNotice::sentence(text));
    return transcript(text, source);
}

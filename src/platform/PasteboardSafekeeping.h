#pragma once

#include "platform/Pasteboard.h"
#include "platform/ServiceSlot.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <optional>

namespace platform {

// What the pasteboard held before transcripts of ours replaced it, and a digest of each of those
// transcripts (so that their copies can be told apart from the user's content later on).
struct KeptPasteboard {
    QList<PasteboardItem> items;
    QList<QByteArray> transcriptDigests;
    friend bool operator==(const KeptPasteboard&, const KeptPasteboard&) = default;
};

// Keeps the user's pasteboard content while a transcript stands in for it, somewhere that
// outlives this process but not the user's session, readable by the user only: a crash between
// the transcript's write and the restore must not lose it. Completions run on the main thread;
// the operations run in the order they were asked for.
class PasteboardSafekeeping {
public:
    virtual ~PasteboardSafekeeping() = default;
    // Replaces whatever was kept before. `done` gets false when it could not be kept.
    virtual void keep(const KeptPasteboard& kept, std::function<void(bool)> done) = 0;
    // What is kept now; none when nothing is (or it cannot be read).
    virtual void kept(std::function<void(std::optional<KeptPasteboard>)> completion) = 0;
    virtual void discard() = 0;
};

inline PasteboardSafekeeping* pasteboardSafekeeping() { return ServiceSlot<PasteboardSafekeeping>::tryGet(); }
inline void installPasteboardSafekeeping(PasteboardSafekeeping* safekeeping)
{
    ServiceSlot<PasteboardSafekeeping>::set(safekeeping);
}

} // namespace platform

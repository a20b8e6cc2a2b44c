/*
 * Holds at most one kept pasteboard in memory; storing and discarding happen at once, but answers
 * arrive later through the main queue.
 */
#include "doubles/InMemoryPasteboardSafekeeping.h"

#include "platform/MainQueue.h"

InMemoryPasteboardSafekeeping::InMemoryPasteboardSafekeeping() : previous_(platform::pasteboardSafekeeping())
{
    platform::installPasteboardSafekeeping(this);
}

InMemoryPasteboardSafekeeping::~InMemoryPasteboardSafekeeping() { platform::installPasteboardSafekeeping(previous_); }

void InMemoryPasteboardSafekeeping::keep(const platform::KeptPasteboard& kept, std::function<void(bool)> done)
{
    ++keeps;
    // Runs before canKeep is read, so the hook can still decide this keep's outcome.
    if (whenKept)
        whenKept();
    // A failed keep leaves earlier content in place.
    if (canKeep)
        stored = kept;
    platform::mainQueue().post([done = std::move(done), ok = canKeep] {
        if (done)
            done(ok);
    });
}

void InMemoryPasteboardSafekeeping::kept(std::function<void(std::optional<platform::KeptPasteboard>)> completion)
{
    // Captures the present value; a later discard() does not alter this answer.
    platform::mainQueue().post([completion = std::move(completion), kept = stored] { completion(kept); });
}

void InMemoryPasteboardSafekeeping::discard() { stored.reset(); }

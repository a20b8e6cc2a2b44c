/*
 * Holds pasteboard items in memory and raises a change count whenever they are cleared, written or
 * replaced. Read results are posted to the main queue, while actions waiting on writes run at once
 * or when confirmWrites() is called. The role picks the slot both for installing and for
 * restoring, so a general and a selection pasteboard can live side by side.
 */
#include "doubles/InMemoryPasteboard.h"

#include "platform/MainQueue.h"

namespace {
void install(InMemoryPasteboard::Role role, platform::Pasteboard* pasteboard)
{
    if (role == InMemoryPasteboard::Role::general)
        platform::installPasteboard(pasteboard);
    else
        platform::installSelectionPasteboard(pasteboard);
}
} // namespace

class InMemoryPasteboard::Read : public platform::PasteboardRead {
public:
    explicit Read(std::function<void(QList<platform::PasteboardItem>)> completion) : completion_(std::move(completion)) {}

    void finish(QList<platform::PasteboardItem> items)
    {
        // A read completes at most once: finishNow() after an answer finds no completion and posts
        // nothing.
        if (!completion_)
            return;
        platform::mainQueue().post([completion = std::move(completion_), items] { completion(items); });
        // A moved-from std::function has an unspecified state, so it is emptied explicitly for the
        // check above.
        completion_ = nullptr;
    }
    void finishNow() override { finish({}); }

private:
    std::function<void(QList<platform::PasteboardItem>)> completion_;
};

InMemoryPasteboard::InMemoryPasteboard(Role role)
    : role_(role), previous_(role == Role::general ? platform::ServiceSlot<platform::Pasteboard>::tryGet()
                                                   : platform::selectionPasteboard())
{
    install(role_, this);
}

InMemoryPasteboard::~InMemoryPasteboard() { install(role_, previous_); }

std::shared_ptr<platform::PasteboardRead>
InMemoryPasteboard::readItems(std::function<void(QList<platform::PasteboardItem>)> completion)
{
    ++readsStarted;
    auto read = std::make_shared<Read>(std::move(completion));
    // The items are copied here, so a change made before the queue runs the completion does not
    // show in the result.
    if (ownerAnswers)
        read->finish(items_);
    else
        unanswered_.push_back(read);
    return read;
}

void InMemoryPasteboard::keepContentsAfterExit(std::function<void()> done)
{
    keptAfterExit.append(items_);
    platform::mainQueue().post(std::move(done));
}

void InMemoryPasteboard::clearContents()
{
    ++clears;
    items_.clear();
    // Clearing is a change of its own: a clear and then a write take the count from 0 to 2.
    ++changeCount_;
}

bool InMemoryPasteboard::writeObjects(const QList<platform::PasteboardItem>& items)
{
    items_ = items;
    ++changeCount_;
    return true;
}

void InMemoryPasteboard::afterWrites(std::function<void()> then)
{
    if (writesConfirmedAtOnce)
        then();
    else
        afterWrites_.push_back(std::move(then));
}

void InMemoryPasteboard::confirmWrites()
{
    std::vector<std::function<void()>> waiting;
    // Swapped out first, so an action added by a running callback waits for the next confirmation.
    waiting.swap(afterWrites_);
    for (auto& then : waiting)
        then();
}

void InMemoryPasteboard::changeByAnotherProgram(const QList<platform::PasteboardItem>& items)
{
    items_ = items;
    ++changeCount_;
}

/*
 * Logs synthetic key events with the main queue's time and tracks which keys are down. Each source
 * writes into the recorder that created it, through a reference, so it must be destroyed before
 * the recorder. Keys posted singly and still down are released when their source goes, while a
 * sequence handed over whole gets no such cleanup. Pasteboard watches work apart from this: the
 * recorder keeps weak pointers, so destroying a watch withdraws its callback.
 */
#include "doubles/RecordingKeyboardSynthesizer.h"

#include "platform/MainQueue.h"

class RecordingKeyboardSynthesizer::Source : public platform::SyntheticKeySource {
public:
    explicit Source(RecordingKeyboardSynthesizer& owner) : owner_(owner) { ++*owner_.liveSources_; }
    ~Source() override
    {
        for (quint16 key : down_)
            record(key, false, 0, true);
        --*owner_.liveSources_;
    }

    bool postKey(quint16 keyCode, bool down, quint64 flags) override
    {
        // Refused before anything is recorded or held, so cleanup has no release to post for it.
        if (owner_.unmakeableKeyCodes.count(keyCode))
            return false;
        record(keyCode, down, flags, false);
        if (down)
            down_.insert(keyCode);
        else
            down_.erase(keyCode);
        return true;
    }

    void postKeys(const QList<platform::SyntheticKeyEvent>& events, double spacing) override
    {
        // The desktop applies the events on its own, so the source holds none of them.
        for (qsizetype i = 0; i < events.size(); ++i) {
            const auto& e = events[i];
            // A skipped event still uses up its slot: with spacing 0.01, if event 1 is skipped,
            // event 2 stays at now + 0.02.
            if (!owner_.unmakeableKeyCodes.count(e.keyCode))
                record(e.keyCode, e.down, e.flags, false, spacing * double(i));
        }
    }

private:
    void record(quint16 keyCode, bool down, quint64 flags, bool cleanup, double later = 0)
    {
        // A source may be released while the queue itself is going away.
        auto* queue = platform::ServiceSlot<platform::MainQueue>::tryGet();
        // Without a queue, -1 stands in for the time.
        const double now = queue ? queue->now() : -1;
        owner_.events.append(Event{keyCode, down, flags, now + later, cleanup, now});
        if (down) {
            owner_.pressed_->insert(keyCode);
        } else if (auto it = owner_.pressed_->find(keyCode); it != owner_.pressed_->end()) {
            // Erasing by iterator removes a single press; if two sources hold the same key, one
            // release leaves it pressed.
            owner_.pressed_->erase(it);
        }
    }

    RecordingKeyboardSynthesizer& owner_;
    std::set<quint16> down_;
};

RecordingKeyboardSynthesizer::RecordingKeyboardSynthesizer()
    : previous_(platform::ServiceSlot<platform::KeyboardSynthesizer>::tryGet())
{
    platform::installKeyboardSynthesizer(this);
}

RecordingKeyboardSynthesizer::~RecordingKeyboardSynthesizer() { platform::installKeyboardSynthesizer(previous_); }

std::unique_ptr<platform::SyntheticKeySource> RecordingKeyboardSynthesizer::createEventSource()
{
    if (!sourcesAvailable)
        return nullptr;
    return std::make_unique<Source>(*this);
}

std::set<quint16> RecordingKeyboardSynthesizer::pressedKeys() const { return {pressed_->begin(), pressed_->end()}; }

// Owns the callback and does nothing else; its lifetime is the registration.
class RecordingKeyboardSynthesizer::Watch : public platform::PasteboardRequestWatch {
public:
    explicit Watch(std::shared_ptr<std::function<void()>> asked) : asked_(std::move(asked)) {}

private:
    std::shared_ptr<std::function<void()>> asked_;
};

std::unique_ptr<platform::PasteboardRequestWatch>
RecordingKeyboardSynthesizer::watchPasteboardRequestsOfFocusedWindow(std::function<void()> asked)
{
    if (!watchesPasteboardRequests)
        return nullptr;
    auto shared = std::make_shared<std::function<void()>>(std::move(asked));
    watches_.push_back(shared);
    return std::make_unique<Watch>(shared);
}

void RecordingKeyboardSynthesizer::focusedWindowAsksForPasteboard()
{
    std::vector<std::weak_ptr<std::function<void()>>> watches;
    // Emptying the list first means each watch is told once, and one made inside a callback waits
    // for the next request. Watches already told no longer count in liveWatches().
    watches.swap(watches_);
    for (const auto& weak : watches) {
        if (auto asked = weak.lock())
            (*asked)();
    }
}

int RecordingKeyboardSynthesizer::liveWatches() const
{
    int live = 0;
    for (const auto& weak : watches_)
        live += weak.expired() ? 0 : 1;
    return live;
}

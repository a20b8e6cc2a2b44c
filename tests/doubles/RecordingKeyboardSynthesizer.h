#pragma once

#include "platform/KeyCodes.h"
#include "platform/KeyboardSynthesizer.h"

#include <QList>

#include <memory>
#include <functional>
#include <set>
#include <vector>

// Records the synthesised key events with the main queue's time (for a sequence handed over
// whole, the moment the desktop applies each event). Installs itself while it lives.
class RecordingKeyboardSynthesizer : public platform::KeyboardSynthesizer {
public:
    struct Event {
        quint16 keyCode;
        bool down;
        quint64 flags;
        double time;
        bool releasedByCleanup; // posted by a source being destroyed with the key still down
        double handedOverAt;    // when the application sent it (earlier than `time` in a sequence)
    };

    RecordingKeyboardSynthesizer();
    ~RecordingKeyboardSynthesizer() override;

    std::unique_ptr<platform::SyntheticKeySource> createEventSource() override;
    quint64 heldModifierFlags() override { return heldFlags; }
    platform::PasteChord pasteChordForFocusedWindow() override { return focusedWindowChord; }
    std::unique_ptr<platform::PasteboardRequestWatch>
    watchPasteboardRequestsOfFocusedWindow(std::function<void()> asked) override;

    // The focused window's program asks for the pasteboard: every live watch is told once.
    void focusedWindowAsksForPasteboard();
    int liveWatches() const;
    // Whether watches can be made (a desktop that can tell); none by default.
    bool watchesPasteboardRequests = false;

    QList<Event> events;
    quint64 heldFlags = 0;
    platform::PasteChord focusedWindowChord{{platform::KeyCode::control}, platform::KeyCode::v, false};
    bool sourcesAvailable = true;
    std::set<quint16> unmakeableKeyCodes; // postKey fails for these
    int liveSources() const { return *liveSources_; }
    // Keys pressed by sources and not yet released.
    std::set<quint16> pressedKeys() const;

private:
    class Source;
    class Watch;
    std::vector<std::weak_ptr<std::function<void()>>> watches_;
    std::shared_ptr<int> liveSources_ = std::make_shared<int>(0);
    std::shared_ptr<std::multiset<quint16>> pressed_ = std::make_shared<std::multiset<quint16>>();
    platform::KeyboardSynthesizer* previous_;
};

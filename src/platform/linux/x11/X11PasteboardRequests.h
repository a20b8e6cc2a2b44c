#pragma once

#include "platform/KeyboardSynthesizer.h"
#include "platform/WeakSelf.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>

namespace platform {

// Follows the requests other programs send to this application for the content of the
// clipboard or the PRIMARY selection it owns (the first is usually for TARGETS, its types).
// They arrive on Qt's own X connection, which serves the pasteboard: a native event filter
// sees each before Qt answers it. A program is known by the client part of its windows' ids,
// so a request from any of its windows counts for all of them. Main thread.
class X11PasteboardRequests : public QAbstractNativeEventFilter {
public:
    // Follows the requests when the application runs on X11; does nothing otherwise.
    X11PasteboardRequests();
    ~X11PasteboardRequests() override;
    X11PasteboardRequests(const X11PasteboardRequests&) = delete;
    X11PasteboardRequests& operator=(const X11PasteboardRequests&) = delete;

    bool isActive() const { return connection_ != nullptr; }

    // Calls `asked` once, from the main queue, when the program that made `window` sends a
    // request, or when it sent one no longer than recentRequest before this call. None when
    // inactive, and for a program (`programName`, its WM_CLASS say) known to ask only when it
    // pastes: there is nothing to wait for.
    //
    // A watch that ends without a request (the paste went ahead without it) is followed a while:
    // a program that asks more than pasteTimeRequest after that asked because the paste reached
    // it, not because the pasteboard changed hands, and is known as one that asks only when it
    // pastes from then on.
    std::unique_ptr<PasteboardRequestWatch> watchProgramOf(std::uint32_t window, const QByteArray& programName,
                                                           std::function<void()> asked);

    // A request this recent counts: it answered the pasteboard changing hands just before the
    // watch began.
    static constexpr std::chrono::milliseconds recentRequest{100};
    // No paste chord reaches a program sooner after it is handed over (its key follows the
    // modifiers 20 ms later); how long a watch that ended is followed.
    static constexpr std::chrono::milliseconds pasteTimeRequest{10};
    static constexpr std::chrono::seconds followAfterWatch{2};

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    // One watch's state, shared by the watch and its place in the list.
    struct Watcher {
        std::uint32_t client;
        QByteArray programName;
        std::function<void()> asked;
        bool inList = true;
        bool active = true; // the watch still lives
    };
    class Watch;

    std::uint32_t clientOf(std::uint32_t window) const { return window & ~resourceIdMask_; }
    // Takes the watcher out of the list and reports from the main queue.
    void report(const std::shared_ptr<Watcher>& watcher);

    void* connection_ = nullptr;
    std::uint32_t resourceIdMask_ = 0;
    std::uint32_t clipboardAtom_ = 0;
    std::list<std::shared_ptr<Watcher>> watchers_;
    std::map<std::uint32_t, std::chrono::steady_clock::time_point> lastRequest_;
    // Watches that ended without a request, by client: the program's name and when.
    struct Ended {
        QByteArray programName;
        std::chrono::steady_clock::time_point at;
    };
    std::map<std::uint32_t, Ended> ended_;
    std::set<QByteArray> asksOnlyWhenPasting_;
    WeakSelf<X11PasteboardRequests> self_{this};
};

} // namespace platform

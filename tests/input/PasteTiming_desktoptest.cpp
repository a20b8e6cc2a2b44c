#include "input/Clipboard.h"
#include "input/PasteSimulator.h"

#include "support/DesktopTools.h"
#include "doubles/VirtualMainQueue.h"
#include "platform/KeyCodes.h"
#include "platform/linux/x11/QtPasteboard.h"
#include "platform/linux/x11/XTestKeyboard.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

using namespace platform;
using namespace desktoptest;

namespace {

// A program that pastes as GNOME Terminal does: it follows the clipboard's owner (XFixes),
// asks the new owner for its types `asksAfterMs` after each change, and takes Control+V as a
// paste only once it has them; a Control+V before that pastes nothing. With asksAfterMs < 0 it
// is a program that asks only when it pastes (most do). Runs on a thread with its own X
// connection, so it is another client of the X server.
class PasteTarget {
public:
    PasteTarget(int asksAfterMs, xcb_keycode_t vKey, QByteArray name = "pastetarget")
        : asksAfterMs_(asksAfterMs), vKey_(vKey), name_(std::move(name))
    {
    }
    ~PasteTarget()
    {
        if (thread_.joinable()) {
            const char stop = 1;
            (void)!write(stopPipe_[1], &stop, 1);
            thread_.join();
        }
        if (connection_)
            xcb_disconnect(connection_);
        for (int fd : stopPipe_)
            if (fd >= 0)
                close(fd);
    }

    // Opens the window, gives it the keyboard and starts following the clipboard.
    bool start()
    {
        if (pipe(stopPipe_) != 0)
            return false;
        int screenNumber = 0;
        connection_ = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection_))
            return false;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        clipboard_ = atom("CLIPBOARD");
        targets_ = atom("TARGETS");
        utf8_ = atom("UTF8_STRING");
        property_ = atom("PASTE_TARGET_PROPERTY");
        auto* xfixes = xcb_get_extension_data(connection_, &xcb_xfixes_id);
        if (!xfixes || !xfixes->present)
            return false;
        xfixesEvent_ = xfixes->first_event;
        free(xcb_xfixes_query_version_reply(connection_, xcb_xfixes_query_version(connection_, 5, 0), nullptr));

        window_ = xcb_generate_id(connection_);
        const uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
        const QByteArray wmClass = name_ + '\0' + name_ + '\0';
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            uint32_t(wmClass.size()), wmClass.constData());
        xcb_map_window(connection_, window_);
        xcb_xfixes_select_selection_input(connection_, window_, clipboard_,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); // mapped
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        thread_ = std::thread([this] { run(); });
        return true;
    }

    std::string pasted() const
    {
        std::lock_guard lock(mutex_);
        return pasted_;
    }
    int chordsBeforeTypes() const { return chordsBeforeTypes_; }
    // Presses of V that reached the window, whatever the modifiers.
    int vPresses() const { return vPresses_; }
    std::optional<int> askedAfterMs() const
    {
        const int v = askedAfterMs_;
        return v < 0 ? std::nullopt : std::optional(v);
    }

private:
    using Clock = std::chrono::steady_clock;

    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, strlen(name), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return a;
    }

    void convert(xcb_atom_t target)
    {
        xcb_convert_selection(connection_, window_, clipboard_, target, property_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
    }

    QByteArray takeProperty()
    {
        auto* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
            nullptr);
        QByteArray value;
        if (reply)
            value =
                QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        free(reply);
        return value;
    }

    void handle(xcb_generic_event_t* event)
    {
        const uint8_t type = event->response_type & 0x7f;
        if (type == xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
            auto* notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
            typesKnown_ = false;
            changedAt_ = Clock::now();
            if (notify->owner != XCB_WINDOW_NONE && asksAfterMs_ >= 0)
                askAt_ = changedAt_ + std::chrono::milliseconds(asksAfterMs_);
        } else if (type == XCB_SELECTION_NOTIFY) {
            auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
            if (notify->property == XCB_ATOM_NONE)
                return;
            const QByteArray value = takeProperty();
            if (notify->target == targets_) {
                for (qsizetype i = 0; i + 4 <= value.size(); i += 4) {
                    xcb_atom_t a;
                    memcpy(&a, value.constData() + i, 4);
                    typesKnown_ = typesKnown_ || a == utf8_;
                }
            } else if (notify->target == utf8_) {
                std::lock_guard lock(mutex_);
                pasted_ += value.toStdString();
            }
        } else if (type == XCB_KEY_PRESS) {
            auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
            if (press->detail == vKey_)
                ++vPresses_;
            if (press->detail != vKey_ || !(press->state & XCB_MOD_MASK_CONTROL))
                return;
            if (asksAfterMs_ < 0 || typesKnown_)
                convert(utf8_);
            else
                ++chordsBeforeTypes_;
        }
    }

    void run()
    {
        const int fd = xcb_get_file_descriptor(connection_);
        for (;;) {
            int timeout = -1;
            if (askAt_) {
                timeout = int(std::chrono::duration_cast<std::chrono::milliseconds>(*askAt_ - Clock::now()).count());
                timeout = std::max(timeout, 0);
            }
            pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
            if (poll(fds, 2, timeout) < 0 && errno != EINTR)
                return;
            if (fds[1].revents)
                return;
            if (askAt_ && Clock::now() >= *askAt_) {
                askAt_.reset();
                if (askedAfterMs_ < 0)
                    askedAfterMs_ =
                        int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - changedAt_).count());
                convert(targets_);
            }
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                handle(event);
                free(event);
            }
            if (xcb_connection_has_error(connection_))
                return;
        }
    }

    const int asksAfterMs_;
    const xcb_keycode_t vKey_;
    const QByteArray name_;
    xcb_connection_t* connection_ = nullptr;
    int stopPipe_[2] = {-1, -1};
    xcb_window_t window_ = 0;
    xcb_atom_t clipboard_ = 0, targets_ = 0, utf8_ = 0, property_ = 0;
    uint8_t xfixesEvent_ = 0;
    bool typesKnown_ = false;
    Clock::time_point changedAt_;
    std::optional<Clock::time_point> askAt_;
    std::atomic<int> chordsBeforeTypes_{0};
    std::atomic<int> vPresses_{0};
    std::atomic<int> askedAfterMs_{-1};
    mutable std::mutex mutex_;
    std::string pasted_;
    std::thread thread_;
};

struct TimingCase {
    const char* name;
    int asksAfterMs; // negative: only when it pastes
    bool lands;
};

void PrintTo(const TimingCase& c, std::ostream* out) { *out << c.name; }

class PasteTimingDesktop : public ::testing::TestWithParam<TimingCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(keyboard.isUsable());
        previousPasteboard = ServiceSlot<Pasteboard>::tryGet();
        previousKeyboard = ServiceSlot<KeyboardSynthesizer>::tryGet();
        installPasteboard(&pasteboard);
        installKeyboardSynthesizer(&keyboard);
    }
    void TearDown() override
    {
        installPasteboard(previousPasteboard);
        installKeyboardSynthesizer(previousKeyboard);
    }

    VirtualMainQueue queue;
    QtPasteboard pasteboard;
    XTestKeyboard keyboard{{}, nullptr, QStringLiteral(VANTU_SOCKET_HOLDER)};
    Pasteboard* previousPasteboard = nullptr;
    KeyboardSynthesizer* previousKeyboard = nullptr;
};

// The chord waits for the target to ask for the clipboard's types, at most
// pasteboardRequestWaitLimit: a target that asks in that time gets the text, one that asks only
// when it pastes gets it after the wait, and one slower than the wait gets the chord before the
// types (the wait is bounded).
TEST_P(PasteTimingDesktop, theChordGoesAfterTheTargetHasOurTypes)
{
    const TimingCase& c = GetParam();
    PasteTarget target(c.asksAfterMs, xcb_keycode_t(keyboard.x11KeyCodeFor(KeyCode::v)));
    ASSERT_TRUE(target.start());
    ASSERT_TRUE(waitFor([&] {
        return keyboard.pasteChordForFocusedWindow() == PasteChord{{KeyCode::control}, KeyCode::v, false};
    }));

    const QString transcript = QStringLiteral("pasted once the types were known");
    Clipboard::pastePreservingClipboard(transcript);
    // The logic's clock follows the real one: the target asks in real time.
    QElapsedTimer real;
    real.start();
    double followed = 0;
    const bool ended = waitFor([&] {
        const double now = double(real.nsecsElapsed()) / 1e9;
        queue.advance(now - followed);
        followed = now;
        return target.pasted() == transcript.toStdString() || target.chordsBeforeTypes() > 0;
    });
    std::cout << "| " << (c.asksAfterMs < 0 ? std::string("only when pasting") : std::to_string(c.asksAfterMs) + " ms")
              << " | " << (target.askedAfterMs() ? std::to_string(*target.askedAfterMs()) + " ms" : std::string("-"))
              << " | "
              << (target.pasted() == transcript.toStdString() ? "text"
                  : target.chordsBeforeTypes()                ? "chord before the types"
                                                              : "nothing")
              << " | " << int(followed * 1000) << " ms |" << std::endl;
    ASSERT_TRUE(ended) << "neither a paste nor a chord reached the target";
    if (c.lands) {
        EXPECT_EQ(target.pasted(), transcript.toStdString());
        EXPECT_EQ(target.chordsBeforeTypes(), 0);
    } else {
        EXPECT_EQ(target.pasted(), "");
        EXPECT_EQ(target.chordsBeforeTypes(), 1);
    }
    queue.advance(Clipboard::restoreDelay + 0.1);
}

// A program seen to ask only once the paste reached it is not waited for again; one that asks
// as soon as the clipboard changes hands still is.
struct LearningCase {
    const char* name;
    int asksAfterMs;
    bool waitedForNextTime;
};

class PasteTimingLearning : public PasteTimingDesktop {};

TEST_F(PasteTimingLearning, aProgramThatAsksOnlyWhenPastingIsNotWaitedForAgain)
{
    for (const LearningCase& c : {LearningCase{"asksOnlyWhenPasting", -1, false}, LearningCase{"asksAtOnce", 0, true}}) {
        SCOPED_TRACE(c.name);
        // Programs are told apart by their WM_CLASS.
        PasteTarget target(c.asksAfterMs, xcb_keycode_t(keyboard.x11KeyCodeFor(KeyCode::v)), c.name);
        ASSERT_TRUE(target.start());
        ASSERT_TRUE(waitFor([&] {
            return keyboard.pasteChordForFocusedWindow() == PasteChord{{KeyCode::control}, KeyCode::v, false};
        }));
        EXPECT_NE(keyboard.watchPasteboardRequestsOfFocusedWindow([] {}), nullptr) << "waited for the first time";
        const QString transcript = QStringLiteral("learnt");
        Clipboard::pastePreservingClipboard(transcript);
        QElapsedTimer real;
        real.start();
        double followed = 0;
        ASSERT_TRUE(waitFor([&] {
            const double now = double(real.nsecsElapsed()) / 1e9;
            queue.advance(now - followed);
            followed = now;
            return target.pasted() == transcript.toStdString();
        }));
        EXPECT_EQ(keyboard.watchPasteboardRequestsOfFocusedWindow([] {}) != nullptr, c.waitedForNextTime);
        queue.advance(Clipboard::restoreDelay + 0.1);
    }
}

class PasteGivenUpDesktop : public PasteTimingDesktop {};

// Shift held by the user for the whole wait would have made Control+V into Control+Shift+V:
// nothing is sent, and the transcript stays on the clipboard to be pasted by hand.
TEST_F(PasteGivenUpDesktop, shiftHeldThroughTheWaitSendsNothingAndLeavesTheTranscriptOnTheClipboard)
{
    PasteTarget target(-1, xcb_keycode_t(keyboard.x11KeyCodeFor(KeyCode::v)), "heldshift");
    ASSERT_TRUE(target.start());
    ASSERT_TRUE(waitFor([&] {
        return keyboard.pasteChordForFocusedWindow() == PasteChord{{KeyCode::control}, KeyCode::v, false};
    }));
    auto user = keyboard.createEventSource();
    ASSERT_TRUE(user->postKey(KeyCode::shift, true, 0));
    ASSERT_TRUE(waitFor([&] { return keyboard.heldModifierFlags() == ModifierFlag::shift; }));

    const QString transcript = QStringLiteral("kept for pasting by hand");
    Clipboard::pastePreservingClipboard(transcript);
    // Real time for the snapshot and the one-second wait, the logic's clock following it.
    QElapsedTimer real;
    real.start();
    double followed = 0;
    waitFor([&] {
        const double now = double(real.nsecsElapsed()) / 1e9;
        queue.advance(now - followed);
        followed = now;
        return followed > PasteSimulator::heldModifierWaitLimit + 0.5;
    });
    queue.advance(Clipboard::restoreDelay + 0.1);
    EXPECT_EQ(target.vPresses(), 0);
    EXPECT_EQ(target.pasted(), "");
    EXPECT_EQ(clipboardAsSeenByAnotherProgram("UTF8_STRING"), transcript.toUtf8());
    ASSERT_TRUE(user->postKey(KeyCode::shift, false, 0));
}

// asksAfterMs: how long after the clipboard changed hands the target asks for its types. 30 ms
// is later than a Control+V sent at once reaches it (20 ms after the chord begins).
INSTANTIATE_TEST_SUITE_P(Table, PasteTimingDesktop,
                         ::testing::Values(TimingCase{"asksAtOnce", 0, true}, TimingCase{"asksAfter10ms", 10, true},
                                           TimingCase{"asksAfter30ms", 30, true},
                                           TimingCase{"asksOnlyWhenPasting", -1, true},
                                           TimingCase{"asksLaterThanTheWait", 400, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

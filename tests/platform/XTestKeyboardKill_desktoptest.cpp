#include "platform/KeyCodes.h"
#include "platform/linux/x11/XTestKeyboard.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <vector>

using namespace platform;

namespace {

// The X key codes held down on the server right now.
std::vector<int> keysHeldOnTheServer(Display* display)
{
    char keys[32];
    XQueryKeymap(display, keys);
    std::vector<int> held;
    for (int code = 8; code < 256; ++code) {
        if (keys[code / 8] & (1 << (code % 8)))
            held.push_back(code);
    }
    return held;
}

// Waits (real time, at most limitMs) for the server's key state to satisfy `done`.
template <typename Done>
bool waitForKeys(Display* display, Done done, int limitMs)
{
    for (int waited = 0; waited <= limitMs; waited += 5) {
        if (done(keysHeldOnTheServer(display)))
            return true;
        const timespec pause{0, 5 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return false;
}

// Control+Shift+V with 200 ms between its events: 1 s long, so that a kill lands in its middle.
const QList<SyntheticKeyEvent> slowChord{{KeyCode::control, true, 0}, {KeyCode::shift, true, 0},
                                         {KeyCode::v, true, 0},       {KeyCode::v, false, 0},
                                         {KeyCode::shift, false, 0},  {KeyCode::control, false, 0}};
constexpr double slowSpacing = 0.2;

class XTestKeyboardKillDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "needs an X server ($DISPLAY)";
        ASSERT_TRUE(keysHeldOnTheServer(display).empty());
        XTestKeyboard probe(qgetenv("DISPLAY"));
        control = int(probe.x11KeyCodeFor(KeyCode::control));
        ASSERT_NE(control, 0);
    }
    void TearDown() override
    {
        // Whatever the outcome, the desktop is left clean for the tests after this one.
        for (int code : keysHeldOnTheServer(display))
            XTestFakeKeyEvent(display, unsigned(code), False, CurrentTime);
        XSync(display, False);
        XCloseDisplay(display);
    }

    // Runs `chord` in a child process, which says when it has handed the chord over and then
    // waits; the child is killed with SIGKILL once the chord's first key is down on the server.
    // False when the chord was not seen to begin.
    template <typename Chord>
    bool killInTheMiddleOf(Chord chord)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return false;
        const pid_t child = fork();
        if (child == 0) {
            close(ready[0]);
            chord();
            const char sent = 1;
            (void)!write(ready[1], &sent, 1);
            for (;;)
                pause();
        }
        close(ready[1]);
        char sent = 0;
        const bool handedOver = read(ready[0], &sent, 1) == 1;
        close(ready[0]);
        const bool began =
            handedOver
            && waitForKeys(
                display,
                [&](const std::vector<int>& held) { return std::find(held.begin(), held.end(), control) != held.end(); },
                5000);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return began;
    }

    Display* display = nullptr;
    int control = 0;
};

// The application killed in the middle of a paste chord (kill -9) leaves no key held: the
// socket holder keeps its X connection open until the chord has run.
TEST_F(XTestKeyboardKillDesktop, aKillInTheMiddleOfAChordLeavesNoKeyHeld)
{
    ASSERT_TRUE(killInTheMiddleOf([] {
        // Kept, as the application keeps it, until the kill.
        auto* keyboard = new XTestKeyboard(qgetenv("DISPLAY"), nullptr, QStringLiteral(VANTU_SOCKET_HOLDER));
        keyboard->createEventSource()->postKeys(slowChord, slowSpacing);
    })) << "the chord did not begin";
    // The rest of the chord is 0.8 s long; a loaded machine gets a generous margin.
    EXPECT_TRUE(waitForKeys(
        display, [](const std::vector<int>& held) { return held.empty(); }, 5000))
        << "X key code " << keysHeldOnTheServer(display).front() << " still held";
}

// Without the holder, the X server drops the events still waiting out their delay when the
// connection closes: the chord's first key stays held. This is the fault the holder is for.
TEST_F(XTestKeyboardKillDesktop, withoutTheHolderAKillLeavesTheChordsFirstKeyHeld)
{
    const int controlKey = control;
    ASSERT_TRUE(killInTheMiddleOf([controlKey] {
        Display* own = XOpenDisplay(nullptr);
        XTestFakeKeyEvent(own, unsigned(controlKey), True, 0);
        XTestFakeKeyEvent(own, unsigned(controlKey), False, 800);
        XFlush(own);
    }));
    const timespec pause{1, 500 * 1000 * 1000}; // well past the dropped release's moment
    nanosleep(&pause, nullptr);
    const std::vector<int> held = keysHeldOnTheServer(display);
    EXPECT_NE(std::find(held.begin(), held.end(), control), held.end());
}

// A holder that cannot be started: the chord goes to the server untimed, all at once, so a
// kill cannot cut it off either.
TEST_F(XTestKeyboardKillDesktop, withoutAHolderProgramTheChordGoesUntimedAndLeavesNoKeyHeld)
{
    XTestKeyboard keyboard(qgetenv("DISPLAY"), nullptr, QStringLiteral("/nonexistent/vantu-socket-holder"));
    keyboard.createEventSource()->postKeys(slowChord, slowSpacing);
    XCloseDisplay(XOpenDisplay(nullptr));
    EXPECT_TRUE(waitForKeys(
        display, [](const std::vector<int>& held) { return held.empty(); }, 5000));
}

} // namespace

// The evdev key reader behind its interface: kernel input_event records written into pipes
// that stand in for /dev/input nodes, in a folder of stand-in nodes. Translation to key codes
// and flags, key repeat, a device that disappears mid-tap, dropped events, discovery as nodes
// come and go, and the double-tap rule on top (combinations do not count).
#include "platform/linux/evdev/EvdevDeviceProbe.h"
#include "platform/linux/evdev/EvdevKeyMonitor.h"
#include "platform/linux/evdev/EvdevKeyboardState.h"
#include "platform/linux/evdev/InputEventReader.h"
#include "platform/linux/evdev/OwnInputDevice.h"

#include "doubles/FakeWakeNotifier.h"
#include "doubles/InMemoryUserDefaults.h"
#include "doubles/VirtualMainQueue.h"
#include "input/DoubleTapHotkeyMonitor.h"
#include "platform/KeyCodes.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using platform::EvdevKeyboardState;
using platform::KeyEventKind;
namespace KeyCode = platform::KeyCode;
namespace Flag = platform::ModifierFlag;

namespace {

// Value-initialising leaves the time stamp zero, so a test sets only type, code and value. For
// EV_KEY the value is 1 for a press, 2 for a repeat and 0 for a release.
input_event record(int type, int code, int value)
{
    input_event e{};
    e.type = quint16(type);
    e.code = quint16(code);
    e.value = value;
    return e;
}

// Each record goes out in a write of its own, far below PIPE_BUF, so the pipe takes it whole. The
// ASSERT needs a void function and leaves only this one: the calling test runs on after a failure.
void writeRecords(int fd, std::initializer_list<input_event> events)
{
    for (const input_event& e : events)
        ASSERT_EQ(::write(fd, &e, sizeof e), ssize_t(sizeof e));
}

TEST(EvdevKeyboardStateTest, TranslatesKeysModifiersRepeatsAndButtons)
{
    // One state runs through all the steps, so each row's flags depend on the rows before it.
    // Inserting or moving a row changes what later rows must expect.
    EvdevKeyboardState state;
    using O = EvdevKeyboardState::Output;
    struct Step {
        int device, code, value;
        std::vector<O> expected;
        const char* what;
    };
    // Modifiers are counted across devices. With left Control held on device 1 and right Control
    // on device 2, letting go of the left one still reports the control flag, and only the release
    // on device 2 brings it to 0. Caps Lock works differently: its flag stays after the key is up,
    // which is why the Super, click and F5 rows all carry capsLock as well.
    const std::vector<Step> steps = {
        {1, KEY_LEFTCTRL, 1, {{KeyEventKind::flagsChanged, {KeyCode::control, Flag::control}}}, "Control down"},
        {1, KEY_LEFTCTRL, 2, {}, "a repeat of a held modifier is no new press"},
        {1, KEY_C, 1, {{KeyEventKind::keyDown, {KeyCode::c, Flag::control}}}, "C with Control held"},
        {1, KEY_C, 2, {}, "a repeating letter is not pressed again"},
        {1, KEY_C, 0, {}, "key releases are not reported"},
        {2, KEY_RIGHTCTRL, 1, {{KeyEventKind::flagsChanged, {KeyCode::rightControl, Flag::control}}}, "the other Control"},
        {1, KEY_LEFTCTRL, 0, {{KeyEventKind::flagsChanged, {KeyCode::control, Flag::control}}}, "still held on device 2"},
        {2, KEY_RIGHTCTRL, 0, {{KeyEventKind::flagsChanged, {KeyCode::rightControl, 0}}}, "all released"},
        {1, KEY_RIGHTALT, 1, {{KeyEventKind::flagsChanged, {KeyCode::rightOption, Flag::option}}}, "AltGr is right Option"},
        {1, KEY_RIGHTALT, 0, {{KeyEventKind::flagsChanged, {KeyCode::rightOption, 0}}}, ""},
        {1, KEY_CAPSLOCK, 1, {{KeyEventKind::flagsChanged, {KeyCode::capsLock, Flag::capsLock}}}, "Caps Lock locks"},
        {1, KEY_CAPSLOCK, 0, {}, "its release changes nothing"},
        {1, KEY_LEFTMETA, 1, {{KeyEventKind::flagsChanged, {KeyCode::command, Flag::command | Flag::capsLock}}}, "Super"},
        {3,
         BTN_LEFT,
         1,
         {{KeyEventKind::pointerButtonDown, {KeyCode::unknown, Flag::command | Flag::capsLock}}},
         "a click"},
        {3, BTN_LEFT, 0, {}, ""},
        {1, KEY_F5, 1, {{KeyEventKind::keyDown, {KeyCode::unknown, Flag::command | Flag::capsLock}}}, "an unnamed key"},
    };
    for (const Step& s : steps)
        EXPECT_EQ(state.keyEvent(s.device, s.code, s.value), s.expected) << s.what;
}

TEST(EvdevKeyboardStateTest, ADeviceThatGoesAwayReleasesWhatItHeld)
{
    EvdevKeyboardState state;
    state.keyEvent(1, KEY_LEFTCTRL, 1);
    state.keyEvent(2, KEY_LEFTSHIFT, 1);
    // Removing device 1 acts as the release of its Control. The flags sent along are those still
    // held elsewhere, here Shift on device 2.
    const auto released = state.deviceRemoved(1);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].event.keyCode, KeyCode::control);
    EXPECT_EQ(released[0].event.modifierFlags, Flag::shift);
    // The first removal forgot the device's keys, so a second one has nothing left to release.
    EXPECT_TRUE(state.deviceRemoved(1).empty());
}

TEST(EvdevKeyboardStateTest, ResynchronisingAfterDroppedEventsFollowsTheDevicesKeys)
{
    EvdevKeyboardState state;
    state.keyEvent(1, KEY_LEFTCTRL, 1);
    // The set is what the device holds now. Control is missing from it and is released, Shift is
    // new and is pressed, and A is held but yields no event, so two outputs come from three
    // differences. The release comes first: flags go to 0 and then to shift, never through control
    // and shift together.
    const auto out = state.resynchronise(1, {KEY_LEFTSHIFT, KEY_A});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].event, (platform::KeyEvent{KeyCode::control, 0}));
    EXPECT_EQ(out[1].event, (platform::KeyEvent{KeyCode::shift, Flag::shift}));
}

TEST(InputEventReaderTest, WholeRecordsOnlyAndTheStaleStretchAfterADropIsSkipped)
{
    // Non-blocking, so that a read from the drained pipe returns at once instead of waiting while
    // the write end is open.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
    platform::InputEventReader reader;
    std::vector<std::pair<int, int>> keys;
    int drops = 0;
    auto onKey = [&](int code, int value) { keys.emplace_back(code, value); };
    auto onDropped = [&] { ++drops; };

    const input_event a = record(EV_KEY, KEY_A, 1);
    ASSERT_EQ(::write(fds[1], &a, 10), 10); // half a record
    EXPECT_EQ(reader.readAvailable(fds[0], onKey, onDropped), platform::InputEventReader::Status::open);
    EXPECT_TRUE(keys.empty());
    // The rest of the same record. The reader has to keep the first 10 bytes between calls;
    // dropping them would lose KEY_A and shift the boundaries of the records that follow.
    ASSERT_EQ(::write(fds[1], reinterpret_cast<const char*>(&a) + 10, sizeof a - 10), ssize_t(sizeof a - 10));
    // SYN_DROPPED means the kernel's buffer overflowed, and what follows up to the next SYN_REPORT
    // is stale. B lies in that stretch and is skipped, C comes after it and counts. The EV_MSC
    // scan code is no key and reaches neither callback.
    writeRecords(fds[1], {record(EV_SYN, SYN_REPORT, 0), record(EV_MSC, MSC_SCAN, 30), record(EV_SYN, SYN_DROPPED, 0),
                          record(EV_KEY, KEY_B, 1), record(EV_SYN, SYN_REPORT, 0), record(EV_KEY, KEY_C, 1)});
    EXPECT_EQ(reader.readAvailable(fds[0], onKey, onDropped), platform::InputEventReader::Status::open);
    EXPECT_EQ(keys, (std::vector<std::pair<int, int>>{{KEY_A, 1}, {KEY_C, 1}}));
    EXPECT_EQ(drops, 1);

    ::close(fds[1]);
    // With the write end closed and the pipe empty, read() returns 0, the end of the file, which
    // the reader reports as gone.
    EXPECT_EQ(reader.readAvailable(fds[0], onKey, onDropped), platform::InputEventReader::Status::gone);
    ::close(fds[0]);
}

// Stand-in nodes are FIFOs; the probe says what each is by its name.
class NamedProbe : public platform::EvdevDeviceProbe {
public:
    std::optional<Kind> probe(int fd) override
    {
        // The probe is given only a descriptor, so the name comes from the link the kernel keeps
        // for it in /proc/self/fd. The last part of that path is the node's name, for example
        // event0-kbd.
        const QString name = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd)).section('/', -1);
        if (name.endsWith("-kbd"))
            return Kind{true, false, "Keyboard"};
        if (name.endsWith("-mouse"))
            return Kind{false, true, "Mouse"};
        // Reported as a true keyboard, so only its name can make the monitor leave it out.
        if (name.endsWith("-ours"))
            return Kind{true, false, platform::ownVirtualKeyboardName};
        return Kind{false, false, "Lid switch"};
    }
    // A FIFO cannot answer which keys are down, so the probe gives no answer rather than an empty
    // set.
    std::optional<std::set<int>> heldKeys(int) override { return std::nullopt; }
};

// Owns the write end of each FIFO under its node's name. An open write end is a plugged-in device;
// closing it is what a reader sees as unplugging.
struct StandInNodes {
    QTemporaryDir dir;
    std::map<QString, int> writers;
    QString add(const QString& name)
    {
        const QString path = dir.filePath(name);
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // Open the write end first without blocking the test: read end non-blocking, then writer.
        const int keepReader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        // Opening a FIFO for writing with O_NONBLOCK fails with ENXIO while nobody reads it, hence
        // the short-lived read end above. Once that is closed, a write needs another reader, so
        // the monitor must have opened the node before a test writes records to it.
        writers[name] = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        ::close(keepReader);
        return path;
    }
    // The name must be one that add() was given: operator[] would create an entry of 0 for any
    // other and close descriptor 0.
    void remove(const QString& name)
    {
        ::close(writers[name]);
        writers.erase(name);
        QFile::remove(dir.filePath(name));
    }
    ~StandInNodes()
    {
        for (auto& [name, fd] : writers)
            ::close(fd);
    }
};

// Lets the event loop deliver what the monitor's descriptors and folder watch report.
template <class Predicate>
bool pumpUntil(Predicate done)
{
    QElapsedTimer timer;
    timer.start();
    // The limit keeps a missing event from hanging the test. The condition is asked once more on
    // return, so one met in the last round still counts.
    while (!done() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(EvdevKeyMonitorTest, FindsKeyboardsAndPointersLeavesOutOthersAndItsOwnDeviceAndFollowsThem)
{
    // Declared before the monitor so that the folder and the write ends outlive it.
    StandInNodes nodes;
    nodes.add("event0-kbd");
    nodes.add("event1-lid");
    nodes.add("event2-ours");
    nodes.add("mouse0-not-an-event-node");
    platform::EvdevKeyMonitor monitor(nodes.dir.path(), std::make_unique<NamedProbe>(),
                                      QString::fromLatin1(platform::ownVirtualKeyboardName));
    std::vector<platform::KeyEvent> seen;
    EXPECT_FALSE(monitor.addMonitor(KeyEventKind::flagsChanged, platform::KeyMonitorScope::thisApplication, {}))
        << "the one stream serves the other-applications scope only";
    // Declared after the vector its handler fills, so it is destroyed first.
    const platform::KeyMonitorSubscription subscription =
        monitor.addMonitor(KeyEventKind::flagsChanged, platform::KeyMonitorScope::otherApplications,
                           [&](const platform::KeyEvent& e) { seen.push_back(e); });
    monitor.start();
    // No events are pumped before this check: start() itself has to scan the folder. Of the four
    // nodes only event0-kbd is left.
    EXPECT_EQ(monitor.deviceCount(), 1);
    EXPECT_TRUE(monitor.isReadingKeyboards());
    EXPECT_TRUE(monitor.accessProblem().isEmpty());

    nodes.add("event3-mouse");
    // The new node is noticed through the event loop, hence the wait. Pointers count as devices
    // too, which makes 2.
    ASSERT_TRUE(pumpUntil([&] { return monitor.deviceCount() == 2; })) << "a device that comes is followed";

    writeRecords(nodes.writers["event0-kbd"], {record(EV_KEY, KEY_LEFTCTRL, 1), record(EV_SYN, SYN_REPORT, 0)});
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen[0], (platform::KeyEvent{KeyCode::control, Flag::control}));

    // Unplugged while Control is held: it is let go.
    nodes.remove("event0-kbd");
    // No release record was written: the event comes from the loss of the device. Only the mouse
    // then remains, so the count is 1 and no keyboard is being read.
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[1], (platform::KeyEvent{KeyCode::control, 0}));
    ASSERT_TRUE(pumpUntil([&] { return monitor.deviceCount() == 1; }));
    EXPECT_FALSE(monitor.isReadingKeyboards());
}

TEST(EvdevKeyMonitorTest, NodesThatCannotBeOpenedGiveTheInputGroupMessage)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root opens every node; the message is checked by its text below";
    StandInNodes nodes;
    const QString path = nodes.add("event0-kbd");
    ::chmod(QFile::encodeName(path).constData(), 0);
    platform::EvdevKeyMonitor monitor(nodes.dir.path(), std::make_unique<NamedProbe>());
    monitor.start();
    EXPECT_EQ(monitor.accessProblem(), platform::EvdevKeyMonitor::permissionMessage(nodes.dir.path()));
}

TEST(EvdevKeyMonitorTest, ThePermissionMessageSaysWhatIsMissingAndTheCommandThatGrantsIt)
{
    const QString message = platform::EvdevKeyMonitor::permissionMessage("/dev/input");
    EXPECT_TRUE(message.contains("/dev/input"));
    EXPECT_TRUE(message.contains("input group"));
    EXPECT_TRUE(message.contains("sudo usermod -aG input \"$USER\""));
}

// The double-tap rule on the evdev stream: a Control used for a shortcut is no tap.
TEST(EvdevKeyMonitorTest, TheDoubleTapRuleHoldsOnTheEvdevStream)
{
    // Time between taps passes only through queue.advance(), so the pauses are exact however long
    // the reads take.
    VirtualMainQueue queue;
    InMemoryUserDefaults defaults;
    FakeWakeNotifier wake;
    StandInNodes nodes;
    nodes.add("event0-kbd");
    auto* monitor = new platform::EvdevKeyMonitor(nodes.dir.path(), std::make_unique<NamedProbe>());
    monitor->start();
    // Counts what reached the handlers, so the test waits for the reads and nothing else.
    int delivered = 0;
    std::vector<platform::KeyMonitorSubscription> subscriptions;
    for (auto kind : {KeyEventKind::flagsChanged, KeyEventKind::keyDown})
        subscriptions.push_back(monitor->addMonitor(kind, platform::KeyMonitorScope::otherApplications,
                                                    [&](const platform::KeyEvent&) { ++delivered; }));
    // Kept so that the slot can be handed back before the monitor is deleted; otherwise it would
    // point at a destroyed object.
    platform::KeyEventSource* previous = platform::ServiceSlot<platform::KeyEventSource>::tryGet();
    platform::installKeyEventSource(monitor);
    int taps = 0;
    {
        DoubleTapHotkeyMonitor doubleTap([&] { ++taps; }, 0.35);
        doubleTap.start();
        const int kbd = nodes.writers["event0-kbd"];
        // Waits until the handlers have seen the batch before the clock moves on. A shortcut
        // counts 3: Control down, letter down, Control up, as letter releases are not reported.
        auto press = [&](std::initializer_list<input_event> events, int reported) {
            const int before = delivered;
            writeRecords(kbd, events);
            ASSERT_TRUE(pumpUntil([&] { return delivered == before + reported; }));
        };
        // Control+A, Control+C: shortcuts, not taps.
        press({record(EV_KEY, KEY_LEFTCTRL, 1), record(EV_KEY, KEY_A, 1), record(EV_KEY, KEY_A, 0),
               record(EV_KEY, KEY_LEFTCTRL, 0)},
              3);
        queue.advance(0.1);
        press({record(EV_KEY, KEY_LEFTCTRL, 1), record(EV_KEY, KEY_C, 1), record(EV_KEY, KEY_C, 0),
               record(EV_KEY, KEY_LEFTCTRL, 0)},
              3);
        EXPECT_EQ(taps, 0);
        queue.advance(0.5);
        // Two clean taps, with a held-key repeat in the first.
        press({record(EV_KEY, KEY_LEFTCTRL, 1), record(EV_KEY, KEY_LEFTCTRL, 2), record(EV_KEY, KEY_LEFTCTRL, 0)}, 2);
        // 0.2 lies within the 0.35 given to the monitor, so this tap and the next make one double
        // tap. The repeat in the first tap was not reported, hence 2 events and not 3.
        queue.advance(0.2);
        press({record(EV_KEY, KEY_LEFTCTRL, 1), record(EV_KEY, KEY_LEFTCTRL, 0)}, 2);
        EXPECT_EQ(taps, 1);
    }
    // Runs after the inner scope has destroyed the double-tap monitor, and before the source it
    // listened to is deleted.
    platform::installKeyEventSource(previous);
    delete monitor;
}

} // namespace

// Our uinput keyboard with the kernel's set-up behind its seam: the device node is a FIFO, so
// the input_event records it writes are read back by our own evdev reader. The paste chords
// of the targets as kernel records (each change ended by SYN_REPORT), the evdev reader leaving
// our device out by the name it was made under, the device taken away again, and the choice
// between the ways of a Wayland session.
#include "platform/linux/evdev/EvdevDeviceProbe.h"
#include "platform/linux/evdev/EvdevKeyMonitor.h"
#include "platform/linux/evdev/EvdevKeyboardState.h"
#include "platform/linux/evdev/InputEventReader.h"
#include "platform/linux/evdev/OwnInputDevice.h"
#include "platform/linux/uinput/UinputDeviceControl.h"
#include "platform/linux/uinput/UinputKeyboard.h"
#include "platform/linux/wayland/WaylandAccessibilityTrust.h"
#include "platform/linux/wayland/WaylandKeyRoute.h"
#include "platform/linux/wayland/WaylandKeyboard.h"
#include "platform/linux/wayland/WaylandSession.h"
#include "platform/linux/x11/X11PasteChords.h"
#include "platform/linux/x11/XTestKeyboard.h"

#include "doubles/VirtualMainQueue.h"
#include "input/PasteSimulator.h"
#include "platform/KeyCodes.h"
#include "support/DesktopTools.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace platform;
namespace Flag = ModifierFlag;

namespace {

// The kernel's side, recorded: what the device was declared as, and whether it was taken away.
struct ControlLog {
    // Guards name and keys, so that create() may run on another thread than the checks. The two
    // counters are atomic and are read without it.
    std::mutex mutex;
    QByteArray name;
    std::vector<int> keys;
    std::atomic<int> created{0};
    std::atomic<int> destroyed{0};
};

// Takes the place of the kernel calls that make and remove the device. With accept false it plays
// a kernel that refuses. The log is shared because the keyboard owns this object, and the tests
// still read the log after both are gone.
class RecordingControl : public UinputDeviceControl {
public:
    RecordingControl(std::shared_ptr<ControlLog> log, bool accept = true) : log_(std::move(log)), accept_(accept) {}
    bool create(int, const QByteArray& name, const std::vector<int>& keys) override
    {
        std::lock_guard lock(log_->mutex);
        log_->name = name;
        log_->keys = keys;
        // A refused request still records its name and keys but is not counted as a device.
        if (accept_)
            ++log_->created;
        return accept_;
    }
    void destroy(int) override { ++log_->destroyed; }

private:
    std::shared_ptr<ControlLog> log_;
    bool accept_;
};

// A FIFO standing in for /dev/uinput; its read end is held so the keyboard can open it.
struct StandInNode {
    QTemporaryDir dir;
    QString path;
    int reader = -1;
    // The file name can be chosen because NamedProbe tells nodes apart by it.
    explicit StandInNode(const QString& name = QStringLiteral("uinput"))
    {
        path = dir.filePath(name);
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // Without O_NONBLOCK this open would wait for a writer that does not exist yet, and
        // drain() would hang on an empty FIFO.
        reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    }
    ~StandInNode()
    {
        if (reader >= 0)
            ::close(reader);
    }
    // Takes the records out of the FIFO, so each call returns just those written since the one
    // before.
    std::vector<input_event> drain() const
    {
        std::vector<input_event> records;
        input_event e;
        // Anything but a whole record ends the loop: -1 when the FIFO is empty, 0 when nobody has
        // it open for writing.
        while (::read(reader, &e, sizeof e) == ssize_t(sizeof e))
            records.push_back(e);
        return records;
    }
};

// The focused window's chord, and our uinput keyboard as the way keys go.
class UinputOnlySynthesizer : public KeyboardSynthesizer {
public:
    // PasteSimulator is given no keyboard by the test; it finds this one through the installed
    // pointer. The destructor clears that pointer so that no later paste reaches an object that is
    // gone.
    explicit UinputOnlySynthesizer(UinputKeyboard& keyboard) : keyboard_(keyboard) { installKeyboardSynthesizer(this); }
    ~UinputOnlySynthesizer() override { installKeyboardSynthesizer(nullptr); }
    std::unique_ptr<SyntheticKeySource> createEventSource() override { return keyboard_.createEventSource(); }
    quint64 heldModifierFlags() override { return 0; }
    PasteChord pasteChordForFocusedWindow() override { return chord; }
    // Set by the test before each paste, in place of asking which window has the focus.
    PasteChord chord;

private:
    UinputKeyboard& keyboard_;
};

// Feeds the records through a pipe to the reader and the key state used for real devices, and
// returns what they make of them. Reader and state are new on each call, so no key held in one
// case carries over to the next.
std::vector<EvdevKeyboardState::Output> readWithOurReader(const std::vector<input_event>& records)
{
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_NONBLOCK), 0);
    // The pipe has no reader while this loop runs, so the records must fit its buffer. The longest
    // case is 12 small records, far below that.
    for (const input_event& e : records)
        EXPECT_EQ(::write(fds[1], &e, sizeof e), ssize_t(sizeof e));
    ::close(fds[1]);
    InputEventReader reader;
    EvdevKeyboardState state;
    std::vector<EvdevKeyboardState::Output> outputs;
    reader.readAvailable(
        fds[0],
        [&](int code, int value) {
            // One key change may give no output at all, as the release of V does in the cases
            // below, so the results are appended as a range.
            auto out = state.keyEvent(1, code, value);
            outputs.insert(outputs.end(), out.begin(), out.end());
        },
        [] {});
    ::close(fds[0]);
    return outputs;
}

// A keyboard on a stand-in node, started and ready.
class AStartedUinputKeyboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // start() can return before the device exists, so the tests begin only once the keyboard
        // reports ready.
        keyboard.start();
        ASSERT_TRUE(desktoptest::waitFor([&] { return keyboard.isReady(); }));
    }

    VirtualMainQueue queue;
    StandInNode node;
    std::shared_ptr<ControlLog> log = std::make_shared<ControlLog>();
    // Declared after node and log, because it is built from both, and so destroyed while the FIFO
    // is still there.
    UinputKeyboard keyboard{node.path, std::make_unique<RecordingControl>(log)};
};

TEST_F(AStartedUinputKeyboard, EachTargetsPasteChordIsWrittenAsKernelRecordsEndedBySynReport)
{
    {
        std::lock_guard lock(log->mutex);
        EXPECT_EQ(log->name, QByteArray(ownVirtualKeyboardName));
        for (int key : {KEY_LEFTCTRL, KEY_RIGHTCTRL, KEY_LEFTSHIFT, KEY_V, KEY_INSERT})
            EXPECT_NE(std::find(log->keys.begin(), log->keys.end(), key), log->keys.end()) << "key " << key << " declared";
    }
    UinputOnlySynthesizer synthesizer(keyboard);

    using O = EvdevKeyboardState::Output;
    const struct {
        const char* window;
        std::vector<std::pair<int, int>> keys; // (code, value) in order
        // Shorter than keys, because the release of an ordinary key is not reported: the 4 changes
        // of mousepad's chord give 3 outputs, the 6 of foot's give 5.
        std::vector<O> seen;                   // what our evdev reader makes of them
    } cases[] = {
        {"mousepad",
         {{KEY_LEFTCTRL, 1}, {KEY_V, 1}, {KEY_V, 0}, {KEY_LEFTCTRL, 0}},
         {{KeyEventKind::flagsChanged, {KeyCode::control, Flag::control}},
          {KeyEventKind::keyDown, {KeyCode::v, Flag::control}},
          {KeyEventKind::flagsChanged, {KeyCode::control, 0}}}},
        {"foot",
         {{KEY_LEFTCTRL, 1}, {KEY_LEFTSHIFT, 1}, {KEY_V, 1}, {KEY_V, 0}, {KEY_LEFTSHIFT, 0}, {KEY_LEFTCTRL, 0}},
         {{KeyEventKind::flagsChanged, {KeyCode::control, Flag::control}},
          {KeyEventKind::flagsChanged, {KeyCode::shift, Flag::control | Flag::shift}},
          {KeyEventKind::keyDown, {KeyCode::v, Flag::control | Flag::shift}},
          {KeyEventKind::flagsChanged, {KeyCode::shift, Flag::control}},
          {KeyEventKind::flagsChanged, {KeyCode::control, 0}}}},
        {"xterm",
         {{KEY_LEFTSHIFT, 1}, {KEY_INSERT, 1}, {KEY_INSERT, 0}, {KEY_LEFTSHIFT, 0}},
         {{KeyEventKind::flagsChanged, {KeyCode::shift, Flag::shift}},
          {KeyEventKind::keyDown, {KeyCode::insert, Flag::shift}},
          {KeyEventKind::flagsChanged, {KeyCode::shift, 0}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        // The same text serves as both arguments, so a chord is found whichever of them the lookup
        // goes by.
        synthesizer.chord = X11PasteChords::forWindowClass(c.window, c.window);
        bool sent = false;
        PasteSimulator::pasteFromClipboard([&] { sent = true; });
        // The chord's events are scheduled on the virtual queue; one second of its time lets them
        // all run without a real wait.
        queue.advance(1.0);
        EXPECT_TRUE(sent);
        const std::vector<input_event> records = node.drain();
        // Two records for each key change, so foot's 6 changes make 12. Even places hold the key
        // and odd ones its report. A stray record from the previous case would also show in this
        // count.
        ASSERT_EQ(records.size(), 2 * c.keys.size());
        for (size_t i = 0; i < c.keys.size(); ++i) {
            const input_event& key = records[2 * i];
            const input_event& syn = records[2 * i + 1];
            EXPECT_EQ(key.type, EV_KEY);
            EXPECT_EQ((std::pair<int, int>{key.code, key.value}), c.keys[i]) << "event " << i;
            EXPECT_EQ(syn.type, EV_SYN) << "event " << i << " is ended by a report";
            EXPECT_EQ(syn.code, SYN_REPORT);
        }
        EXPECT_EQ(readWithOurReader(records), c.seen);
    }
}

// Tells nodes apart by their file names; the node our keyboard writes to carries the name the
// kernel was given for it, as libevdev would read it from the real device.
class NamedProbe : public EvdevDeviceProbe {
public:
    explicit NamedProbe(std::shared_ptr<ControlLog> log) : log_(std::move(log)) {}
    std::optional<Kind> probe(int fd) override
    {
        // The link under /proc/self/fd names the path the descriptor was opened by; its last part
        // is, for example, event0-kbd.
        const QString file = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd)).section('/', -1);
        if (file.endsWith("-kbd"))
            return Kind{true, false, "AT Translated Set 2 keyboard"};
        std::lock_guard lock(log_->mutex);
        // Our node claims to be a keyboard like the other, so the monitor can tell it apart by the
        // name alone.
        return Kind{true, false, QString::fromUtf8(log_->name)};
    }
    std::optional<std::set<int>> heldKeys(int) override { return std::nullopt; }

private:
    std::shared_ptr<ControlLog> log_;
};

TEST(UinputKeyboardTest, TheEvdevReaderLeavesOurDeviceOutByTheNameItWasMadeUnder)
{
    VirtualMainQueue queue;
    // Both FIFOs lie in one folder, which the monitor is given as its device folder, so it comes
    // upon our node as well as the user's.
    StandInNode node(QStringLiteral("event7-uinput"));
    const QString kbdPath = node.dir.filePath("event0-kbd");
    ASSERT_EQ(::mkfifo(QFile::encodeName(kbdPath).constData(), 0600), 0);
    // Opening a FIFO for writing with O_NONBLOCK fails while nobody has it open for reading, so a
    // read end is held until the monitor has its own.
    const int kbdHold = ::open(QFile::encodeName(kbdPath).constData(), O_RDONLY | O_NONBLOCK);
    const int kbd = ::open(QFile::encodeName(kbdPath).constData(), O_WRONLY | O_NONBLOCK);

    auto log = std::make_shared<ControlLog>();
    UinputKeyboard keyboard(node.path, std::make_unique<RecordingControl>(log));
    keyboard.start();
    ASSERT_TRUE(desktoptest::waitFor([&] { return keyboard.isReady(); }));

    EvdevKeyMonitor monitor(node.dir.path(), std::make_unique<NamedProbe>(log),
                            QString::fromLatin1(ownVirtualKeyboardName));
    std::vector<KeyEvent> seen;
    std::vector<KeyMonitorSubscription> subscriptions;
    for (auto kind : {KeyEventKind::flagsChanged, KeyEventKind::keyDown})
        subscriptions.push_back(
            monitor.addMonitor(kind, KeyMonitorScope::otherApplications, [&](const KeyEvent& e) { seen.push_back(e); }));
    // The monitor must have opened the keyboard's node when this returns: the held read end is
    // closed next, and a FIFO without a reader cannot be written.
    monitor.start();
    ::close(kbdHold);
    EXPECT_EQ(monitor.deviceCount(), 1) << "the user's keyboard only";

    auto source = keyboard.createEventSource();
    ASSERT_TRUE(source);
    source->postKeys({{KeyCode::control, true, Flag::control},
                      {KeyCode::v, true, Flag::control},
                      {KeyCode::v, false, Flag::control},
                      {KeyCode::control, false, 0}},
                     0.02);
    queue.advance(0.1);
    // Then a key of the user's, read after ours were written.
    const input_event press[] = {{{}, EV_KEY, KEY_LEFTSHIFT, 1}, {{}, EV_SYN, SYN_REPORT, 0}};
    ASSERT_EQ(::write(kbd, press, sizeof press), ssize_t(sizeof press));
    ASSERT_TRUE(desktoptest::waitFor([&] { return !seen.empty(); }));
    // Had the monitor read our node too, the chord would add three events: Control down, V and
    // Control up.
    ASSERT_EQ(seen.size(), 1u) << "our paste is not taken for the user's keys";
    EXPECT_EQ(seen[0], (KeyEvent{KeyCode::shift, Flag::shift}));
    ::close(kbd);
}

TEST(UinputKeyboardTest, TheDeviceIsTakenAwayWhenTheKeyboardAndItsLastSourceAreGone)
{
    VirtualMainQueue queue;
    StandInNode node;
    auto log = std::make_shared<ControlLog>();
    std::unique_ptr<SyntheticKeySource> source;
    {
        UinputKeyboard keyboard(node.path, std::make_unique<RecordingControl>(log));
        keyboard.start();
        ASSERT_TRUE(desktoptest::waitFor([&] { return keyboard.isReady(); }));
        source = keyboard.createEventSource();
        // Only the press is posted, so the source is destroyed with Control still down.
        ASSERT_TRUE(source->postKey(KeyCode::control, true, Flag::control));
    }
    EXPECT_EQ(log->destroyed, 0) << "a source still holds it";
    // The last owner goes here: the held key is released first, then the device is destroyed, both
    // before reset() returns.
    source.reset();
    EXPECT_EQ(log->destroyed, 1);
    const auto records = node.drain();
    // Control down, its report, Control up, its report; the release is therefore at index 2.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ((std::pair<int, int>{records[2].code, records[2].value}), (std::pair<int, int>{KEY_LEFTCTRL, 0}))
        << "the key the source left down is released first";
}

// A Dvorak layout has V where QWERTY has the full stop, and the compositor reads our keys
// through the user's layout: the keys go where the layout has them, and come up where they
// went down.
TEST_F(AStartedUinputKeyboard, KeysGoWhereTheUsersLayoutHasThem)
{
    {
        std::lock_guard lock(log->mutex);
        EXPECT_NE(std::find(log->keys.begin(), log->keys.end(), KEY_DOT), log->keys.end()) << "every key is declared";
    }
    int layout = KEY_DOT; // where V is
    // The lookup gives the kernel code for a key in the current layout, or -1 where the layout has
    // none. It reads layout by reference, so the test can change the layout between two keys.
    auto source = keyboard.createEventSource({}, [&](quint16 keyCode) { return keyCode == KeyCode::v ? layout : -1; });
    ASSERT_TRUE(source);
    EXPECT_FALSE(source->postKey(KeyCode::control, true, Flag::control)) << "a key the layout lacks is not sent";
    ASSERT_TRUE(source->postKey(KeyCode::v, true, 0));
    layout = KEY_K; // the layout changed while V is held
    // The release has to use the code remembered from the press. Looking it up again would release
    // KEY_K and leave KEY_DOT held down.
    ASSERT_TRUE(source->postKey(KeyCode::v, false, 0));
    // A new press asks the lookup again and goes to KEY_K.
    source->postKeys({{KeyCode::v, true, 0}, {KeyCode::v, false, 0}}, 0.02);
    queue.advance(0.1);
    std::vector<std::pair<int, int>> keys;
    for (const input_event& e : node.drain())
        if (e.type == EV_KEY)
            keys.emplace_back(e.code, e.value);
    // Only key records are compared. The refused Control leaves no trace, and the pair that spans
    // the layout change stays on KEY_DOT.
    EXPECT_EQ(keys, (std::vector<std::pair<int, int>>{{KEY_DOT, 1}, {KEY_DOT, 0}, {KEY_K, 1}, {KEY_K, 0}}));
}

TEST(UinputKeyboardTest, WithoutAWritableNodeOrWhenTheKernelRefusesThereIsNoWay)
{
    VirtualMainQueue queue;
    auto log = std::make_shared<ControlLog>();
    {
        QTemporaryDir dir;
        // The folder is empty, so opening the node fails within start() and no waiting is needed.
        UinputKeyboard keyboard(dir.filePath("uinput"), std::make_unique<RecordingControl>(log));
        keyboard.start();
        EXPECT_FALSE(keyboard.isUsable()) << "no node";
        EXPECT_FALSE(keyboard.createEventSource());
    }
    // Root may write a file whatever its mode says, so this case would prove nothing there.
    if (::geteuid() != 0) {
        StandInNode node;
        ::chmod(QFile::encodeName(node.path).constData(), 0400);
        UinputKeyboard keyboard(node.path, std::make_unique<RecordingControl>(log));
        keyboard.start();
        EXPECT_FALSE(keyboard.isUsable()) << "a node that cannot be written";
    }
    StandInNode node;
    UinputKeyboard keyboard(node.path, std::make_unique<RecordingControl>(log, false));
    keyboard.start();
    // The node opens this time and the refusal comes from create(), which may answer after start()
    // has returned; hence the wait.
    ASSERT_TRUE(desktoptest::waitFor([&] { return !keyboard.isUsable(); })) << "the kernel refused the device";
    EXPECT_FALSE(keyboard.createEventSource());
    // The three keyboards share one log, so this covers them all.
    EXPECT_EQ(log->created, 0);
}

TEST(WaylandKeyRouteTest, VirtualKeyboardWhereOfferedElseUinputAndXTestForXWaylandWindows)
{
    using R = WaylandKeyRoute;
    // The rule behind the rows: a focused XWayland window gets XTest if there is one. Otherwise
    // the order is the virtual keyboard, uinput, and XTest last. The final row shows that focus on
    // an XWayland window without XTest falls back to that order.
    const struct {
        WaylandKeyWays ways; // focused XWayland window, virtual keyboard, uinput, XTest
        R route;
        const char* what;
    } cases[] = {
        {{false, true, true, true}, R::virtualKeyboard, "sway: the compositor's keyboard first"},
        {{false, false, true, true}, R::uinput, "GNOME, KDE: our kernel keyboard"},
        {{true, false, true, true}, R::xtest, "an XWayland window: XTest, which our X11 monitor hears as ours"},
        {{true, true, false, true}, R::xtest, "an XWayland window on sway"},
        {{true, false, false, false}, R::none, "no XWayland connection"},
        {{false, false, false, true}, R::xtest, "nothing else: XTest still reaches XWayland windows"},
        {{false, false, false, false}, R::none, "nothing at all"},
        {{true, true, true, false}, R::virtualKeyboard, "XWayland focus told but XTest missing"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseWaylandKeyRoute(c.ways), c.route) << c.what;
}

// No compositor and no X display here: the paste then goes through uinput or nowhere, and
// the trust says so.
TEST(WaylandKeyRouteTest, WithoutAVirtualKeyboardTheTrustAndThePasteFollowUinput)
{
    VirtualMainQueue queue;
    // Neither this compositor nor the display below is expected to exist, and the two assertions
    // make sure of it, so that uinput is the one way left to test.
    WaylandSession session("vantu-test-no-such-compositor");
    XTestKeyboard xtest(":9876");
    ASSERT_FALSE(session.isConnected());
    ASSERT_FALSE(xtest.isUsable());
    {
        // Without a uinput keyboard no way is left, and trust, reach and event source must all
        // agree on that.
        WaylandKeyboard keyboard(session, xtest, nullptr);
        WaylandAccessibilityTrust trust(keyboard);
        EXPECT_FALSE(keyboard.reachesWaylandWindows());
        EXPECT_FALSE(trust.isProcessTrusted());
        EXPECT_FALSE(keyboard.createEventSource());
    }
    StandInNode node;
    auto log = std::make_shared<ControlLog>();
    UinputKeyboard uinput(node.path, std::make_unique<RecordingControl>(log));
    WaylandKeyboard keyboard(session, xtest, &uinput);
    WaylandAccessibilityTrust trust(keyboard);
    // The same uinput object goes through its stages here: no trust before start(), trust from
    // start() on, and still trust once the device is ready. The trust object is not rebuilt, so it
    // must ask the keyboard anew each time.
    EXPECT_FALSE(trust.isProcessTrusted()) << "before the device is asked for";
    uinput.start();
    EXPECT_TRUE(trust.isProcessTrusted()) << "while it is being made";
    ASSERT_TRUE(desktoptest::waitFor([&] { return uinput.isReady(); }));
    EXPECT_TRUE(trust.isProcessTrusted());
    auto source = keyboard.createEventSource();
    ASSERT_TRUE(source);
    source->postKeys({{KeyCode::v, true, 0}, {KeyCode::v, false, 0}}, 0.02);
    queue.advance(0.1);
    // A press and a release, each followed by its report, make four records.
    EXPECT_EQ(node.drain().size(), 4u) << "the keys went through uinput";
}

} // namespace

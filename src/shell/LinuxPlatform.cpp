#include "shell/LinuxPlatform.h"

#include "platform/linux/sound/DesktopCapturePermissions.h"
#include "platform/linux/text/EnglishGrammarChecker.h"
#include "platform/linux/text/X11FocusedWindowId.h"
#include "platform/linux/wayland/ForeignToplevelFocusedWindow.h"
#include "platform/linux/files/JsonUserDefaults.h"
#include "platform/linux/files/PasteboardSnapshotFile.h"
#include "platform/linux/network/ProcNetPortListeners.h"
#include "platform/linux/session/GnomeCustomShortcut.h"
#include "platform/linux/session/LogindWakeNotifier.h"
#include "platform/linux/session/XdgAutostartEntry.h"
#include "platform/linux/recognizer/PocketSphinxModels.h"
#include "platform/linux/recognizer/PocketSphinxRecognizerFactory.h"
#include "platform/linux/sound/PulseAudioInput.h"
#include "platform/linux/sound/PulseAudioOutput.h"
#include "platform/linux/sound/SndfileUploadWavWriter.h"
#include "platform/linux/session/QtMainQueue.h"
#include "platform/linux/session/RealtimeKitThreadPriority.h"
#include "platform/linux/evdev/EvdevDeviceProbe.h"
#include "platform/linux/evdev/EvdevKeyMonitor.h"
#include "platform/linux/evdev/MergedKeyEventSource.h"
#include "platform/linux/evdev/OwnInputDevice.h"
#include "platform/linux/uinput/UinputKeyboard.h"
#include "platform/linux/wayland/DataControlPasteboard.h"
#include "platform/linux/wayland/RemoteDesktopPortal.h"
#include "platform/linux/wayland/WaylandAccessibilityTrust.h"
#include "platform/linux/wayland/WaylandSession.h"
#include "platform/linux/wayland/WaylandKeyboard.h"
#include "platform/linux/x11/QtPasteboard.h"
#include "platform/linux/session/QuitOnTerminationSignal.h"
#include "platform/linux/x11/SyntheticKeyEchoes.h"
#include "platform/linux/x11/X11AccessibilityTrust.h"
#include "platform/linux/x11/X11DesktopWindowSystem.h"
#include "platform/linux/x11/X11KeyMonitor.h"
#include "platform/linux/x11/XTestKeyboard.h"
#include "platform/FileLocations.h"
#include "settings/AppSettings.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

struct LinuxPlatform::Services {
    // In dependency order: later members may use earlier ones while they are made.
    platform::QtMainQueue mainQueue;
    platform::JsonUserDefaults defaults{platform::JsonUserDefaults::defaultFilePath()};
    platform::PocketSphinxModels recognizerModels;
    // The decoder keeps up with speech on a busy machine only above the other programs' priority.
    platform::RealtimeKitThreadPriority decoderPriority;
    platform::PocketSphinxRecognizerFactory recognizerFactory{recognizerModels, platform::supportDirectory(),
                                                              &decoderPriority};
    platform::DesktopCapturePermissions capturePermissions;
    platform::PulseAudioInput audioInput;
    platform::PulseAudioOutput audioOutput;
    platform::SyntheticKeyEchoes syntheticKeyEchoes;
    platform::X11KeyMonitor keyMonitor{{}, &syntheticKeyEchoes};
    platform::XTestKeyboard keyboard{{}, &syntheticKeyEchoes};
    platform::X11AccessibilityTrust accessibilityTrust{keyboard};
    platform::QtPasteboard pasteboard;
    platform::QtPasteboard selection{QClipboard::Selection};
    platform::PasteboardSnapshotFile pasteboardSnapshot;
    platform::LogindWakeNotifier wakeNotifier;
    platform::XdgAutostartEntry loginItem;
    platform::EnglishGrammarChecker grammarChecker{[] { return AppSettings::selectedLanguage().code(); }};
    platform::QuitOnTerminationSignal quitOnSignal;
    platform::ProcNetPortListeners portListeners;
    platform::SndfileUploadWavWriterFactory uploadWavWriters;
    platform::X11DesktopWindowSystem windowSystem;
    platform::GnomeCustomShortcut desktopShortcuts;
    platform::X11FocusedWindowId focusedWindow;
};

// A Wayland session, with our windows on XWayland: keys typed into native windows, the paste
// into them and the clipboard go through the compositor; XWayland windows keep the X11 ways.
struct LinuxPlatform::WaylandServices {
    explicit WaylandServices(Services& x11)
        : x11KeyMonitor(x11.keyMonitor),
          keyboard(
              session, x11.keyboard, &uinput,
              [this](std::function<void()> then) { clipboard.afterWrites(std::move(then)); }, &portal),
          accessibilityTrust(keyboard)
    {
    }

    platform::KeyEventSource& x11KeyMonitor;
    // The keys of native windows reach no X client: they are read from the keyboards
    // themselves. Our own paste never shows there: the compositor's virtual keyboard and XTest
    // are no evdev devices, and our uinput keyboard is left out by its name.
    platform::EvdevKeyMonitor keyMonitor{QStringLiteral("/dev/input"), std::make_unique<platform::LibevdevDeviceProbe>(),
                                         QString::fromLatin1(platform::ownVirtualKeyboardName)};
    // Keys of virtual keyboards (on-screen keyboards, remote desktops) typed into XWayland
    // windows reach no evdev node but the X11 monitor: both are heard, each key once.
    platform::MergedKeyEventSource keyEvents{keyMonitor, x11KeyMonitor};
    platform::WaylandSession session;
    // For compositors without a virtual keyboard for clients (GNOME, KDE): the portal's
    // keyboard once the user agreed, else our uinput keyboard where /dev/uinput is writable.
    platform::RemoteDesktopPortal portal;
    platform::UinputKeyboard uinput;
    platform::DataControlPasteboard clipboard{session};
    platform::WaylandKeyboard keyboard;
    platform::WaylandAccessibilityTrust accessibilityTrust;
    // Native windows' keys are seen only through the keyboards themselves.
    platform::ForeignToplevelFocusedWindow focusedWindow{session, [this] { return keyMonitor.isReadingKeyboards(); }};
};

namespace {

bool inWaylandSession()
{
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return display && *display && QGuiApplication::platformName() == QStringLiteral("xcb");
}

} // namespace

LinuxPlatform::LinuxPlatform() : services_(std::make_unique<Services>())
{
    Services& s = *services_;
    platform::installMainQueue(&s.mainQueue);
    platform::installUserDefaults(&s.defaults);
    platform::installSpeechRecognizerCatalog(&s.recognizerModels);
    platform::installSpeechRecognizerFactory(&s.recognizerFactory);
    platform::installCapturePermissions(&s.capturePermissions);
    platform::installAudioInput(&s.audioInput);
    platform::installAudioOutput(&s.audioOutput);
    platform::installKeyEventSource(&s.keyMonitor);
    platform::installKeyboardSynthesizer(&s.keyboard);
    platform::installAccessibilityTrust(&s.accessibilityTrust);
    platform::installPasteboard(&s.pasteboard);
    if (inWaylandSession())
        startWaylandServices();
    else
        platform::installFocusedWindow(&s.focusedWindow);
    if (QGuiApplication::clipboard()->supportsSelection())
        platform::installSelectionPasteboard(&s.selection);
    platform::installPasteboardSafekeeping(&s.pasteboardSnapshot);
    platform::installWakeNotifier(&s.wakeNotifier);
    platform::installLoginItem(&s.loginItem);
    platform::installGrammarChecker(&s.grammarChecker);
    platform::installPortListeners(&s.portListeners);
    platform::installUploadWavWriterFactory(&s.uploadWavWriters);
    platform::installDesktopWindowSystem(&s.windowSystem);
    if (s.desktopShortcuts.canAddShortcut())
        platform::installDesktopShortcuts(&s.desktopShortcuts);
}

LinuxPlatform::~LinuxPlatform()
{
    flush();
    platform::installFocusedWindow(nullptr); // the Wayland one goes with its session
    wayland_.reset();
    platform::installUploadWavWriterFactory(nullptr);
    platform::installDesktopShortcuts(nullptr);
    platform::installDesktopWindowSystem(nullptr);
    platform::installPortListeners(nullptr);
    platform::installGrammarChecker(nullptr);
    platform::installWakeNotifier(nullptr);
    platform::installLoginItem(nullptr);
    platform::installPasteboardSafekeeping(nullptr);
    platform::installSelectionPasteboard(nullptr);
    platform::installPasteboard(nullptr);
    platform::installAccessibilityTrust(nullptr);
    platform::installKeyboardSynthesizer(nullptr);
    platform::installKeyEventSource(nullptr);
    platform::installAudioOutput(nullptr);
    platform::installAudioInput(nullptr);
    platform::installCapturePermissions(nullptr);
    platform::installSpeechRecognizerFactory(nullptr);
    platform::installSpeechRecognizerCatalog(nullptr);
    platform::installUserDefaults(nullptr);
    platform::installMainQueue(nullptr);
}

void LinuxPlatform::startWaylandServices()
{
    Services& s = *services_;
    wayland_ = std::make_unique<WaylandServices>(s);
    WaylandServices& w = *wayland_;
    w.keyMonitor.start();
    if (w.keyMonitor.isReadingKeyboards()) {
        platform::installKeyEventSource(&w.keyEvents);
    } else if (!w.keyMonitor.accessProblem().isEmpty()) {
        // The X11 monitor still sees the keys typed into XWayland programs.
        std::fprintf(stderr, "%s\n", w.keyMonitor.accessProblem().toLocal8Bit().constData());
    }
    // Made at start-up, once, and only where the compositor has no virtual keyboard for us:
    // a compositor takes a moment to find a new input device.
    if (w.session.isConnected()) {
        QObject::connect(&w.session, &platform::WaylandSession::ready, &w.session, [&w, &s] {
            if (!w.session.offersVirtualKeyboard()) {
                // The portal asks the user once; only worth it when the paste is wanted.
                if (AppSettings::autoPasteEnabled())
                    w.portal.start();
                w.uinput.start();
            }
            // wlroots compositors (the ones offering a virtual keyboard to clients) float and
            // centre every managed X window, our widget included.
            s.windowSystem.setOverlayBypassesWindowManager(w.session.offersVirtualKeyboard());
        });
    } else {
        if (AppSettings::autoPasteEnabled())
            w.portal.start();
        w.uinput.start();
    }
    // Said once, plainly, where nothing is left to type into native windows with.
    QObject::connect(
        &w.portal, &platform::RemoteDesktopPortal::stateChanged, &w.portal,
        [&w](platform::RemoteDesktopPortal::State state) {
            using State = platform::RemoteDesktopPortal::State;
            if ((state == State::refused || state == State::unavailable) && !w.keyboard.reachesWaylandWindows())
                std::fprintf(
                    stderr, "%s\n",
                    platform::RemoteDesktopPortal::noWayMessage(state == State::refused).toLocal8Bit().constData());
        });
    platform::installKeyboardSynthesizer(&w.keyboard);
    platform::installAccessibilityTrust(&w.accessibilityTrust);
    platform::installFocusedWindow(&w.focusedWindow);
    // XWayland programs may read the clipboard only while one of their windows has the focus
    // (so on wlroots compositors), hence data-control where the compositor offers it; the
    // XWayland clipboard serves until the first selection is known, and again if it ends.
    QObject::connect(&w.session, &platform::WaylandSession::ready, &w.clipboard, [&w] { w.clipboard.start(); });
    QObject::connect(&w.clipboard, &platform::DataControlPasteboard::selectionChanged, &w.clipboard, [&w] {
        if (&platform::generalPasteboard() != &w.clipboard)
            platform::installPasteboard(&w.clipboard);
    });
    QObject::connect(&w.clipboard, &platform::DataControlPasteboard::ended, &w.clipboard,
                     [&s] { platform::installPasteboard(&s.pasteboard); });
}

void LinuxPlatform::flush() { services_->defaults.flush(); }

void LinuxPlatform::onTerminationSignal(std::function<void()> quit)
{
    services_->quitOnSignal.setQuitAction(std::move(quit));
}

/*
 * Routes synthetic keys by where the keyboard focus is. createEventSource decides once, when the
 * source is made: XTest while an XWayland window has the focus or when wtype cannot be used, a
 * wtype source otherwise. That source turns events into one command line through argumentsFor and
 * starts it as a detached process, after pending clipboard writes if the constructor was given a
 * callback for them. The paste chord starts from the same focus test, then goes by the active app
 * id.
 */
#include "platform/linux/wayland/WtypeKeyboard.h"

#include "platform/KeyCodes.h"
#include "platform/linux/wayland/WaylandSession.h"
#include "platform/linux/x11/X11PasteChords.h"
#include "platform/linux/x11/X11VirtualKeyMap.h"
#include "platform/linux/x11/XTestKeyboard.h"

#include <QProcess>
#include <QStandardPaths>

#include <X11/Xlib.h>

#include <cmath>

namespace platform {

namespace {

// wtype's names of the modifiers; empty for other keys.
QString modifierName(quint16 keyCode)
{
    switch (keyCode) {
    case KeyCode::shift:
    case KeyCode::rightShift:
        return QStringLiteral("shift");
    case KeyCode::control:
    case KeyCode::rightControl:
        return QStringLiteral("ctrl");
    case KeyCode::option:
    case KeyCode::rightOption:
        return QStringLiteral("alt");
    case KeyCode::command:
    case KeyCode::rightCommand:
        return QStringLiteral("logo");
    default:
        return {};
    }
}

// The first keysym of the key that Xlib has a name for wins. An empty result makes argumentsFor
// drop the event.
QString keysymName(quint16 keyCode)
{
    for (unsigned long keysym : X11VirtualKeyMap::keysymsForKeyCode(keyCode)) {
        if (const char* name = XKeysymToString(keysym))
            return QString::fromLatin1(name);
    }
    return {};
}

class WtypeKeySource : public SyntheticKeySource {
public:
    WtypeKeySource(QString wtype, WtypeKeyboard::AfterClipboardWrites afterClipboardWrites)
        : wtype_(std::move(wtype)), afterClipboardWrites_(std::move(afterClipboardWrites))
    {
    }

    bool postKey(quint16 keyCode, bool down, quint64 flags) override
    {
        const QStringList arguments = WtypeKeyboard::argumentsFor({{keyCode, down, flags}}, 0);
        // False tells the caller that wtype has no name for this key. True only means the command
        // was handed on: it may still be waiting for clipboard writes.
        if (arguments.isEmpty())
            return false;
        run(arguments);
        return true;
    }

    void postKeys(const QList<SyntheticKeyEvent>& events, double spacing) override
    {
        // One process gets the whole sequence, so a modifier pressed early is still held when the
        // later keys arrive.
        const QStringList arguments = WtypeKeyboard::argumentsFor(events, spacing);
        if (!arguments.isEmpty())
            run(arguments);
    }

private:
    void run(const QStringList& arguments)
    {
        // Detached: the sequence runs to its end even if this process does not.
        auto start = [wtype = wtype_, arguments] { QProcess::startDetached(wtype, arguments); };
        // The start may come after this source is gone, so the lambda holds copies of the path and
        // arguments.
        if (afterClipboardWrites_)
            afterClipboardWrites_(start);
        else
            start();
    }

    QString wtype_;
    WtypeKeyboard::AfterClipboardWrites afterClipboardWrites_;
};

} // namespace

// An empty path is looked up once, here. If wtype is not found it stays empty, which
// reachesWaylandWindows takes as not installed.
WtypeKeyboard::WtypeKeyboard(const WaylandSession& session, XTestKeyboard& xtest, AfterClipboardWrites afterClipboardWrites,
                             QString wtypePath)
    : session_(session), xtest_(xtest), afterClipboardWrites_(std::move(afterClipboardWrites)),
      wtypePath_(wtypePath.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("wtype")) : std::move(wtypePath))
{
}

bool WtypeKeyboard::reachesWaylandWindows() const
{
    return !wtypePath_.isEmpty() && session_.offers("zwp_virtual_keyboard_manager_v1");
}

bool WtypeKeyboard::xwaylandWindowFocused() const { return xtest_.hasFocusedWindow(); }

std::unique_ptr<SyntheticKeySource> WtypeKeyboard::createEventSource()
{
    if (xwaylandWindowFocused() || !reachesWaylandWindows())
        return xtest_.createEventSource();
    return std::make_unique<WtypeKeySource>(wtypePath_, afterClipboardWrites_);
}

quint64 WtypeKeyboard::heldModifierFlags()
{
    // XWayland knows the modifiers held while one of its windows has the focus; for native
    // windows no client can ask.
    return xtest_.heldModifierFlags();
}

PasteChord WtypeKeyboard::pasteChordForFocusedWindow()
{
    if (xwaylandWindowFocused())
        return xtest_.pasteChordForFocusedWindow();
    if (const std::optional<QString> appId = session_.activeAppId()) {
        // Wayland gives one app id where the chord lookup takes two names, so it fills both.
        const QByteArray name = appId->toUtf8();
        return X11PasteChords::forWindowClass(name, name);
    }
    return X11PasteChords::standard();
}

QStringList WtypeKeyboard::argumentsFor(const QList<SyntheticKeyEvent>& events, double spacing)
{
    QStringList arguments;
    const QString pause = QString::number(std::lround(spacing * 1000));
    for (const SyntheticKeyEvent& event : events) {
        QStringList step;
        if (const QString modifier = modifierName(event.keyCode); !modifier.isEmpty())
            step = {event.down ? QStringLiteral("-M") : QStringLiteral("-m"), modifier};
        else if (const QString key = keysymName(event.keyCode); !key.isEmpty())
            step = {event.down ? QStringLiteral("-P") : QStringLiteral("-p"), key};
        else
            continue;
        // The pause goes in only once a step has been written, so the line never begins with one
        // and skipped events add none. With spacing 0.01, ctrl down and up give -M ctrl -s 10 -m
        // ctrl.
        if (!arguments.isEmpty() && spacing > 0)
            arguments << QStringLiteral("-s") << pause;
        arguments << step;
    }
    return arguments;
}

} // namespace platform

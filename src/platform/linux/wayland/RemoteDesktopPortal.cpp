/*
 * Drives a RemoteDesktop portal session over D-Bus and turns key codes into keysyms sent through
 * it. start() sets off a chain in which each answer triggers the next step: interface version,
 * CreateSession, SelectDevices, Start. The last three go through request(), which ties a call to
 * the Response signal of its request object. A failure at a step ends the chain in the unavailable
 * or refused state, and success makes the state ready, which sendKeysym and createEventSource both
 * require. Key sources share their held keys with the events they schedule, so a source may be
 * destroyed before its last key is sent.
 */
#include "platform/linux/wayland/RemoteDesktopPortal.h"

#include "platform/MainQueue.h"
#include "platform/linux/wayland/PortalRequest.h"
#include "platform/linux/x11/X11VirtualKeyMap.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

#include <set>

namespace platform {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString remoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
// A bit in the portal's device mask, used both to ask for the keyboard and to test what was
// granted.
constexpr uint keyboardDevice = 1;
// Kept until the user revokes it (persist_mode 2), where the interface knows persistence.
constexpr uint persistUntilRevoked = 2;
constexpr uint firstPersistingVersion = 2;
constexpr quint32 shiftLKeysym = 0xffe1;

// Unique in the process: a request's object path is made of the caller's bus name and its token.
int nextHandleToken()
{
    static int token = 0;
    return ++token;
}

// Keys pressed through the session and not released yet are released once the source and
// every event it scheduled are gone.
struct HeldKeys {
    // Becomes null when the portal object is destroyed, so events scheduled earlier then do
    // nothing.
    QPointer<RemoteDesktopPortal> portal;
    std::set<quint32> keys;
    ~HeldKeys()
    {
        if (!portal)
            return;
        for (quint32 keysym : keys)
            portal->sendKeysym(keysym, false);
    }
    void send(quint32 keysym, bool down)
    {
        if (!portal)
            return;
        portal->sendKeysym(keysym, down);
        if (down)
            keys.insert(keysym);
        else
            keys.erase(keysym);
    }
};

// Sends keys through the portal session. A key without a keysym makes postKey return false, while
// postKeys skips that event and carries on with the rest.
class PortalKeySource : public SyntheticKeySource {
public:
    explicit PortalKeySource(RemoteDesktopPortal& portal) : held_(std::make_shared<HeldKeys>()) { held_->portal = &portal; }

    bool postKey(quint16 keyCode, bool down, quint64) override
    {
        const std::optional<quint32> keysym = keysymFor(keyCode);
        if (!keysym || !held_->portal || !held_->portal->isReady())
            return false;
        held_->send(*keysym, down);
        return true;
    }

    void postKeys(const QList<SyntheticKeyEvent>& events, double spacing) override
    {
        // Each delay counts from this call, not from the previous event: with a spacing of 0.01,
        // events 0, 1 and 2 go out at 0, 0.01 and 0.02. A skipped event leaves its gap, so the
        // others keep their times.
        for (qsizetype i = 0; i < events.size(); ++i) {
            const std::optional<quint32> keysym = keysymFor(events[i].keyCode);
            if (!keysym)
                continue;
            const bool down = events[i].down;
            if (i == 0) {
                held_->send(*keysym, down);
                continue;
            }
            // The scheduled events keep the held keys; the compositor releases the session's
            // keys itself if this process ends in between.
            mainQueue().after(spacing * double(i), [held = held_, keysym = *keysym, down] { held->send(keysym, down); });
        }
    }

private:
    static std::optional<quint32> keysymFor(quint16 keyCode)
    {
        const std::vector<unsigned long> keysyms = X11VirtualKeyMap::keysymsForKeyCode(keyCode);
        if (keysyms.empty())
            return std::nullopt;
        // Where a key code has several keysyms, the first one in the map's list stands for the
        // key.
        return quint32(keysyms.front());
    }

    // Shared with the lambdas that postKeys schedules; the release of held keys runs when the last
    // owner lets go.
    std::shared_ptr<HeldKeys> held_;
};

} // namespace

// Only stores its settings; the portal is not contacted until start().
RemoteDesktopPortal::RemoteDesktopPortal(QDBusConnection bus, QString tokenFile, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), tokenFile_(tokenFile.isEmpty() ? defaultTokenFile() : std::move(tokenFile))
{
}

RemoteDesktopPortal::~RemoteDesktopPortal()
{
    // The session ends with it; the compositor lets go of its keyboard.
    if (!sessionHandle_.isEmpty() && bus_.isConnected()) {
        QDBusMessage close = QDBusMessage::createMethodCall(
            portalService, sessionHandle_, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close"));
        bus_.send(close);
    }
}

QString RemoteDesktopPortal::defaultTokenFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("vantu dictate/remote-desktop-token"));
}

// Both texts also say that /dev/uinput is not writable. That is not checked here, so the caller
// has to know it before showing either one.
QString RemoteDesktopPortal::noWayMessage(bool refused)
{
    return refused ? QStringLiteral("vantu dictate cannot type into native Wayland windows: the desktop's remote desktop "
                                    "permission was not given and /dev/uinput is not writable. Transcripts stay on the "
                                    "clipboard there for Ctrl+V; XWayland windows are still pasted into.")
                   : QStringLiteral("vantu dictate cannot type into native Wayland windows: no RemoteDesktop portal runs "
                                    "(install xdg-desktop-portal and its GNOME or KDE back end) and /dev/uinput is not "
                                    "writable. Transcripts stay on the clipboard there for Ctrl+V; XWayland windows are "
                                    "still pasted into.");
}

void RemoteDesktopPortal::setState(State state)
{
    if (state_ == state)
        return;
    // Stored before the signal, so a listener that asks state() already gets the new value.
    state_ = state;
    emit stateChanged(state);
}

void RemoteDesktopPortal::start()
{
    // From idle, refused or unavailable the whole chain runs again, so a caller can retry after a
    // refusal.
    if (state_ == State::starting || state_ == State::ready)
        return;
    if (!bus_.isConnected()) {
        setState(State::unavailable);
        return;
    }
    setState(State::starting);
    readVersion();
}

// Comes first because selectDevices offers persistence only when version_ is high enough. An error
// reply here is taken to mean that no usable portal exists.
void RemoteDesktopPortal::readVersion()
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << remoteDesktop << QStringLiteral("version");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (reply.isError()) {
            setState(State::unavailable);
            return;
        }
        // A value that is not a number becomes 0, which is below firstPersistingVersion and so
        // simply leaves persistence out.
        version_ = reply.value().variant().toUInt();
        createSession();
    });
}

// `arguments` must leave out the options map, which is appended here as the last argument with the
// handle token added. `then` runs at most once, with the portal's code or with
// PortalRequest::failed when the call itself returns an error.
void RemoteDesktopPortal::request(const QString& method, QList<QVariant> arguments, QVariantMap options, Response then)
{
    const QString token = QStringLiteral("vantu%1").arg(nextHandleToken());
    options.insert(QStringLiteral("handle_token"), token);
    // The request object's path is known before the call, so its answer cannot be missed.
    QString sender = bus_.baseService();
    // The bus name loses its colon and its dots become underscores: ":1.42" with token "vantu2"
    // gives "/org/freedesktop/portal/desktop/request/1_42/vantu2".
    sender.remove(0, 1).replace(u'.', u'_');
    const QString expected = portalPath + QStringLiteral("/request/") + sender + u'/' + token;
    // Owned by this object, as the watcher below is, so destroying the portal drops the waiting
    // handlers and their captured `this` is not used afterwards.
    auto* pending = new PortalRequest(std::move(then), this);
    bus_.connect(portalService, expected, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                 pending, SLOT(response(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, remoteDesktop, method);
    arguments.append(options);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    QPointer<PortalRequest> weak(pending);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, weak, expected] {
        watcher->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        // The Response signal may arrive before the method's own reply; the request has then done
        // its work and may already be deleted.
        if (!weak)
            return;
        if (reply.isError()) {
            weak->response(PortalRequest::failed, {});
            return;
        }
        // Portals older than the handle_token convention answer on a path of their own.
        if (const QString path = reply.value().path(); path != expected)
            bus_.connect(portalService, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                         weak.data(), SLOT(response(uint, QVariantMap)));
    });
}

// Takes two tokens from the same counter, one naming the session and one the request: on a first
// start they are "vantu1" and "vantu2".
void RemoteDesktopPortal::createSession()
{
    QVariantMap options;
    options.insert(QStringLiteral("session_handle_token"), QStringLiteral("vantu%1").arg(nextHandleToken()));
    request(QStringLiteral("CreateSession"), {}, options, [this](uint code, const QVariantMap& results) {
        sessionHandle_ = results.value(QStringLiteral("session_handle")).toString();
        // A failed call means there is no portal to talk to, hence unavailable. Any other non-zero
        // code, or a success without a session handle, counts as refused.
        if (code != 0 || sessionHandle_.isEmpty()) {
            setState(code == PortalRequest::failed ? State::unavailable : State::refused);
            return;
        }
        // Subscribed before the next step, so a session closed while the user is still being asked
        // is noticed too.
        bus_.connect(portalService, sessionHandle_, QStringLiteral("org.freedesktop.portal.Session"),
                     QStringLiteral("Closed"), this, SLOT(sessionClosed()));
        selectDevices();
    });
}

void RemoteDesktopPortal::selectDevices()
{
    QVariantMap options;
    options.insert(QStringLiteral("types"), keyboardDevice);
    // Older interfaces get neither option, so the grant is not asked to persist and a stored token
    // is not read.
    if (version_ >= firstPersistingVersion) {
        options.insert(QStringLiteral("persist_mode"), persistUntilRevoked);
        if (const QString token = loadRestoreToken(); !token.isEmpty())
            options.insert(QStringLiteral("restore_token"), token);
    }
    // The handle is kept as a string but has to travel as a D-Bus object path, hence the wrapping
    // here and in the later calls.
    request(QStringLiteral("SelectDevices"), {QVariant::fromValue(QDBusObjectPath(sessionHandle_))}, options,
            [this](uint code, const QVariantMap&) {
                if (code != 0) {
                    setState(State::refused);
                    return;
                }
                startSession();
            });
}

void RemoteDesktopPortal::startSession()
{
    request(QStringLiteral("Start"), {QVariant::fromValue(QDBusObjectPath(sessionHandle_)), QString()}, {},
            [this](uint code, const QVariantMap& results) {
                const uint devices = results.value(QStringLiteral("devices")).toUInt();
                // Success alone is not enough, since the grant may lack the keyboard: a device
                // mask of 3 passes, while 2 or an absent value is refused.
                if (code != 0 || !(devices & keyboardDevice)) {
                    setState(State::refused);
                    return;
                }
                if (const QString token = results.value(QStringLiteral("restore_token")).toString(); !token.isEmpty())
                    saveRestoreToken(token);
                // Has to come before the key event below, because sendKeysym drops everything
                // while the state is not ready.
                setState(State::ready);
                // GNOME's compositor makes the session's keyboard at its first event and drops
                // that event: a release of a key nobody holds makes it, so the paste chord's
                // first key is not lost.
                sendKeysym(shiftLKeysym, false);
            });
}

void RemoteDesktopPortal::sessionClosed()
{
    // With the handle cleared, the destructor does not send Close to a session that has already
    // ended.
    sessionHandle_.clear();
    setState(State::refused);
}

// Silently drops the key unless the session is ready, so late scheduled events and releases need
// no check of their own.
void RemoteDesktopPortal::sendKeysym(quint32 keysym, bool down)
{
    if (state_ != State::ready)
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, remoteDesktop, QStringLiteral("NotifyKeyboardKeysym"));
    // The casts fix the D-Bus types of the arguments: a signed keysym and an unsigned state, 1 for
    // pressed and 0 for released.
    call << QVariant::fromValue(QDBusObjectPath(sessionHandle_)) << QVariantMap() << int(keysym) << uint(down ? 1 : 0);
    // In order on the one connection; no answer is waited for.
    bus_.send(call);
}

std::unique_ptr<SyntheticKeySource> RemoteDesktopPortal::createEventSource()
{
    // The source refers to this object through a guarded pointer, so it may outlive the portal and
    // then sends nothing.
    if (!isReady())
        return nullptr;
    return std::make_unique<PortalKeySource>(*this);
}

void RemoteDesktopPortal::saveRestoreToken(const QString& token)
{
    // QSaveFile does not create missing folders, so on a first run the open would fail without
    // this.
    QDir().mkpath(QFileInfo(tokenFile_).absolutePath());
    QSaveFile file(tokenFile_);
    // Readable by this user only, before a byte is written: it lets a program type into every
    // window without asking.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return;
    file.write(token.toUtf8());
    // The data goes to a temporary file that replaces the old one only here. Returning early above
    // leaves an earlier token as it was; failing to save only means the user may be asked again.
    file.commit();
}

// A missing or unreadable file gives an empty string, which selectDevices takes as having no
// token. Surrounding whitespace, such as a final newline, is cut off.
QString RemoteDesktopPortal::loadRestoreToken() const
{
    QFile file(tokenFile_);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

} // namespace platform

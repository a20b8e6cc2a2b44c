#pragma once

#include "platform/KeyboardSynthesizer.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace platform {

// A keyboard-only session of the RemoteDesktop portal (org.freedesktop.portal.RemoteDesktop,
// xdg-desktop-portal with its GNOME or KDE back end): after the user agrees once, keys sent
// through it reach native Wayland windows without any device access. Where the portal's
// interface is version 2 or later the grant is asked to persist, and its restore token is kept
// in a file only this user can read, so later launches need no new consent. Every D-Bus call is
// asynchronous: nothing here waits on the main thread. Main thread.
class RemoteDesktopPortal : public QObject {
    Q_OBJECT
public:
    enum class State {
        idle,        // not started
        starting,    // asking the portal (the user may be looking at its dialog)
        ready,       // the session runs with a keyboard
        refused,     // the user declined, or the portal ended the session
        unavailable, // no portal with RemoteDesktop on the session bus
    };

    // tokenFile: where the restore token is kept; empty for the user's data folder.
    explicit RemoteDesktopPortal(QDBusConnection bus = QDBusConnection::sessionBus(), QString tokenFile = {},
                                 QObject* parent = nullptr);
    ~RemoteDesktopPortal() override;

    // Asks for the session (once; a later call while starting or ready does nothing).
    void start();
    State state() const { return state_; }
    bool isReady() const { return state_ == State::ready; }
    // The version of the portal's RemoteDesktop interface, 0 before it is known.
    uint interfaceVersion() const { return version_; }
    QString tokenFile() const { return tokenFile_; }

    // A key source sending through the session; none unless ready.
    std::unique_ptr<SyntheticKeySource> createEventSource();
    // Sends one key by its X keysym (layout-independent: the compositor finds the key).
    void sendKeysym(quint32 keysym, bool down);

    static QString defaultTokenFile();
    // The line said where the portal gave no keyboard and nothing else types into native
    // windows: refused by the user, or no portal at all.
    static QString noWayMessage(bool refused);

signals:
    void stateChanged(State state);

private slots:
    // The portal ended the session (the user stopped it, say).
    void sessionClosed();

private:
    using Response = std::function<void(uint code, const QVariantMap& results)>;

    void readVersion();
    void createSession();
    void selectDevices();
    void startSession();
    // Calls a portal method whose answer comes as the Response signal of a request object.
    void request(const QString& method, QList<QVariant> arguments, QVariantMap options, Response then);
    void setState(State state);
    void saveRestoreToken(const QString& token);
    QString loadRestoreToken() const;

    QDBusConnection bus_;
    QString tokenFile_;
    State state_ = State::idle;
    uint version_ = 0;
    QString sessionHandle_;
};

} // namespace platform

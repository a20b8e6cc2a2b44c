#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

class QSocketNotifier;
struct wl_display;
struct wl_registry;
struct wl_callback;
struct wl_seat;
struct zwlr_foreign_toplevel_manager_v1;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;
struct zwlr_data_control_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

namespace platform {

// Our own connection to the Wayland compositor, next to Qt's X11 one: which protocols the
// compositor offers, and (where it tells, through the foreign-toplevel protocol) the app id of
// the window that has the keyboard focus. The socket is watched by a QSocketNotifier, so
// nothing here waits for the compositor. Main thread.
class WaylandSession : public QObject {
    Q_OBJECT
public:
    // displayName: the socket name; empty means $WAYLAND_DISPLAY.
    explicit WaylandSession(const QByteArray& displayName = {}, QObject* parent = nullptr);
    ~WaylandSession() override;

    bool isConnected() const { return display_ != nullptr; }
    // Whether the compositor has listed its globals (and the windows known at that moment).
    bool isReady() const { return ready_; }
    // Whether the compositor offers a global of that interface (false before isReady()).
    bool offers(const char* interface) const { return globals_.count(interface) > 0; }
    // Whether the compositor tells which window is active.
    bool tellsActiveWindow() const { return toplevelManager_ != nullptr; }
    // The app id of the active window; none when no window is active or it has no app id.
    std::optional<QString> activeAppId() const;
    // A number that names the active window for as long as it lives and is never given to
    // another in this process (app ids are shared by every window of a program); none when no
    // window or more than one is active.
    std::optional<quint64> activeWindowId() const;

    // Whether the compositor offers virtual keyboards (zwp_virtual_keyboard_v1) on a seat.
    bool offersVirtualKeyboard() const { return virtualKeyboards_ && seat_; }
    // A new virtual keyboard on the seat; none when not offered. The caller destroys it.
    zwp_virtual_keyboard_v1* createVirtualKeyboard();
    // Sends the requests made so far; never waits (what the socket cannot take yet goes later).
    void flush();

    // The data-control manager (zwlr_data_control_manager_v1) where offered, and the seat.
    zwlr_data_control_manager_v1* dataControlManager() const { return dataControl_; }
    wl_seat* seat() const { return seat_; }
    // Runs `then` once the compositor has handled every request sent so far (a sync round
    // trip, answered through the event loop; never waits). Dropped when the connection ends.
    void afterRoundTrip(std::function<void()> then);

signals:
    void ready();
    // The connection is about to end (the compositor went away or broke it): objects made on
    // it must be let go now, while the connection still exists.
    void disconnecting();
    void activeWindowChanged();

private:
    struct Toplevel {
        quint64 id = 0;
        QString appId;
        QString pendingAppId;
        bool activated = false;
        bool pendingActivated = false;
    };

    void readEvents();
    void disconnectFromCompositor();

    static void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void onGlobalRemove(void* data, wl_registry* registry, uint32_t name);
    static void onSyncDone(void* data, wl_callback* callback, uint32_t serial);
    static void onToplevel(void* data, zwlr_foreign_toplevel_manager_v1* manager, zwlr_foreign_toplevel_handle_v1* handle);
    static void onManagerFinished(void* data, zwlr_foreign_toplevel_manager_v1* manager);

    friend struct ToplevelListener;

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_callback* sync_ = nullptr;
    int syncRounds_ = 0;
    zwlr_foreign_toplevel_manager_v1* toplevelManager_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwp_virtual_keyboard_manager_v1* virtualKeyboards_ = nullptr;
    zwlr_data_control_manager_v1* dataControl_ = nullptr;
    std::map<wl_callback*, std::function<void()>> roundTrips_;
    QSocketNotifier* writeNotifier_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    std::multiset<std::string> globals_;
    std::map<uint32_t, std::string> globalNames_;
    std::map<zwlr_foreign_toplevel_handle_v1*, Toplevel> toplevels_;
    quint64 nextToplevelId_ = 1;
    bool ready_ = false;
    bool disconnecting_ = false;
};

} // namespace platform

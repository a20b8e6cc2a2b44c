#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;
typedef struct _XDisplay Display;

namespace platform {

// Follows the owner of the _NET_WM_CM_S<screen> selection (the compositing manager) through
// XFixes selection events, on an X connection of its own whose socket is watched on the main
// thread: `changed` fires when a compositing manager starts, is replaced or goes away. Inactive
// without an X display or XFixes.
class X11CompositorWatch : public QObject {
    Q_OBJECT
public:
    explicit X11CompositorWatch(QObject* parent = nullptr);
    ~X11CompositorWatch() override;

    bool isActive() const { return display_ != nullptr; }
    // Whether some client owns the selection, as last seen.
    bool hasOwner() const { return owned_; }

signals:
    void changed();

private:
    void readEvents();
    Display* display_ = nullptr;
    int fixesEventBase_ = 0;
    unsigned long selection_ = 0;
    bool owned_ = false;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace platform

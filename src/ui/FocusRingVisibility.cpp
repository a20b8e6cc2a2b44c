/*
 * Keeps one flag, whether focus rings are wanted, by watching the events delivered in the
 * application. Tab and Backtab, as keys or as focus reasons, raise it; mouse presses, mouse focus
 * and window activation lower it; other focus reasons leave it as it was. A change repaints the
 * focused widget, whose painting then asks for the flag again.
 */
#include "ui/FocusRingVisibility.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace FocusRingVisibility {
namespace {

class Tracker : public QObject {
public:
    explicit Tracker(QObject* parent) : QObject(parent) { parent->installEventFilter(this); }
    bool wanted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
                setWanted(true);
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            setWanted(false);
            break;
        case QEvent::FocusIn: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
                setWanted(true);
            else if (reason == Qt::ActiveWindowFocusReason || reason == Qt::MouseFocusReason)
                setWanted(false);
            break;
        }
        default:
            break;
        }
        // The base filter returns false, so events are only observed here and still reach their
        // receiver.
        return QObject::eventFilter(watched, event);
    }

private:
    void setWanted(bool value)
    {
        if (wanted == value)
            return;
        wanted = value;
        // The focused control draws or drops its ring.
        if (QWidget* focused = QApplication::focusWidget())
            focused->update();
    }
};

Tracker* tracker()
{
    // The application object owns the tracker, and the QPointer turns null when it is deleted with
    // it. Without an application this returns null, which ringsWanted() reads as no rings.
    static QPointer<Tracker> instance;
    if (!instance && qApp)
        instance = new Tracker(qApp);
    return instance;
}

} // namespace

void follow() { tracker(); }

bool ringsWanted()
{
    const Tracker* t = tracker();
    return t && t->wanted;
}

bool showsRing(const QWidget* widget) { return widget && widget->hasFocus() && ringsWanted(); }

} // namespace FocusRingVisibility

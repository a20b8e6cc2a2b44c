/*
 * Fills an OverlayPanelHost with functions backed by Qt, so its user can create the panel and ask
 * about the pointer and screens through plain callbacks. Positions and screens are read afresh on
 * each call, not cached. The application object has to exist before screen changes are observed.
 */
#include "ui/widget/WidgetPanelHost.h"

#include "ui/widget/WidgetPanelWindow.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace {

PanelScreen panelScreen(const QScreen& screen) { return {screen.geometry(), screen.availableGeometry()}; }

void watchScreen(QScreen* screen, const std::function<void()>& changed)
{
    // With qApp as the context, these connections last until the screen or the application goes
    // away. One change can emit both signals, so the callback has to tolerate repeated calls.
    QObject::connect(screen, &QScreen::geometryChanged, qApp, changed);
    QObject::connect(screen, &QScreen::availableGeometryChanged, qApp, changed);
}

} // namespace

OverlayPanelHost liveOverlayPanelHost()
{
    OverlayPanelHost host;
    host.makePanel = [](DictationSession& session) -> std::unique_ptr<OverlayPanel> {
        return std::make_unique<WidgetPanelWindow>(session);
    };
    host.mouseLocation = [] { return QCursor::pos(); };
    host.screens = [] {
        QList<PanelScreen> screens;
        for (const QScreen* screen : QGuiApplication::screens())
            screens << panelScreen(*screen);
        return screens;
    };
    host.mainScreen = []() -> std::optional<PanelScreen> {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            return panelScreen(*screen);
        return std::nullopt;
    };
    host.observeScreenChanges = [](std::function<void()> changed) {
        for (QScreen* screen : QGuiApplication::screens())
            watchScreen(screen, changed);
        QObject::connect(qApp, &QGuiApplication::screenAdded, qApp, [changed](QScreen* screen) {
            // A screen added later needs its own watch, or changes to its geometry would go
            // unnoticed.
            watchScreen(screen, changed);
            changed();
        });
        QObject::connect(qApp, &QGuiApplication::screenRemoved, qApp, [changed](QScreen*) { changed(); });
    };
    return host;
}

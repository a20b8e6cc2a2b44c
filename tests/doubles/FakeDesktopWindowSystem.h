#pragma once

#include "platform/DesktopWindowSystem.h"

#include <QMap>

// A window system whose compositing the test decides; remembers each window's input region
// and overlay request. Installs itself while it lives.
class FakeDesktopWindowSystem : public platform::DesktopWindowSystem {
public:
    FakeDesktopWindowSystem();
    ~FakeDesktopWindowSystem() override;

    bool isCompositing() override { return compositing; }
    void makeFloatingOverlay(QWindow* window) override { overlays[window] += 1; }
    void setInputRegion(QWindow* window, const QRegion& region) override { inputRegions[window] = region; }

    bool compositing = true;
    QMap<QWindow*, int> overlays;
    QMap<QWindow*, QRegion> inputRegions;

private:
    platform::DesktopWindowSystem* previous_;
};

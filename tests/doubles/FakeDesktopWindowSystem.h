#pragma once

#include "platform/DesktopWindowSystem.h"

#include <QMap>
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

// A window system whose compositing the test decides; remembers each window's input region
// and overlay request. Installs itself while it lives.
class FakeDesktopWindowSystem : public platform::DesktopWindowSystem {
public:
    FakeDesktopWindowSystem();
    ~FakeDesktopWindowSystem() override;

    bool isCompositing() override { return compositing; }
    void makeFloatingOverlay(QWindow* window) override { overlays[window] += 1; }
    void setInputRegion(QWindow* window, const QRegion& region) override { inputRegions[window] = region; }
    bool blursBehind() override { return blur; }
    void setBlurRegion(QWindow* window, const QRegion& region) override { blurRegions[window] = region; }
    void observeCompositing(QObject* context, std::function<void()> changed) override
    {
        observers_.push_back({context, std::move(changed)});
    }
    // A compositing manager starts or stops: the observers hear of it.
    void setCompositing(bool on);

    bool compositing = true;
    bool blur = false;
    QMap<QWindow*, QRegion> blurRegions;
    QMap<QWindow*, int> overlays;
    QMap<QWindow*, QRegion> inputRegions;

private:
    struct Observer {
        QPointer<QObject> context;
        std::function<void()> changed;
    };
    std::vector<Observer> observers_;
    platform::DesktopWindowSystem* previous_;
};

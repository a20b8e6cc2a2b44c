#pragma once

#include "app/OverlayPanelController.h"
#include "app/OverlayPanelPresenter.h"
#include "input/DoubleTapHotkeyMonitor.h"

#include <functional>
#include <memory>

// What the shell makes at launch to run dictations: the session, the panel that follows it and
// the double-tap monitor that toggles it. The application's is liveSessionFactory()
// (AppEnvironment.h); tests give their own.
class SessionFactory {
public:
    virtual ~SessionFactory() = default;
    virtual std::unique_ptr<OverlayPanelController> makeSession() = 0;
    // May answer none: the session then runs without a panel.
    virtual std::unique_ptr<OverlayPanelPresenter> makePanelPresenter(DictationSession& session) = 0;
    // May answer none (tests without a key source).
    virtual std::unique_ptr<DoubleTapHotkeyMonitor> makeHotkeyMonitor(std::function<void()> onDoubleTap,
                                                                      double threshold) = 0;
};

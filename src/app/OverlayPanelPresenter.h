#pragma once

#include "app/DictationSession.h"
#include "app/OverlayPanel.h"
#include "app/SessionPreferences.h"
#include "app/WidgetState.h"
#include "platform/MainQueue.h"

#include <QObject>

#include <memory>
#include <optional>

// The floating widget's panel as it follows the dictation session: shown while the state wants
// it and hidden otherwise, faded in and out, placed at the top of the screen under the pointer,
// moved back onto a screen after screen changes, and kept visible against whatever hides it.
// The session knows nothing of it. Main thread only.
class OverlayPanelPresenter : public QObject {
    Q_OBJECT

public:
    // Follows `session`, which must outlive the presenter; the panel is made through `host` on
    // the first show.
    OverlayPanelPresenter(DictationSession& session, std::shared_ptr<const SessionPreferences> preferences,
                          OverlayPanelHost host, QObject* parent = nullptr);
    ~OverlayPanelPresenter() override;

    OverlayPanel* panel() const { return panel_.get(); }
    int panelVisibilityGeneration() const { return panelVisibilityGeneration_; }
    bool hasVisibilityKeeper() const { return visibilityKeeper_ != nullptr; }

    // Whether the floating widget should be on screen for the session's current state.
    bool stateWantsPanel() const;
    // Cards with buttons take the mouse; the other states let clicks pass through.
    static bool panelIgnoresMouse(const WidgetState& state);

    static constexpr double panelFadeInDuration = 0.18;
    static constexpr double panelFadeResumeDuration = 0.12;
    static constexpr double panelFadeOutDuration = 0.15;
    static constexpr double visibilityKeeperInterval = 0.4;
    // A fresh fade-in is left to the fade for this long before the keeper steps in.
    static constexpr double visibilityKeeperGrace = 0.5;
    static constexpr int panelTopInset = 40;
    // Where a panel of `size` goes: centred 40 below the top of the work area of the first
    // screen holding the pointer, else of the main screen; none when there is no main screen.
    static std::optional<QPoint> panelOrigin(QSize size, QPoint mouse, const QList<PanelScreen>& screens,
                                             const std::optional<PanelScreen>& mainScreen);

private:
    void sessionStateChanged();
    void syncPanelVisibility();
    void showPanel();
    void hidePanel();
    void startVisibilityKeeper();
    void stopVisibilityKeeper();
    void keepPanelVisible();
    void rebuildPanel();
    void positionPanel(OverlayPanel& panel);
    void ensurePanelOnActiveScreen();
    void orderPanelFront(OverlayPanel& panel);

    DictationSession& session_;
    std::shared_ptr<const SessionPreferences> preferences_;
    OverlayPanelHost panelHost_;
    std::unique_ptr<OverlayPanel> panel_;
    std::shared_ptr<platform::RepeatingTimer> visibilityKeeper_;
    double lastShownAt_ = -1e300; // the distant past
    int panelVisibilityGeneration_ = 0;
};

#include "app/OverlayPanelPresenter.h"

#include <QPointer>

#include <utility>

OverlayPanelPresenter::OverlayPanelPresenter(DictationSession& session,
                                             std::shared_ptr<const SessionPreferences> preferences, OverlayPanelHost host,
                                             QObject* parent)
    : QObject(parent), session_(session), preferences_(std::move(preferences)), panelHost_(std::move(host))
{
    // The session publishes its state first; the panel then follows it.
    connect(&session_, &DictationSession::stateChanged, this, &OverlayPanelPresenter::sessionStateChanged);
    QPointer<OverlayPanelPresenter> weak(this);
    if (panelHost_.observeScreenChanges)
        panelHost_.observeScreenChanges([weak] {
            // After the change has settled (the screen list may still be updating).
            platform::mainQueue().post([weak] {
                if (weak)
                    weak->ensurePanelOnActiveScreen();
            });
        });
    syncPanelVisibility();
}

OverlayPanelPresenter::~OverlayPanelPresenter() { stopVisibilityKeeper(); }

void OverlayPanelPresenter::sessionStateChanged()
{
    if (panel_)
        panel_->setIgnoresMouseEvents(panelIgnoresMouse(session_.state()));
    syncPanelVisibility();
}

bool OverlayPanelPresenter::stateWantsPanel() const
{
    switch (session_.state().kind()) {
    case WidgetState::Case::idle:
        return false;
    case WidgetState::Case::listening:
    case WidgetState::Case::processing:
        return preferences_->showWidgetEnabled();
    case WidgetState::Case::permissionNeeded:
        return true;
    case WidgetState::Case::result:
        return preferences_->showWidgetEnabled() || session_.state().isMessageResult();
    }
    return false;
}

bool OverlayPanelPresenter::panelIgnoresMouse(const WidgetState& state)
{
    return !(state.isResult() || state.isPermissionNeeded());
}

void OverlayPanelPresenter::syncPanelVisibility()
{
    if (!panelHost_.makePanel)
        return;
    if (stateWantsPanel()) {
        showPanel();
        startVisibilityKeeper();
    } else {
        stopVisibilityKeeper();
        hidePanel();
    }
}

void OverlayPanelPresenter::orderPanelFront(OverlayPanel& panel)
{
    positionPanel(panel);
    panel.setAlphaValue(0);
    panel.orderFrontRegardless();
}

void OverlayPanelPresenter::showPanel()
{
    if (!panel_)
        panel_ = panelHost_.makePanel(session_);
    ++panelVisibilityGeneration_;
    const bool wasVisible = panel_->isVisible();
    lastShownAt_ = platform::mainQueue().now();
    if (!wasVisible) {
        orderPanelFront(*panel_);
        if (!panel_->isVisible()) {
            // The window system dropped it: a new window, once.
            rebuildPanel();
            orderPanelFront(*panel_);
        }
        panel_->setIgnoresMouseEvents(panelIgnoresMouse(session_.state()));
        panel_->animateAlpha(1, panelFadeInDuration, [] {});
        return;
    }
    panel_->setIgnoresMouseEvents(panelIgnoresMouse(session_.state()));
    // Completes a fade-in, or turns a fade-out under way back.
    if (panel_->alphaValue() < 1)
        panel_->animateAlpha(1, panelFadeResumeDuration, [] {});
}

void OverlayPanelPresenter::hidePanel()
{
    if (!panel_ || !panel_->isVisible())
        return;
    const int generation = ++panelVisibilityGeneration_;
    QPointer<OverlayPanelPresenter> weak(this);
    panel_->animateAlpha(0, panelFadeOutDuration, [weak, generation] {
        // A show or hide since the fade began owns the panel now.
        if (weak && weak->panel_ && weak->panelVisibilityGeneration_ == generation)
            weak->panel_->orderOut();
    });
}

void OverlayPanelPresenter::rebuildPanel()
{
    if (panel_)
        panel_->orderOut();
    panel_.reset();
    panel_ = panelHost_.makePanel(session_);
}

void OverlayPanelPresenter::startVisibilityKeeper()
{
    if (visibilityKeeper_)
        return;
    QPointer<OverlayPanelPresenter> weak(this);
    visibilityKeeper_ = platform::mainQueue().every(visibilityKeeperInterval, [weak] {
        if (weak)
            weak->keepPanelVisible();
    });
}

void OverlayPanelPresenter::stopVisibilityKeeper()
{
    if (auto keeper = std::exchange(visibilityKeeper_, nullptr))
        keeper->invalidate();
}

void OverlayPanelPresenter::keepPanelVisible()
{
    if (!stateWantsPanel() || !panel_) {
        stopVisibilityKeeper();
        return;
    }
    const bool fresh = platform::mainQueue().now() - lastShownAt_ <= visibilityKeeperGrace;
    if (!fresh && (!panel_->isVisible() || panel_->alphaValue() < 0.9))
        showPanel();
}

std::optional<QPoint> OverlayPanelPresenter::panelOrigin(QSize size, QPoint mouse, const QList<PanelScreen>& screens,
                                                         const std::optional<PanelScreen>& mainScreen)
{
    std::optional<PanelScreen> chosen;
    for (const PanelScreen& screen : screens) {
        if (screen.frame.contains(mouse)) {
            chosen = screen;
            break;
        }
    }
    if (!chosen)
        chosen = mainScreen;
    if (!chosen)
        return std::nullopt;
    const QRect& v = chosen->visibleFrame;
    return QPoint(v.x() + (v.width() - size.width()) / 2, v.y() + panelTopInset);
}

void OverlayPanelPresenter::positionPanel(OverlayPanel& panel)
{
    const std::optional<QPoint> origin =
        panelOrigin(panel.frame().size(), panelHost_.mouseLocation(), panelHost_.screens(), panelHost_.mainScreen());
    if (origin)
        panel.setFrameOrigin(*origin);
}

void OverlayPanelPresenter::ensurePanelOnActiveScreen()
{
    if (!panel_ || !panel_->isVisible())
        return;
    const QRect frame = panel_->frame();
    for (const PanelScreen& screen : panelHost_.screens())
        if (screen.frame.intersects(frame))
            return;
    positionPanel(*panel_);
}

#include "ui/widget/VoiceWidgetView.h"

#include "app/DictationSession.h"
#include "app/OverlayPanelPresenter.h"
#include "ui/ApplicationAppearance.h"
#include "platform/DesktopWindowSystem.h"
#include "ui/widget/PermissionCard.h"
#include "ui/widget/ResultCard.h"

#include <QPainter>

VoiceWidgetView::VoiceWidgetView(Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)),
      ticker_(
          framesPerSecond, [this] { return isAnimating(); }, [this] { frame(); })
{
    setFixedSize(width, height);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    // Always the dark appearance, whatever the application's.
    setPalette(ApplicationAppearance::palette(true));
}

VoiceWidgetView* VoiceWidgetView::observing(DictationSession& session, QWidget* parent)
{
    QPointer<DictationSession> weak(&session);
    auto* view = new VoiceWidgetView({
                                         [weak] {
                                             if (weak)
                                                 weak->copyResultText();
                                         },
                                         [weak] {
                                             if (weak)
                                                 weak->dismiss();
                                         },
                                         // Recording and recognition ask no one on this desktop, so there is no privacy
                                         // setting to open: the permission card offers no button.
                                         {},
                                     },
                                     parent);
    view->setLevel(session.level());
    view->setElapsedSeconds(session.elapsedSeconds());
    view->setState(session.state());
    connect(&session, &DictationSession::stateChanged, view, &VoiceWidgetView::setState);
    connect(&session, &DictationSession::levelChanged, view, &VoiceWidgetView::setLevel);
    connect(&session, &DictationSession::elapsedSecondsChanged, view, &VoiceWidgetView::setElapsedSeconds);
    return view;
}

WidgetCard* VoiceWidgetView::makeCard(const WidgetState& state)
{
    switch (state.kind()) {
    case WidgetState::Case::idle:
        return nullptr;
    case WidgetState::Case::listening: {
        auto* card = new ListeningCircle(listeningConstants(), this);
        card->setElapsedSeconds(elapsedSeconds_);
        card->setLevel(level_);
        return card;
    }
    case WidgetState::Case::processing:
        return new ProcessingCircle(processingConstants(), this);
    case WidgetState::Case::result:
        return new ResultCard(state.text(), state.wasAutoCopied(), actions_.copyResultText, actions_.dismiss, this);
    case WidgetState::Case::permissionNeeded:
        return new PermissionCard(actions_.openPrivacySettings, this);
    }
    return nullptr;
}

void VoiceWidgetView::setState(const WidgetState& state)
{
    const bool sameCard = current_ && state.kind() == state_.kind();
    state_ = state;
    if (sameCard)
        return; // the card on screen keeps its own state
    std::optional<QRectF> handOver;
    if (current_) {
        handOver = current_->morphFrame();
        current_->disappear();
        leaving_.append(current_);
        current_ = nullptr;
    }
    current_ = makeCard(state);
    if (current_) {
        current_->setGeometry(rect());
        if (handOver && current_->morphFrame())
            current_->morphFrom(*handOver);
        current_->appear();
        current_->frame();
        current_->show();
        current_->raise();
    }
    emit regionsChanged();
    ticker_.start();
    paintAlongWithTheShape(rect());
}

void VoiceWidgetView::setLevel(double level)
{
    level_ = level;
    if (auto* listening = qobject_cast<ListeningCircle*>(current_)) {
        listening->setLevel(level);
        if (listening->isAnimating())
            ticker_.start();
    }
}

void VoiceWidgetView::setElapsedSeconds(int seconds)
{
    elapsedSeconds_ = seconds;
    if (auto* listening = qobject_cast<ListeningCircle*>(current_)) {
        listening->setElapsedSeconds(seconds);
        // The countdown's tag takes the width of its new text.
        listening->frame();
        emit regionsChanged();
        paintAlongWithTheShape(listening->repaintRect());
    }
}

int VoiceWidgetView::leavingCardCount() const
{
    int count = 0;
    for (const auto& card : leaving_)
        count += card ? 1 : 0;
    return count;
}

bool VoiceWidgetView::isAnimating() const
{
    if (current_ && current_->isAnimating())
        return true;
    for (const auto& card : leaving_)
        if (card && !card->hasLeft())
            return true;
    return false;
}

void VoiceWidgetView::frame()
{
    removeLeftCards();
    if (current_)
        current_->frame();
    for (const auto& card : leaving_)
        if (card)
            card->frame();
    // The disc's size follows the voice: the shape of a window without translucency with it.
    emit regionsChanged();
    // Only around the cards: the rest of the widget stays clear and is not painted again.
    QRegion dirty;
    for (WidgetCard* card : findChildren<WidgetCard*>(QString(), Qt::FindDirectChildrenOnly))
        dirty += card->repaintRect();
    paintAlongWithTheShape(dirty);
}

void VoiceWidgetView::paintAlongWithTheShape(const QRegion& dirty)
{
    // A window shaped to its cards is painted at once, at the moment its shape was taken: a
    // shape that runs ahead of or behind what is drawn uncovers pixels never painted, which
    // such a window shows black.
    if (platform::desktopIsCompositing())
        update(dirty);
    else
        repaint(dirty);
}

void VoiceWidgetView::removeLeftCards()
{
    for (qsizetype i = leaving_.size() - 1; i >= 0; --i) {
        if (!leaving_[i]) {
            leaving_.removeAt(i);
        } else if (leaving_[i]->hasLeft()) {
            delete leaving_[i].data();
            leaving_.removeAt(i);
        }
    }
}

QRegion VoiceWidgetView::paintedRegion() const
{
    // Each card's shape as its last frame drew it.
    auto shapeOf = [](const WidgetCard& card) {
        const motion::HeldTime atFrame(card.frameTime());
        return card.paintedRegion();
    };
    QRegion region;
    if (current_)
        region += shapeOf(*current_);
    for (const auto& card : leaving_)
        if (card && !card->hasLeft())
            region += shapeOf(*card);
    return region;
}

QRegion VoiceWidgetView::interactiveRegion() const
{
    if (!current_ || OverlayPanelPresenter::panelIgnoresMouse(state_))
        return QRegion();
    return current_->interactiveRegion();
}

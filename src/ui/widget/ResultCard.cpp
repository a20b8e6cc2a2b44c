/*
 * Shows a text in a scroll area above two buttons, all child widgets, while the card itself paints
 * only the backdrop. layoutContent measures the text into `textHeight_`, from which cardFrame
 * works out the card's height, so the measuring has to come first. Two animated values drive the
 * rest: `content_` fades the children in after a delay, and `pulse_` enlarges the copy button
 * after a copy. Neither touches the widgets directly: applyContentOpacity carries both over to
 * them whenever advanceFrame is called.
 */
#include "ui/widget/ResultCard.h"

#include "platform/MainQueue.h"
#include "ui/MonoStyle.h"
#include "ui/widget/WidgetButtons.h"
#include "ui/widget/WidgetPainting.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

ResultCard::ResultCard(const QString& text, bool wasAutoCopied, std::function<void()> onCopy, std::function<void()> onClose,
                       QWidget* parent)
    : WidgetCard(Transition::fadeInScaleOut96, parent), text_(text), onCopy_(std::move(onCopy)),
      onClose_(std::move(onClose)), hasCopied_(wasAutoCopied), scroll_(new QScrollArea(this)), label_(new QLabel),
      closeButton_(new WidgetCloseButton(this)), copyButton_(new WidgetCapsuleButton(this))
{
    label_->setText(text_);
    // Plain text keeps markup characters in the transcript from being read as rich text.
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label_->setFocusPolicy(Qt::NoFocus);
    label_->setFont(mono::systemFont(14, QFont::Medium));
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, mono::primary(true));
    palette.setColor(QPalette::Highlight, mono::primary(true, 0.3));
    palette.setColor(QPalette::HighlightedText, mono::primary(true));
    label_->setPalette(palette);
    label_->setAutoFillBackground(false);

    // The label was created without a parent; the scroll area takes ownership of it here.
    scroll_->setWidget(label_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    scroll_->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
        "QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,90); border-radius: 3px; min-height: 20px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"));
    // The fade goes through an effect because the scroll area draws itself and its label, outside
    // paintCard. The scroll area owns the effect once it is set.
    auto* effect = new QGraphicsOpacityEffect(scroll_);
    scroll_->setGraphicsEffect(effect);

    closeButton_->setToolTip(closeTooltip());
    copyButton_->setToolTip(copyTooltip());
    connect(closeButton_, &QAbstractButton::clicked, this, [this] {
        if (onClose_)
            onClose_();
    });
    connect(copyButton_, &QAbstractButton::clicked, this, &ResultCard::copy);
    connect(copyButton_, &QAbstractButton::pressed, this, [this] { update(); });
    // The label text, font and button title are set before this point because the layout measures
    // them. The opacity is applied last and starts at 0, so the children are hidden until the
    // reveal.
    refreshCopyLabel();
    layoutContent();
    applyContentOpacity();

    // The text and buttons come in a moment after the backdrop.
    const QPointer<ResultCard> alive(this);
    // The card may be deleted before the delay is over, so the callback checks the guarded pointer
    // before it touches any member.
    platform::mainQueue().after(revealDelay, [this, alive] {
        if (!alive)
            return;
        contentVisible_ = true;
        content_.animateTo(1, motion::Curve::easeOut(revealDuration));
        update();
    });
}

ResultCard::~ResultCard() = default;

QString ResultCard::copyTooltip()
{
    // The card's copy shortcut here is the desktop's Control+C (see the session controller).
    return QStringLiteral("Copy to clipboard (Ctrl+C)");
}

QString ResultCard::copyTitle() const { return hasCopied_ ? QStringLiteral("Copied") : QStringLiteral("Copy"); }

void ResultCard::refreshCopyLabel()
{
    copyButton_->setLabel(copyTitle(), hasCopied_ ? Symbol::checkmark : Symbol::docOnDoc);
    // "Copy" and "Copied" differ in width, so the button is sized and placed again to keep its
    // right edge at the padding.
    layoutContent();
}

void ResultCard::copy()
{
    if (onCopy_)
        onCopy_();
    hasCopied_ = true;
    refreshCopyLabel();
    // The pulse springs towards 1 and is sent back to 0 after 0.2 s, whether or not it has
    // settled. The guarded pointer covers a card deleted in between.
    pulse_.animateTo(1, motion::Curve::spring(0.2, 0.4));
    const QPointer<ResultCard> alive(this);
    platform::mainQueue().after(0.2, [this, alive] {
        if (!alive)
            return;
        pulse_.animateTo(0, motion::Curve::spring(0.2, 0.6));
    });
    update();
}

double ResultCard::copyButtonScale() const { return motion::lerp(1.0, 1.08, pulse_.value()); }

bool ResultCard::isAnimating() const
{
    // Counting the time before the reveal as animating keeps frames coming through the delay, when
    // neither value is moving yet. Without it the ticker could stop before the fade starts.
    return WidgetCard::isAnimating() || content_.isAnimating() || pulse_.isAnimating() || !contentVisible_;
}

QRectF ResultCard::cardFrame() const
{
    // The row is at least 26 high, the height layoutContent uses to centre the close button, and
    // grows with the button font.
    const double rowHeight =
        std::max(26.0, QFontMetricsF(mono::systemFont(WidgetCapsuleButton::fontSize, QFont::DemiBold)).height() + 12);
    // A text 300 high counts as 130, so with a row of 26 the card is 16 + 130 + 12 + 26 + 16 = 200
    // high.
    const double height = padding + std::min(textHeight_, maxTextHeight) + spacing + rowHeight + padding;
    return topCentred(QSizeF(width, height));
}

void ResultCard::layoutContent()
{
    const double inner = width - 2 * padding;
    // The first measurement uses the full inner width of 256 and decides whether the text scrolls.
    // If it does, the label is narrowed to 248 and measured again, since it may wrap onto more
    // lines.
    textHeight_ = label_->heightForWidth(static_cast<int>(inner));
    const bool scrolls = textHeight_ > maxTextHeight;
    // The indicator only where there is something to scroll.
    scroll_->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // A scrolling text leaves room for the scroll indicator.
    const int labelWidth = static_cast<int>(inner) - (scrolls ? 8 : 0);
    const int labelHeight = label_->heightForWidth(labelWidth);
    label_->resize(labelWidth, labelHeight);
    // cardFrame reads this value, so it must be set before the call below. A scrolling text keeps
    // its first measurement, which is already above the limit and is capped wherever it is used.
    textHeight_ = scrolls ? textHeight_ : labelHeight;
    const QRectF card = cardFrame();
    const double textH = std::min(textHeight_, maxTextHeight);
    scroll_->setGeometry(QRectF(card.left() + padding, card.top() + padding, inner, textH).toAlignedRect());
    const double rowTop = card.top() + padding + textH + spacing;
    // The row's height is worked back from the card's bottom edge, so cardFrame remains the one
    // place that decides it.
    const double rowHeight = card.bottom() - padding - rowTop;
    closeButton_->move(QPointF(card.left() + padding, rowTop + (rowHeight - 26) / 2).toPoint());
    const QSize copySize = copyButton_->sizeHint();
    copyButton_->resize(copySize);
    // The pulse room is centred on the capsule, which ends at the card's padding.
    const double capsuleWidth = copySize.width() / 1.08;
    // For a size hint 108 wide the capsule is 100 and the widget overhangs it by 4 on both sides,
    // so the capsule's right edge lies on the padding and the spare room reaches past it.
    copyButton_->move(QPointF(card.right() - padding - capsuleWidth - (copySize.width() - capsuleWidth) / 2,
                              rowTop + (rowHeight - copySize.height()) / 2)
                          .toPoint());
}

void ResultCard::applyContentOpacity()
{
    // The reveal and the card's own presence are multiplied, so the children fade out with a
    // leaving card even when they were fully revealed. Both are clamped to keep the opacity within
    // 0 to 1.
    const double opacity = std::clamp(content_.value(), 0.0, 1.0) * std::clamp(presence(), 0.0, 1.0);
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(scroll_->graphicsEffect())) {
        effect->setOpacity(opacity);
        // A fully shown text is drawn directly, crisp and cheap.
        effect->setEnabled(opacity < 0.999);
    }
    closeButton_->setContentOpacity(opacity);
    copyButton_->setContentOpacity(opacity);
    copyButton_->setScale(copyButtonScale());
    // Children that are practically clear are hidden, so they take no clicks before the reveal or
    // at the end of the fade out.
    const bool visible = opacity > 0.001;
    scroll_->setVisible(visible);
    closeButton_->setVisible(visible);
    copyButton_->setVisible(visible);
}

QRegion ResultCard::paintedRegion() const
{
    return WidgetPainting::shapeRegion(mono::continuousRoundedRect(backdropFrame(), WidgetPainting::cardCornerRadius));
}

QRegion ResultCard::interactiveRegion() const
{
    // The mouse region uses the card's final frame, while the painted region follows the backdrop
    // as it grows.
    return WidgetPainting::shapeRegion(mono::continuousRoundedRect(cardFrame(), WidgetPainting::cardCornerRadius));
}

// Opacity and scale live on child widgets and have to be pushed to them for every frame;
// repainting the card alone would leave them unchanged.
void ResultCard::advanceFrame() { applyContentOpacity(); }

void ResultCard::paintCard(QPainter& painter)
{
    const QRectF frame = backdropFrame();
    WidgetPainting::card(painter, frame);
}

/*
 * Stacks a title, an explanation and an optional button on a card whose height follows its wrapped
 * texts. The same sum of paddings, text heights and spacings is written out in cardFrame,
 * layoutContent and paintCard, so a change to the order or the gaps has to be made in all three.
 * The texts are painted by the card, while the button is a child widget placed once, in the
 * constructor.
 */
#include "ui/widget/PermissionCard.h"

#include "settings/AppSettings.h"
#include "ui/MonoStyle.h"
#include "ui/widget/WidgetButtons.h"
#include "ui/widget/WidgetPainting.h"

#include <QPainter>

namespace {
QFont titleFont() { return mono::systemFont(13, QFont::DemiBold); }
QFont bodyFont() { return mono::systemFont(12); }
// 288 less 16 on both sides leaves 256 for the texts.
constexpr double innerWidth = PermissionCard::width - 2 * PermissionCard::padding;
} // namespace

// The button's condition reads the member because the parameter has been moved from by then. This
// relies on onOpenSettings_ being declared before button_, since members are initialised in
// declaration order.
PermissionCard::PermissionCard(std::function<void()> onOpenSettings, QWidget* parent)
    : WidgetCard(Transition::fade, parent), onOpenSettings_(std::move(onOpenSettings)), explanation_(explanation()),
      button_(onOpenSettings_ ? new WidgetCapsuleButton(this) : nullptr)
{
    if (button_) {
        button_->setLabel(buttonTitle(), std::nullopt);
        connect(button_, &QAbstractButton::clicked, this, [this] { onOpenSettings_(); });
    }
    layoutContent();
}

QString PermissionCard::explanation()
{
    return QStringLiteral("Enable both in your desktop's privacy settings, then double-tap ")
           + AppSettings::triggerKey().displayName() + QStringLiteral(" again.");
}

double PermissionCard::titleHeight() const
{
    // The height of 1000 is only room to wrap into. The font, width and wrapping must match those
    // in paintCard, or the text would not fit the space kept for it.
    return QFontMetricsF(titleFont()).boundingRect(QRectF(0, 0, innerWidth, 1000), Qt::TextWordWrap, title()).height();
}

double PermissionCard::explanationHeight() const
{
    return QFontMetricsF(bodyFont()).boundingRect(QRectF(0, 0, innerWidth, 1000), Qt::TextWordWrap, explanation_).height();
}

QRectF PermissionCard::cardFrame() const
{
    const double buttonHeight =
        QFontMetricsF(mono::systemFont(WidgetCapsuleButton::fontSize, QFont::DemiBold)).height() + 12;
    // Without a button its spacing goes too, so the card ends one padding below the explanation.
    const double buttonRow = button_ ? spacing + buttonHeight : 0;
    const double height = padding + titleHeight() + spacing + explanationHeight() + buttonRow + padding;
    return topCentred(QSizeF(width, height));
}

void PermissionCard::layoutContent()
{
    if (!button_)
        return;
    const QRectF card = cardFrame();
    const QSize size = button_->sizeHint();
    button_->resize(size);
    // The button's size hint is treated as a capsule with room around it to grow by 1.08. The
    // widget is shifted out by half of that room so that the capsule itself lines up with the
    // texts: a hint 108 wide holds a capsule of 100, and the widget starts 4 to the left of the
    // padding.
    const double capsuleWidth = size.width() / 1.08;
    const double capsuleHeight = size.height() / 1.08;
    const double top = card.top() + padding + titleHeight() + spacing + explanationHeight() + spacing;
    button_->move(
        QPointF(card.left() + padding - (size.width() - capsuleWidth) / 2, top - (size.height() - capsuleHeight) / 2)
            .toPoint());
}

QRegion PermissionCard::paintedRegion() const
{
    return WidgetPainting::shapeRegion(mono::continuousRoundedRect(cardFrame(), WidgetPainting::cardCornerRadius));
}

QRegion PermissionCard::interactiveRegion() const { return paintedRegion(); }

void PermissionCard::paintCard(QPainter& painter)
{
    const QRectF frame = cardFrame();
    WidgetPainting::card(painter, frame);

    const double left = frame.left() + padding;
    double y = frame.top() + padding;
    painter.setFont(titleFont());
    painter.setPen(mono::primary(true));
    painter.drawText(QRectF(left, y, innerWidth, titleHeight()), Qt::TextWordWrap | Qt::AlignLeft, title());
    // Moves down by the same measured height that cardFrame counted, so the explanation starts one
    // spacing below the title however many lines the title takes.
    y += titleHeight() + spacing;
    painter.setFont(bodyFont());
    painter.setPen(mono::secondary(true));
    painter.drawText(QRectF(left, y, innerWidth, explanationHeight()), Qt::TextWordWrap | Qt::AlignLeft, explanation_);
}

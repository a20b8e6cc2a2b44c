/*
 * Measures and draws a paragraph with the same font, flags and text, so the height reported for a
 * width is the height the drawn lines need. A new text has to go through setText, which has the
 * layout ask for the size again as well as repainting.
 */
#include "ui/text/MonoText.h"

#include "ui/MonoStyle.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
constexpr int textFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
// The width a paragraph asks for before a layout gives it its column.
constexpr int preferredWidth = 380;
} // namespace

MonoText::MonoText(QString text, QFont font, Tone tone, double opacity, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), tone_(tone), opacity_(opacity)
{
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_TranslucentBackground);
}

void MonoText::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

QColor MonoText::color() const
{
    const bool dark = mono::isDark(this);
    const QColor base = tone_ == Tone::primary ? mono::primary(dark) : mono::secondary(dark);
    return mono::withOpacity(base, opacity_);
}

int MonoText::heightForWidth(int width) const
{
    // The 100000 is only room to wrap into; the height returned is that of the wrapped lines. A
    // width of 0 or less is measured as 1.
    return QFontMetrics(font()).boundingRect(QRect(0, 0, std::max(1, width), 100000), textFlags, text_).height();
}

QSize MonoText::sizeHint() const
{
    // A text 200 wide asks for 201, while one 900 wide asks for 380 and the height of its wrapped
    // lines.
    const int natural = QFontMetrics(font()).horizontalAdvance(text_) + 1;
    const int width = std::min(natural, preferredWidth);
    return QSize(width, heightForWidth(width));
}

QSize MonoText::minimumSizeHint() const { return QSize(0, QFontMetrics(font()).height()); }

void MonoText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(color());
    painter.drawText(rect(), textFlags, text_);
}

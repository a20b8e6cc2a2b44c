#include "ui/controls/MonoGlassWindow.h"

#include "platform/DesktopWindowSystem.h"
#include "settings/AppSettings.h"
#include "ui/MonoStyle.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

MonoGlassWindow::MonoGlassWindow(QWidget* content, QWidget* parent) : QWidget(parent), content_(content)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content_)
        layout->addWidget(content_);
    tint();
}

// Tint: what the platform would draw in its accent colour is drawn in primary. The colours are
// the window's own, so they are taken again whenever the appearance changes.
void MonoGlassWindow::tint()
{
    QPalette palette = this->palette();
    const QColor text = palette.color(QPalette::WindowText);
    palette.setColor(QPalette::Highlight, mono::withOpacity(text, 0.25));
    palette.setColor(QPalette::Link, text);
    palette.setColor(QPalette::LinkVisited, text);
    setPalette(palette);
}

bool MonoGlassWindow::showsGlass() const
{
    return AppSettings::glassBackgroundEnabled() && platform::desktopIsCompositing();
}

bool MonoGlassWindow::event(QEvent* event)
{
    // Setting the same tint again changes nothing, so this ends after one round.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        tint();
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
        // A translucent window must be asked for before its native window exists.
        QWidget* top = window();
        if (top != this && !top->internalWinId() && platform::desktopIsCompositing())
            top->setAttribute(Qt::WA_TranslucentBackground);
        clearScrollBackgrounds();
    }
    return QWidget::event(event);
}

void MonoGlassWindow::clearScrollBackgrounds()
{
    for (QAbstractScrollArea* area : findChildren<QAbstractScrollArea*>()) {
        area->setFrameShape(QFrame::NoFrame);
        area->viewport()->setAutoFillBackground(false);
        if (QWidget* inner = area->viewport()->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            inner->setAutoFillBackground(false);
    }
}

void paintGlassBackground(QPainter& painter, const QRectF& rect, const QColor& windowColor)
{
    painter.fillRect(rect, mono::withOpacity(windowColor, MonoGlassWindow::glassOpacity));
}

void MonoGlassWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor windowColor = palette().color(QPalette::Window);
    if (showsGlass() && window()->testAttribute(Qt::WA_TranslucentBackground)) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        paintGlassBackground(painter, rect(), windowColor);
    } else {
        painter.fillRect(rect(), windowColor);
    }
}

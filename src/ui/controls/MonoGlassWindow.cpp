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
        // A translucent window must be asked for before its native window exists; it is asked
        // for also without a compositing manager, so that one started later gives the glass.
        // Until then the backdrop is painted opaque.
        QWidget* top = window();
        if (top != this && !top->internalWinId())
            top->setAttribute(Qt::WA_TranslucentBackground);
        clearScrollBackgrounds();
        followCompositor();
    }
    if (event->type() == QEvent::Show || event->type() == QEvent::Resize)
        requestBlur();
    return QWidget::event(event);
}

double MonoGlassWindow::currentGlassOpacity()
{
    return platform::desktopBlursBehind() ? blurredGlassOpacity : glassOpacity;
}

void MonoGlassWindow::followCompositor()
{
    platform::DesktopWindowSystem* system = platform::desktopWindowSystem();
    if (observing_ || !system)
        return;
    observing_ = true;
    system->observeCompositing(this, [this] {
        requestBlur();
        update();
    });
}

void MonoGlassWindow::requestBlur()
{
    platform::DesktopWindowSystem* system = platform::desktopWindowSystem();
    QWidget* top = window();
    if (!system || !top->internalWinId() || !top->windowHandle())
        return;
    const QRegion region = showsGlass() && system->blursBehind() ? QRegion(top->rect()) : QRegion();
    // Asked again only when the answer changes: this runs with every paint.
    if (blurRequested_ && *blurRequested_ == region)
        return;
    blurRequested_ = region;
    system->setBlurRegion(top->windowHandle(), region);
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
    painter.fillRect(rect, mono::withOpacity(windowColor, MonoGlassWindow::currentGlassOpacity()));
}

void MonoGlassWindow::paintEvent(QPaintEvent*)
{
    requestBlur();
    QPainter painter(this);
    const QColor windowColor = palette().color(QPalette::Window);
    if (showsGlass() && window()->testAttribute(Qt::WA_TranslucentBackground)) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        paintGlassBackground(painter, rect(), windowColor);
    } else {
        painter.fillRect(rect(), windowColor);
    }
}

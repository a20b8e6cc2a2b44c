/*
 * Shows a reset's progress as a spinner beside a line of text, both set together through
 * setStatus. The spinner holds no animation state: its ticker only asks for repaints, and each
 * paint works out the lit spoke from the clock. Its visibility is also the record of whether a
 * reset is running, which isShowingIndicator reads back.
 */
#include "ui/controls/ResetStatusView.h"

#include "ui/MonoStyle.h"
#include "ui/text/LinkedText.h"

#include <QDesktopServices>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <cmath>
#include <numbers>

// Eight spokes fading round, one turn a second.
class ResetStatusView::Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent)
        : QWidget(parent), ticker_(
                               30, [this] { return isVisible(); }, [this] { update(); })
    {
        setFixedSize(indicatorSize, indicatorSize);
    }
    // Each show starts the ticker again; its first callback ties it to the widget being visible.
    void showEvent(QShowEvent*) override { ticker_.start(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The fraction of the current second is the position in the turn: 0.5 makes spoke 4 the
        // lead.
        const double turn = std::fmod(platform::mainQueue().now(), 1.0);
        const int lead = static_cast<int>(turn * 8);
        const bool dark = mono::isDark(this);
        const QPointF c(width() / 2.0, height() / 2.0);
        for (int i = 0; i < 8; ++i) {
            const double angle = i * std::numbers::pi / 4;
            // Steps since the lead passed this spoke; adding 8 keeps the remainder from going
            // negative. With lead 1, spoke 3 has age 6 and is drawn at 1.0 - 0.66 = 0.34.
            const int age = (lead - i + 8) % 8;
            painter.setPen(QPen(mono::primary(dark, 1.0 - age * 0.11), 1.6, Qt::SolidLine, Qt::RoundCap));
            // With y growing downwards, spoke 0 points straight up and the rest follow clockwise.
            const QPointF dir(std::sin(angle), -std::cos(angle));
            painter.drawLine(c + dir * 2.6, c + dir * 5.4);
        }
    }

private:
    motion::FrameTicker ticker_;
};

ResetStatusView::ResetStatusView(QWidget* parent)
    : QWidget(parent), spinner_(new Spinner(this)),
      label_(new LinkedText(
          QString(), mono::systemFont(mono::captionSize), [](const QUrl& url) { QDesktopServices::openUrl(url); }, this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addWidget(spinner_, 0, Qt::AlignTop);
    layout->addWidget(label_, 1, Qt::AlignTop);
    spinner_->hide();
    setStatus(false, QString());
}

void ResetStatusView::setStatus(bool isResetting, const QString& statusText)
{
    spinner_->setVisible(isResetting);
    label_->setPlainText(statusText);
}

// isHidden tells whether the spinner itself was hidden, so the answer holds even while the parent
// window is not on screen.
bool ResetStatusView::isShowingIndicator() const { return !spinner_->isHidden(); }

QString ResetStatusView::statusText() const { return label_->plainText(); }

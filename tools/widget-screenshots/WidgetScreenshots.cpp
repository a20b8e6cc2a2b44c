// vantu-widget-screenshots: renders the floating widget's real views in each state onto a
// desktop-like backdrop and writes one PNG per state (for the README's pictures), and the
// result card once more over a page of text. The permission card is left out: recording asks
// no one on this desktop, so it never shows.
//
//   vantu-widget-screenshots OUTPUT_FOLDER
//
// Each view is shown for a moment on the Qt event loop so its animations settle, then drawn
// as on a desktop that composites (the glass backdrop of the cards).
#include "app/WidgetState.h"
#include "ui/ApplicationAppearance.h"
#include "platform/DesktopWindowSystem.h"
#include "ui/widget/VoiceWidgetView.h"

#include "../screenshots/ScreenshotDrawing.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace screenshots;

namespace {

// These pictures show the widget as a compositing desktop draws it.
class CompositingDesktop : public platform::DesktopWindowSystem {
public:
    bool isCompositing() override { return true; }
    void makeFloatingOverlay(QWindow*) override {}
    void setInputRegion(QWindow*, const QRegion&) override {}
};

// A desktop: a soft gradient with a light window behind the widget's right half, so the
// glass shows what is under it.
QImage backdrop(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0, QColor(64, 78, 104));
    sky.setColorAt(1, QColor(118, 96, 88));
    painter.fillRect(image.rect(), sky);
    const QRect window(size.width() / 2 + 10, 70, size.width() / 2 - 30, size.height() - 100);
    painter.fillRect(window, QColor(236, 236, 232));
    painter.fillRect(QRect(window.topLeft(), QSize(window.width(), 22)), QColor(210, 210, 206));
    painter.setPen(QColor(60, 60, 60));
    QFont font;
    font.setPixelSize(13);
    painter.setFont(font);
    for (int i = 0; i < 12; ++i)
        painter.drawText(window.adjusted(10, 30 + i * 20, -10, 0), Qt::AlignLeft | Qt::AlignTop,
                         QStringLiteral("The quick brown fox jumps over the lazy dog."));
    return image;
}

struct Shot {
    const char* file;
    std::function<void(VoiceWidgetView&)> setUp;
    double settle;
    int height; // of the picture, from the top of the widget
    std::function<QImage(QSize)> ground = backdrop;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const auto folder = outputFolder(argc, argv, "vantu-widget-screenshots");
    if (!folder)
        return 2;
    const QString output = *folder;

    // Settings at their defaults (glass on, trigger key Control).
    DrawingServices services;
    CompositingDesktop desktop;
    platform::installDesktopWindowSystem(&desktop);
    ApplicationAppearance::apply(true);

    const Shot shots[] = {
        {"widget-listening-silent.png",
         [](VoiceWidgetView& v) {
             v.setState(WidgetState::listening());
             v.setLevel(0);
         },
         1.2, 190},
        {"widget-listening-speaking.png",
         [](VoiceWidgetView& v) {
             v.setState(WidgetState::listening());
             v.setElapsedSeconds(12);
             v.setLevel(0.5);
         },
         1.2, 190},
        {"widget-listening-loud.png",
         [](VoiceWidgetView& v) {
             v.setState(WidgetState::listening());
             v.setElapsedSeconds(275);
             v.setLevel(1.0);
         },
         1.2, 190},
        {"widget-processing.png", [](VoiceWidgetView& v) { v.setState(WidgetState::processing()); }, 1.6, 190},
        {"widget-result.png",
         [](VoiceWidgetView& v) {
             v.setState(WidgetState::processing());
             wait(0.6);
             v.setState(
                 WidgetState::result(QStringLiteral("Let's meet at the station at six and take the early train."), false));
         },
         1.2, 200},
        {"widget-result-copied.png",
         [](VoiceWidgetView& v) {
             v.setState(
                 WidgetState::result(QStringLiteral("Let's meet at the station at six and take the early train."), true));
         },
         1.2, 200},
        {"widget-message.png",
         [](VoiceWidgetView& v) {
             v.setState(WidgetState::result(
                 QStringLiteral("⚠️ No speech detected. Try again, a little closer to the mic."), false));
         },
         1.2, 200},
        {"widget-result-over-text.png",
         [](VoiceWidgetView& v) {
             v.setState(
                 WidgetState::result(QStringLiteral("Let's meet at the station at six and take the early train."), false));
         },
         1.2, 200, textPage},
    };

    for (const Shot& shot : shots) {
        VoiceWidgetView view({[] {}, [] {}, [] {}});
        view.resize(VoiceWidgetView::width, VoiceWidgetView::height);
        shot.setUp(view);
        wait(shot.settle);
        QImage image = shot.ground(view.size());
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QString path = QDir(output).filePath(QString::fromLatin1(shot.file));
        if (!image.copy(0, 0, image.width(), shot.height).save(path)) {
            std::fprintf(stderr, "vantu-widget-screenshots: cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
    platform::installDesktopWindowSystem(nullptr);
    platform::installUserDefaults(nullptr);
    platform::installMainQueue(nullptr);
    return 0;
}

#pragma once
// What the two screenshot tools (widget-screenshots, window-screenshots) draw with: the output
// folder from the command line, the main queue and a settings store of their own, waiting on
// the Qt event loop while animations settle, and a busy page of text to draw glass over.

#include "platform/linux/files/JsonUserDefaults.h"
#include "platform/linux/session/QtMainQueue.h"

#include <QColor>
#include <QDir>
#include <QEventLoop>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace screenshots {

// The folder named on the command line, made if it is not there; none, after the usage line,
// when the command line names no single folder.
inline std::optional<QString> outputFolder(int argc, char** argv, const char* tool)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", tool);
        return std::nullopt;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(output);
    return output;
}

// Qt's main queue, and the settings at their defaults in an empty store of its own, installed
// while it lives.
struct DrawingServices {
    DrawingServices()
    {
        platform::installMainQueue(&queue);
        platform::installUserDefaults(&defaults);
    }
    ~DrawingServices()
    {
        platform::installUserDefaults(nullptr);
        platform::installMainQueue(nullptr);
    }
    DrawingServices(const DrawingServices&) = delete;
    DrawingServices& operator=(const DrawingServices&) = delete;

    platform::QtMainQueue queue;
    QTemporaryDir settingsDir;
    platform::JsonUserDefaults defaults{settingsDir.filePath(QStringLiteral("defaults.json"))};
};

// Runs the event loop for `seconds`, so what is shown settles.
inline void wait(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// A busy desktop: an editor full of dark text on white, the hardest ground for glass to stay
// readable on.
inline QImage textPage(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(250, 250, 248));
    QPainter painter(&image);
    painter.setPen(QColor(20, 20, 20));
    QFont font;
    font.setPixelSize(14);
    painter.setFont(font);
    const QString line =
        QStringLiteral("Minutes of the meeting: the budget for next year, the new office, the hiring plan and ");
    for (int y = 4, i = 0; y < size.height(); y += 18, ++i)
        painter.drawText(QPoint(6 - (i % 3) * 37, y + 14), line + line);
    return image;
}

} // namespace screenshots

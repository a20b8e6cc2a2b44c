// vantu-window-screenshots: renders the four windows' real views (Settings, Setup, Dictate Log,
// Help & Credits) in the dark and the light appearance and writes one PNG each (for the
// README's pictures), the Settings window with Advanced open, and its glass over a page of text
// in both.
//
//   vantu-window-screenshots OUTPUT_FOLDER
#include "ui/ApplicationAppearance.h"
#include "log/DictationLogStore.h"
#include "platform/AccessibilityTrust.h"
#include "platform/DesktopWindowSystem.h"
#include "platform/linux/recognizer/PocketSphinxModels.h"
#include "speechservice/ServiceContactRecord.h"
#include "ui/controls/MonoGlassWindow.h"
#include "ui/help/HelpView.h"
#include "ui/log/DictationLogView.h"
#include "ui/settings/PreferencesView.h"
#include "ui/setup/SetupView.h"

#include "../screenshots/ScreenshotDrawing.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace screenshots;

namespace {

// Most pictures show a desktop without compositing: the plain window colour behind the views;
// the glass ones a desktop that composites without blurring (the glass's least readable case).
class PlainDesktop : public platform::DesktopWindowSystem {
public:
    bool compositing = false;
    bool isCompositing() override { return compositing; }
    void makeFloatingOverlay(QWindow*) override {}
    void setInputRegion(QWindow*, const QRegion&) override {}
};

// Accessibility not granted yet, so the Settings row shows its button.
class UngrantedTrust : public platform::AccessibilityTrust {
public:
    bool isProcessTrusted() override { return false; }
    bool isProcessTrustedWithPrompt() override { return false; }
    void resetStoredGrant(const QString&) override {}
    std::optional<QString> mainBundleIdentifier() override { return QStringLiteral("com.morvane.quillpane"); }
};

bool save(QWidget& content, const QString& path, bool wholeHeight = false)
{
    MonoGlassWindow window(&content);
    window.show();
    wait(0.5);
    window.adjustSize();
    // Its whole height, which adjustSize caps to the small offscreen screen.
    if (wholeHeight)
        window.resize(window.width(), content.sizeHint().height());
    wait(0.2);
    const QImage image = window.grab().toImage();
    content.setParent(nullptr);
    if (!image.save(path)) {
        std::fprintf(stderr, "vantu-window-screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The window with its glass backdrop, laid over a page of text as a compositor would.
bool saveOverText(QWidget& content, const QString& path)
{
    QWidget frame;
    frame.setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* window = new MonoGlassWindow(&content);
    layout->addWidget(window);
    frame.show();
    wait(0.5);
    frame.adjustSize();
    wait(0.2);
    QImage layer(frame.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    frame.render(&layer, QPoint(), QRegion(), QWidget::DrawChildren);
    QImage image = textPage(frame.size());
    QPainter(&image).drawImage(0, 0, layer);
    content.setParent(nullptr);
    if (!image.save(path)) {
        std::fprintf(stderr, "vantu-window-screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const auto folder = outputFolder(argc, argv, "vantu-window-screenshots");
    if (!folder)
        return 2;
    const QString output = *folder;

    DrawingServices services;
    // The settings window asks the speech service client whether the port is someone else's.
    ServiceContactRecord serviceContact;
    PlainDesktop desktop;
    platform::installDesktopWindowSystem(&desktop);
    UngrantedTrust trust;
    platform::installAccessibilityTrust(&trust);
    platform::PocketSphinxModels models;
    platform::installSpeechRecognizerCatalog(&models);
    // Nothing on disk of the user's: an empty data folder of its own.
    QTemporaryDir dataDir;
    qputenv("XDG_DATA_HOME", dataDir.path().toUtf8());

    DictationLogStore log(std::nullopt);
    log.add(QStringLiteral("Remind me to call the garage about the winter tyres on Monday morning."));
    log.add(QStringLiteral("Let's meet at the station at six and take the early train."));
    log.add(QStringLiteral("Thanks for the notes, I'll have the draft ready by Thursday."));

    bool ok = true;
    for (bool dark : {true, false}) {
        ApplicationAppearance::apply(dark);
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        {
            auto* settings = new PreferencesView(nullptr, {}, {});
            ok &= save(*settings, QDir(output).filePath(QStringLiteral("window-settings") + suffix));
            delete settings;
        }
        {
            // Advanced unfolded (a Space on its row, as from the keyboard), once its motion ended.
            auto* settings = new PreferencesView(nullptr, {}, {});
            MonoGlassWindow window(settings);
            window.show();
            wait(0.3);
            QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QApplication::sendEvent(settings->advancedButton(), &space);
            wait(PreferencesView::advancedDuration + 0.3);
            settings->setParent(nullptr);
            ok &= settings->isAdvancedOpen()
                  && save(*settings, QDir(output).filePath(QStringLiteral("window-settings-advanced") + suffix), true);
            delete settings;
        }
        {
            auto* setup = new SetupView({}, {}, {});
            ok &= save(*setup, QDir(output).filePath(QStringLiteral("window-setup") + suffix));
            delete setup;
        }
        {
            auto* logView = new DictationLogView(log);
            ok &= save(*logView, QDir(output).filePath(QStringLiteral("window-dictate-log") + suffix));
            delete logView;
        }
        {
            auto* help = new HelpView;
            ok &= save(*help, QDir(output).filePath(QStringLiteral("window-help") + suffix));
            delete help;
        }
    }
    // Glass over a busy page, in both appearances.
    desktop.compositing = true;
    for (bool dark : {false, true}) {
        ApplicationAppearance::apply(dark);
        auto* settings = new PreferencesView(nullptr, {}, {});
        ok &= saveOverText(*settings, QDir(output).filePath(dark ? QStringLiteral("window-settings-glass-dark.png")
                                                                 : QStringLiteral("window-settings-glass-light.png")));
        delete settings;
    }
    desktop.compositing = false;
    platform::installSpeechRecognizerCatalog(nullptr);
    platform::installAccessibilityTrust(nullptr);
    platform::installDesktopWindowSystem(nullptr);
    platform::installUserDefaults(nullptr);
    platform::installMainQueue(nullptr);
    return ok ? 0 : 1;
}

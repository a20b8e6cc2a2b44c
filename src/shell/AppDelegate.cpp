#include "shell/AppDelegate.h"

#include "app/DesktopPalette.h"
#include "app/MenuBarIcon.h"
#include "app/StatusMenuTitles.h"
#include "shell/DictationCommand.h"
#include "shell/MainMenu.h"
#include "platform/MainQueue.h"
#include "settings/AppSettings.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>

#include <cmath>

namespace {

// Stands in for the idle icon when its artwork cannot be read: a dashed circle.
QIcon dashedCircleIcon()
{
    QImage image(36, 36, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(MenuBarIcon::templateColor(), 3, Qt::DashLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.drawEllipse(QRectF(4, 4, 28, 28));
    painter.end();
    image.setDevicePixelRatio(2);
    return QIcon(QPixmap::fromImage(image));
}

// The check mark after "Accessibility granted ", drawn in the menu's text colour.
QIcon checkmarkIcon(const QColor& color)
{
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    QPainterPath path;
    path.moveTo(5, 12.5);
    path.lineTo(10, 17.5);
    path.lineTo(19, 6.5);
    painter.drawPath(path);
    painter.end();
    image.setDevicePixelRatio(2);
    return QIcon(QPixmap::fromImage(image));
}

// Menus read a single "&" as the mark of a keyboard mnemonic; the titles mean the character.
QString menuTitle(QString title) { return title.replace(QLatin1Char('&'), QStringLiteral("&&")); }

} // namespace

AppDelegate::AppDelegate(std::unique_ptr<SessionFactory> sessions, Environment environment, QObject* parent)
    : QObject(parent), sessions_(std::move(sessions)), env_(std::move(environment)),
      iconAnimation_({
          [this]() -> std::optional<WidgetState> {
              if (!overlay_)
                  return std::nullopt;
              return overlay_->state();
          },
          [this] { return overlay_ ? overlay_->level() : 0.0; },
          [this] { return statusItem_ != nullptr; },
          [this](const QImage& image) { setButtonImage(image); },
      })
{
}

AppDelegate::~AppDelegate()
{
    QObject::disconnect(stateSubscription_);
    iconAnimation_.stopIconAnimation();
}

void AppDelegate::applicationDidFinishLaunching()
{
    // The application has no window at rest and keeps running when its last window closes
    // (set up by the entry point): at rest it shows only as its status item.
    if (env_.restoreClipboardAfterCrash)
        env_.restoreClipboardAfterCrash();
    overlay_ = sessions_->makeSession();
    panelPresenter_ = sessions_->makePanelPresenter(*overlay_);

    QPointer<AppDelegate> weak(this);
    hotkeyMonitor_ = sessions_->makeHotkeyMonitor(
        [weak] {
            if (weak && weak->overlay_)
                weak->overlay_->toggleDictation();
        },
        hotkeyThreshold);
    if (hotkeyMonitor_) {
        // A first tap may be followed by the second: the microphone opens meanwhile, so
        // speech that begins with the double tap is heard from its first word.
        hotkeyMonitor_->setOnFirstTap([weak] {
            if (weak && weak->overlay_)
                weak->overlay_->prepareToListen();
        });
        hotkeyMonitor_->start();
    }

    setupStatusItem();
    observeWidgetState();
    requestAccessibilityIfNeeded();
    env_.adoptBestAvailableModel();
    env_.prepareSoundCues();
    if (env_.warmAfterLaunch)
        env_.warmAfterLaunch();

    const bool legalAccepted = !env_.hasAcceptedCurrentLegalVersion || env_.hasAcceptedCurrentLegalVersion();
    // At login the application starts quietly, models on disk or not; only documents still to
    // be accepted bring the Setup window up, since nothing may be used before.
    if (env_.startsInBackground && legalAccepted)
        return;
    if (!env_.localModelsDownloaded()) {
        openSetup();
        return;
    }
    if (!legalAccepted) {
        openSetup();
        return;
    }
    openSettings();
}

bool AppDelegate::applicationShouldHandleReopen(bool)
{
    openSettings();
    return true;
}

void AppDelegate::setupStatusItem()
{
    buildStatusMenu();
    // A desktop that cannot show status items at all: the application runs without one and
    // is reached by the double tap alone.
    if (!env_.isStatusAreaAvailable())
        return;

    auto* item = new QSystemTrayIcon(this);
    const QImage idle = MenuBarIcon::image(WidgetState::idle());
    item->setIcon(idle.isNull() ? dashedCircleIcon() : QIcon(QPixmap::fromImage(idle)));
    item->setToolTip(QStringLiteral("vantu dictate"));
    item->setContextMenu(statusMenu_.get());
    // A click on the item opens the menu as well, as a status item does.
    QPointer<AppDelegate> weak(this);
    connect(item, &QSystemTrayIcon::activated, this, [weak](QSystemTrayIcon::ActivationReason reason) {
        if (weak && reason == QSystemTrayIcon::Trigger && weak->statusMenu_)
            weak->statusMenu_->popup(QCursor::pos());
    });
    item->show();
    statusItem_ = item;
    iconColor_ = MenuBarIcon::templateColor();
    connect(&DesktopPalette::shared(), &DesktopPalette::changed, this, &AppDelegate::followDesktopPalette);
}

void AppDelegate::followDesktopPalette()
{
    const QColor color = MenuBarIcon::templateColor();
    if (!statusItem_ || color == iconColor_)
        return;
    iconColor_ = color;
    const QImage image = MenuBarIcon::image(overlay_ ? overlay_->state() : WidgetState::idle());
    statusItem_->setIcon(image.isNull() ? dashedCircleIcon() : QIcon(QPixmap::fromImage(image)));
    // A running animation shows its next frame in the new colour.
    iconAnimation_.redrawIconFrame();
}

void AppDelegate::buildStatusMenu()
{
    statusMenu_ = std::make_unique<QMenu>();
    QMenu* menu = statusMenu_.get();
    connect(menu, &QMenu::aboutToShow, this, &AppDelegate::menuWillOpen);

    toggleMenuItem_ = menu->addAction(QString(), this, &AppDelegate::toggleFromMenu);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Dictate Log"), this, &AppDelegate::openLog);
    menu->addAction(QStringLiteral("Settings"), this, &AppDelegate::showSettingsFromMenu);
    menu->addAction(menuTitle(QStringLiteral("Help & Credits")), this, &AppDelegate::openHelp);
    QMenu* legal = menu->addMenu(QStringLiteral("Legal"));
    legal->addAction(QStringLiteral("License Agreement"), this, &AppDelegate::openLicense);
    legal->addAction(QStringLiteral("Privacy Policy"), this, &AppDelegate::openPrivacy);
    legal->addAction(QStringLiteral("Third-Party Notices"), this, &AppDelegate::openNotices);
    accessibilityMenuItem_ = menu->addAction(QString(), this, &AppDelegate::openAccessibilitySettings);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Quit"), this, &AppDelegate::quitApp);
    // The titles are right even before the first opening (tray hosts that mirror the menu).
    menuWillOpen();
}

void AppDelegate::menuWillOpen()
{
    if (toggleMenuItem_)
        toggleMenuItem_->setText(menuTitle(StatusMenuTitles::toggleTitle()));
    if (!accessibilityMenuItem_)
        return;
    if (env_.isProcessTrusted()) {
        accessibilityMenuItem_->setText(StatusMenuTitles::accessibilityGranted);
        accessibilityMenuItem_->setIcon(checkmarkIcon(statusMenu_->palette().color(QPalette::WindowText)));
    } else {
        accessibilityMenuItem_->setIcon(QIcon());
        accessibilityMenuItem_->setText(StatusMenuTitles::grantAccessibility);
    }
}

void AppDelegate::observeWidgetState()
{
    if (!overlay_)
        return;
    QPointer<AppDelegate> weak(this);
    auto onState = [weak](const WidgetState& state) {
        if (!weak)
            return;
        weak->showStateIcon(state);
        weak->iconAnimation_.updateIconAnimation(state);
    };
    stateSubscription_ = connect(overlay_.get(), &OverlayPanelController::stateChanged, this, onState);
    onState(overlay_->state());
}

void AppDelegate::showStateIcon(const WidgetState& state)
{
    const QImage image = MenuBarIcon::image(state);
    if (!image.isNull())
        setButtonImage(image);
}

void AppDelegate::setButtonImage(const QImage& image)
{
    if (statusItem_)
        statusItem_->setIcon(QIcon(QPixmap::fromImage(image)));
}

void AppDelegate::requestAccessibilityIfNeeded()
{
    if (!AppSettings::autoPasteEnabled() || env_.isProcessTrusted())
        return;
    QPointer<AppDelegate> weak(this);
    platform::mainQueue().after(accessibilityRequestDelay, [weak] {
        if (weak && !weak->env_.accessibilityRequestedThisLaunch())
            weak->env_.requestAccessibilityFresh();
    });
}

void AppDelegate::toggleFromMenu()
{
    if (overlay_)
        overlay_->toggleDictation();
}

bool AppDelegate::carryOutRequest(const QByteArray& request)
{
    const std::optional<DictationCommand::Kind> command = DictationCommand::fromRequest(request);
    if (!command || !overlay_)
        return false;
    DictationCommand::carryOut(*command, *overlay_);
    return true;
}

TopAnchoredWindow* AppDelegate::window(Window which) const
{
    switch (which) {
    case Window::settings:
        return settingsWindow_.get();
    case Window::setup:
        return setupWindow_.get();
    case Window::log:
        return logWindow_.get();
    case Window::help:
        return helpWindow_.get();
    }
    return nullptr;
}

TopAnchoredWindow* AppDelegate::makeWindow(Window which, const QString& title)
{
    QWidget* content = env_.makeWindowContent ? env_.makeWindowContent(which, *this) : nullptr;
    auto* window = new TopAnchoredWindow(content);
    window->setWindowTitle(title);
    MainMenu::make(window, [this] { quitApp(); });
    return window;
}

void AppDelegate::showWindow(TopAnchoredWindow* window)
{
    window->center();
    window->makeKeyAndOrderFront();
    // The desktop's decorations are known only once a new window is shown; centring again
    // then is a no-op for a window that has been shown before.
    window->center();
}

// Fallback size of a window whose view states none.
static QSize hostedSize(const TopAnchoredWindow& window)
{
    const QSize hint = window.content()->sizeHint();
    return hint.isValid() && !hint.isEmpty() ? hint : QSize(480, 420);
}

void AppDelegate::openSettings()
{
    if (!overlay_)
        return;
    if (!settingsWindow_) {
        settingsWindow_.reset(makeWindow(Window::settings, QStringLiteral("vantu dictate Settings")));
        const double height = lastSettingsContentHeight_.value_or(settingsDefaultHeight);
        settingsWindow_->setContentSize(QSize(settingsWidth, static_cast<int>(std::ceil(height))));
    }
    showWindow(settingsWindow_.get());
}

void AppDelegate::showSettingsFromMenu() { openSettings(); }

void AppDelegate::openSetup()
{
    if (!setupWindow_) {
        setupWindow_.reset(makeWindow(Window::setup, QString()));
        setupWindow_->setContentSize(hostedSize(*setupWindow_));
    }
    showWindow(setupWindow_.get());
}

void AppDelegate::openLog()
{
    if (!logWindow_) {
        logWindow_.reset(makeWindow(Window::log, QStringLiteral("Dictate Log")));
        logWindow_->setContentSize(hostedSize(*logWindow_));
    }
    showWindow(logWindow_.get());
}

void AppDelegate::openHelp()
{
    if (!helpWindow_) {
        helpWindow_.reset(makeWindow(Window::help, QStringLiteral("Help & Credits")));
        helpWindow_->setContentSize(hostedSize(*helpWindow_));
    }
    showWindow(helpWindow_.get());
}

void AppDelegate::onSettingsHeightChange(double contentHeight)
{
    QPointer<AppDelegate> weak(this);
    platform::mainQueue().post([weak, contentHeight] {
        if (!weak)
            return;
        weak->lastSettingsContentHeight_ = contentHeight;
        TopAnchoredWindow* window = weak->settingsWindow_.get();
        if (!window)
            return;
        const QRect frame = window->frame();
        const int chrome = frame.height() - window->contentLayoutRect().height();
        const int newHeight = static_cast<int>(std::ceil(contentHeight + chrome));
        // Against where a running resize ends, not the height it passes through now.
        const QRect target = window->targetFrame();
        if (std::abs(newHeight - target.height()) <= 0.5)
            return;
        // Screen y grows downwards here, so the top edge stays where it is.
        window->setFrame(QRect(target.x(), frame.y(), target.width(), newHeight), true, window->isVisible());
    });
}

void AppDelegate::openLicense()
{
    if (env_.openLegalDocument)
        env_.openLegalDocument(LegalDocuments::Document::license);
}

void AppDelegate::openPrivacy()
{
    if (env_.openLegalDocument)
        env_.openLegalDocument(LegalDocuments::Document::privacy);
}

void AppDelegate::openNotices()
{
    if (env_.openLegalDocument)
        env_.openLegalDocument(LegalDocuments::Document::thirdPartyNotices);
}

void AppDelegate::openAccessibilitySettings() { env_.openSettingsPane(SettingsPane::accessibilityPrivacy); }

void AppDelegate::quitApp()
{
    if (quitting_)
        return;
    quitting_ = true;
    if (!env_.prepareToQuit) {
        QCoreApplication::quit();
        return;
    }
    env_.prepareToQuit([] { QCoreApplication::quit(); });
}

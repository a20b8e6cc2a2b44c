// The status icon's colour comes from the desktop's palette, not from the application's own
// appearance, and follows the desktop when its colours change. The real application runs
// under Qt's KDE desktop support (kdeglobals colours, change signals on the session bus)
// with a status-notifier host on a private bus; the icon is read as the host reads it.
#include "support/StatusNotifierHost.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Window background and text of a KDE colour scheme.
struct DesktopColours {
    const char* scheme;
    const char* background;
    const char* text;
};
constexpr DesktopColours kLightDesktop{"BreezeLight", "239,240,241", "35,38,41"};
constexpr DesktopColours kDarkDesktop{"BreezeDark", "35,38,41", "239,240,241"};

void writeKdeGlobals(const QString& configFolder, const DesktopColours& colours)
{
    QFile file(configFolder + "/kdeglobals");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray text = "[General]\nColorScheme=" + QByteArray(colours.scheme) + "\n";
    for (const char* group : {"Window", "View", "Button"})
        text += "[Colors:" + QByteArray(group) + "]\nBackgroundNormal=" + colours.background
                + "\nForegroundNormal=" + colours.text + "\n";
    file.write(text);
}

// The icon as the host sees it: the largest IconPixmap entry, ARGB32 in network byte order.
QImage iconPixmap(QDBusConnection& host, const QString& service)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get");
    call << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("IconPixmap");
    const QDBusMessage reply = host.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const QDBusArgument argument = reply.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>();
    QImage largest;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0, height = 0;
        QByteArray bytes;
        argument.beginStructure();
        argument >> width >> height >> bytes;
        argument.endStructure();
        if (width <= largest.width() || bytes.size() != width * height * 4)
            continue;
        QImage image(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + (y * width + x) * 4;
                image.setPixel(x, y, qRgba(p[1], p[2], p[3], p[0]));
            }
        largest = image;
    }
    argument.endArray();
    return largest;
}

// The colour of the icon's drawn pixels: their mean lightness, 0 (black) to 255 (white);
// -1 when nothing is drawn.
int drawnLightness(const QImage& image)
{
    long sum = 0, count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) < 200)
                continue;
            sum += QColor(p).lightness();
            ++count;
        }
    return count ? static_cast<int>(sum / count) : -1;
}

struct ColourCase {
    const char* name;
    DesktopColours desktop;
    // The application's own appearance, the opposite of the desktop's.
    bool darkAppearance;
    bool lightIcon;
};

class StatusIconColourDesktopTest : public testing::TestWithParam<ColourCase> {};

TEST_P(StatusIconColourDesktopTest, FollowsTheDesktopsPaletteNotTheAppsAppearance)
{
    StatusNotifierHost host;
    ASSERT_TRUE(host.isRunning()) << "no private session bus";

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString config = home.filePath("config");
    ASSERT_TRUE(QDir().mkpath(config + "/vantu dictate"));
    writeKdeGlobals(config, GetParam().desktop);
    {
        QFile settings(config + "/vantu dictate/com.morvane.quillpane.json");
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(GetParam().darkAppearance ? R"({"darkAppearanceEnabled": true})"
                                                 : R"({"darkAppearanceEnabled": false})");
    }
    QProcessEnvironment env = host.applicationEnvironment(home.path());
    env.insert("XDG_CURRENT_DESKTOP", "KDE");
    env.insert("KDE_SESSION_VERSION", "5");
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(StatusNotifierHost::applicationPath(), {});
    ASSERT_TRUE(app.waitForStarted(5000));
    ASSERT_TRUE(host.waitForItem(30000)) << "no status item registered; the application said: "
                                         << app.readAll().toStdString()
                                         << (app.state() == QProcess::Running ? "" : " (ended)");

    const int first = drawnLightness(iconPixmap(host.connection(), host.itemService()));
    ASSERT_GE(first, 0) << "no icon drawn";
    if (GetParam().lightIcon) {
        EXPECT_GT(first, 200) << "a light icon on a dark desktop";
    } else {
        EXPECT_LT(first, 60) << "a dark icon on a light desktop";
    }

    // The desktop switches to the other scheme and says so on the session bus.
    const DesktopColours other = GetParam().lightIcon ? kLightDesktop : kDarkDesktop;
    writeKdeGlobals(config, other);
    QDBusMessage changed =
        QDBusMessage::createSignal("/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged");
    changed << QStringLiteral("org.kde.kdeglobals.General") << QStringLiteral("ColorScheme")
            << QVariant::fromValue(QDBusVariant(QString::fromLatin1(other.scheme)));
    ASSERT_TRUE(host.connection().send(changed));
    // The icon the host reads changes (other icon updates may come and go meanwhile).
    int after = first;
    const bool followed = host.eventually(
        [&] {
            after = drawnLightness(iconPixmap(host.connection(), host.itemService()));
            return GetParam().lightIcon ? (after >= 0 && after < 60) : after > 200;
        },
        10000);
    EXPECT_TRUE(followed) << "the icon did not follow the desktop; its lightness is " << after;

    EXPECT_EQ(app.state(), QProcess::Running) << app.readAll().toStdString();
    app.terminate();
    if (!app.waitForFinished(5000))
        app.kill();
    app.waitForFinished(5000);
}

INSTANTIATE_TEST_SUITE_P(Desktops, StatusIconColourDesktopTest,
                         testing::Values(ColourCase{"LightDesktopDarkApp", kLightDesktop, true, false},
                                         ColourCase{"DarkDesktopLightApp", kDarkDesktop, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

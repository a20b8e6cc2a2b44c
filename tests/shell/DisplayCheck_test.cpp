// Started where no display can be reached, the application says so in one line and ends with
// status 1 (it used to abort in Qt with 134 and a core dump).
#include "shell/DisplayCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <map>

namespace {

// Checks the decision made before Qt starts: whether a display can be reached, and whether a
// Wayland session should be sent to X11. The table tests hand DisplayCheck a Launch whose
// environment and display probe are lambdas, so they need no real display. The process tests then
// start the built application with a stripped environment and read its exit status and error
// output.
struct LaunchCase {
    const char* name;
    QStringList arguments;
    std::map<std::string, QByteArray> environment;
    // The answer the fake probe gives for whatever display name it is asked about.
    bool displayOpens;
    // Empty when the launch may go on.
    QString message;
};

class DisplayCheckTest : public testing::TestWithParam<LaunchCase> {};

TEST_P(DisplayCheckTest, DecidesAsQtWillAndNamesTheDisplay)
{
    const LaunchCase& c = GetParam();
    QByteArray asked = "not asked";
    DisplayCheck::Launch launch;
    // The program name goes first, as in a real argument list, so the options start at index 1.
    launch.arguments = QStringList{"vantu-dictate"} + c.arguments;
    launch.environment = [&](const char* name) {
        const auto it = c.environment.find(name);
        // An unset variable reads as an empty array, the way qgetenv reports it, so unset and
        // empty look alike to the check.
        return it == c.environment.end() ? QByteArray() : it->second;
    };
    launch.canOpenX11Display = [&](const QByteArray& name) {
        asked = name;
        return c.displayOpens;
    };
    // No problem is folded into an empty string, which lets one comparison cover both launches
    // that go on and launches that are refused.
    EXPECT_EQ(DisplayCheck::problem(launch).value_or(QString()), c.message);
}

const QString kNoDisplay = "vantu dictate needs a desktop session: no display is set (DISPLAY is empty).";
// Also used by the process test further down, so the wording from the function and from the real
// application cannot drift apart.
const QString kNoXWayland = "vantu dictate needs XWayland in a Wayland session: no X display is set (DISPLAY is empty).";

// Options beat variables: "-display :5" is reported although DISPLAY is ":0", and "-platform
// offscreen" overrides an xcb variable. A list such as "xcb;offscreen" passes because Qt can fall
// back to its second entry. Asking for xcb explicitly inside a Wayland session gives the plain
// message, not the XWayland one.
INSTANTIATE_TEST_SUITE_P(
    Launches, DisplayCheckTest,
    testing::Values(
        LaunchCase{"NoDisplayAtAll", {}, {}, false, kNoDisplay},
        LaunchCase{"DisplayNotRunning",
                   {},
                   {{"DISPLAY", ":97"}},
                   false,
                   "vantu dictate needs a desktop session: cannot open the X display \":97\"."},
        LaunchCase{"DisplayRunning", {}, {{"DISPLAY", ":0"}}, true, ""},
        LaunchCase{"XcbAskedFor", {}, {{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-0"}}, false, kNoDisplay},
        LaunchCase{"DisplayOption",
                   {"-display", ":5"},
                   {{"DISPLAY", ":0"}},
                   false,
                   "vantu dictate needs a desktop session: cannot open the X display \":5\"."},
        LaunchCase{"Offscreen", {}, {{"QT_QPA_PLATFORM", "offscreen"}}, false, ""},
        LaunchCase{"PlatformOption", {"-platform", "offscreen"}, {{"QT_QPA_PLATFORM", "xcb"}}, false, ""},
        LaunchCase{"AFallbackInTheList", {}, {{"QT_QPA_PLATFORM", "xcb;offscreen"}}, false, ""},
        LaunchCase{"WaylandSessionWithoutXWayland", {}, {{"WAYLAND_DISPLAY", "wayland-0"}}, false, kNoXWayland},
        LaunchCase{"WaylandSessionWithXWayland", {}, {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":1"}}, true, ""},
        LaunchCase{"WaylandSessionXWaylandUnreachable",
                   {},
                   {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":1"}},
                   false,
                   "vantu dictate needs XWayland in a Wayland session: cannot open the X display \":1\"."},
        LaunchCase{
            "WaylandPlatformAskedFor", {}, {{"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "wayland"}}, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A launch environment and whether X11 is to be selected for it.
struct PlatformCase {
    const char* name;
    QStringList arguments;
    std::map<std::string, QByteArray> environment;
    bool selectsX11;
};

class WaylandSessionPlatformTest : public testing::TestWithParam<PlatformCase> {};

// A Wayland session's windows go to XWayland unless Qt is told otherwise.
TEST_P(WaylandSessionPlatformTest, SelectsXcbOnlyWhenNothingElseIsAskedFor)
{
    const PlatformCase& c = GetParam();
    DisplayCheck::Launch launch;
    launch.arguments = QStringList{"vantu-dictate"} + c.arguments;
    launch.environment = [&](const char* name) {
        const auto it = c.environment.find(name);
        return it == c.environment.end() ? QByteArray() : it->second;
    };
    // The display opens in every row, so the outcome depends on the session and on what was asked
    // for.
    launch.canOpenX11Display = [](const QByteArray&) { return true; };
    EXPECT_EQ(DisplayCheck::selectsX11InWaylandSession(launch), c.selectsX11);
}

// Only the bare Wayland session selects X11. A plain X11 session needs no selection, and a
// platform named by variable or by option is left as the user chose it.
INSTANTIATE_TEST_SUITE_P(
    Sessions, WaylandSessionPlatformTest,
    testing::Values(
        PlatformCase{"Wayland", {}, {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":1"}}, true},
        PlatformCase{"X11", {}, {{"DISPLAY", ":0"}}, false},
        PlatformCase{
            "WaylandWithPlatformVariable", {}, {{"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "wayland"}}, false},
        PlatformCase{"WaylandWithPlatformOption", {"-platform", "offscreen"}, {{"WAYLAND_DISPLAY", "wayland-0"}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayCheckProcessTest, AWaylandSessionWithoutXWaylandSaysOneLineAndExitsWithOne)
{
    // The application is found relative to the test binary, in the sibling src folder of the build
    // tree, so the working directory does not matter.
    const QString app = QDir(QCoreApplication::applicationDirPath() + "/../src").filePath("vantu-dictate");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The test run may itself be using the offscreen platform. Inherited by the child, that
    // setting would let it start without a display.
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");
    env.insert("WAYLAND_DISPLAY", "wayland-vantu-none");
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(app, {});
    ASSERT_TRUE(process.waitForFinished(20000));
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    // A crash is told apart from an orderly end here; the exit code below means something only
    // after a normal exit.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
    // The whole output is compared, so an additional warning from Qt on the error stream fails the
    // test as well.
    EXPECT_EQ(err, kNoXWayland + "\n");
}

TEST(DisplayCheckProcessTest, TheApplicationWithoutADisplaySaysOneLineAndExitsWithOne)
{
    const QString app = QDir(QCoreApplication::applicationDirPath() + "/../src").filePath("vantu-dictate");
    // The empty entry stands for DISPLAY not being set at all, since the variable is inserted only
    // when the string has characters. The other names a display that is expected not to answer.
    for (const char* display : {"", ":97"}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With WAYLAND_DISPLAY inherited from the desktop running the tests, the message would be
        // the XWayland one and the prefix check below would fail.
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        env.remove("DISPLAY");
        if (*display)
            env.insert("DISPLAY", display);
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(app, {});
        ASSERT_TRUE(process.waitForFinished(20000)) << display;
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "no abort; " << err.toStdString();
        EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
        // The two rounds end in different explanations, so only the shared beginning is compared;
        // the newline count then holds the output to one line.
        EXPECT_TRUE(err.startsWith("vantu dictate needs a desktop session: ")) << err.toStdString();
        EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    }
}

} // namespace

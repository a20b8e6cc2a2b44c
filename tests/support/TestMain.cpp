// main() of every test program: a private HOME and XDG folders, so no test can touch the
// real user's files, a Qt application object for the Qt parts, and the speech service
// client's record.
#include "speechservice/ServiceContactRecord.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + "/vantu-test-home-XXXXXX");
    if (!home.isValid())
        return 2;
    const QByteArray root = home.path().toUtf8();
    for (const char* sub : {"config", "data", "cache", "runtime"})
        QDir().mkpath(home.path() + "/" + sub);
    QFile::setPermissions(home.path() + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("HOME", root.constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").constData(), 1);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    QApplication app(argc, argv);
    // What the application's start makes for its whole run; a test that looks at what the
    // speech service client learned makes a fresh one of its own.
    ServiceContactRecord serviceContact;
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}

/*
 * Tells root from an ordinary user and, for root, starts the test program again through setpriv
 * with a filter naming the one running test, handing back exit code and output.
 */
#include "support/Unprivileged.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

namespace Unprivileged {

bool isOrdinaryUser() { return geteuid() != 0; }

Outcome rerunCurrentTest()
{
    Outcome outcome;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test there is no name to filter by, so the outcome stays not started.
    if (setpriv.isEmpty() || !test)
        return outcome;
    const QString name = QString::fromUtf8(test->test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(test->name());
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The copy makes its own private home under the system's temporary folder.
    process.start(setpriv,
                  {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                   QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + name});
    if (!process.waitForStarted(10000))
        return outcome;
    outcome.started = true;
    process.waitForFinished(60000);
    // A crashed copy has no meaningful exit code; -1 makes the macro's comparison with 0 fail.
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.output = QString::fromUtf8(process.readAll());
    return outcome;
}

} // namespace Unprivileged

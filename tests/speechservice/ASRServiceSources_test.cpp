/*
 * Compares the three service files carried in the executable with the copies in the source tree,
 * read from disk at run time, so a single differing byte fails.
 */
#include "speechservice/ASRServiceInstaller.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

QByteArray sourceTreeFile(const char* name)
{
    QFile file(QStringLiteral(VANTU_SOURCE_DIR "/src/speechservice/resources/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

} // namespace

TEST(ASRServiceSources, TheExecutableCarriesTheServiceFilesByteForByte)
{
    EXPECT_EQ(ASRServiceInstaller::mainPySource(), sourceTreeFile("main.py"));
    EXPECT_EQ(ASRServiceInstaller::pyprojectSource(), sourceTreeFile("pyproject.toml"));
    EXPECT_EQ(ASRServiceInstaller::downloadPySource(), sourceTreeFile("download.py"));
    // Looked for separately, because two empty byte arrays would also compare equal.
    EXPECT_TRUE(ASRServiceInstaller::mainPySource().contains("\"port\": PORT"));
    EXPECT_TRUE(ASRServiceInstaller::mainPySource().contains("以下是普通话的句子。"));
}

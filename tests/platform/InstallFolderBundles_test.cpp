/*
 * Exercises how installed copies of the application are recognised, versioned, found and moved to
 * the trash, using real folders, links and text files on disk. The helpers build a folder with or
 * without its metadata file, and the tests then ask a bundles object about it or let it act on it.
 * The trash tests lay out a whole prefix with bin, lib and share, then look at what is gone and
 * what is left. Several tests write below the home folder itself, so they count on running with a
 * home of their own.
 */
#include "platform/linux/instances/InstallFolderBundles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The metadata texts and file names below spell this identifier out again, so a change here has to
// be made in them too.
const QString appID = QStringLiteral("com.morvane.quillpane");

// Creates the parent folders first, since opening a file for writing does not. A failed assertion
// returns from this helper alone: the test is marked failed, but its next lines still run.
void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

QString makeFolder(const QString& parent, const QString& name, const QByteArray& metadata)
{
    const QString folder = QDir(parent).filePath(name);
    QDir().mkpath(folder);
    // Null and empty differ here: QByteArray() leaves the folder without a metadata file, while ""
    // would create an empty one.
    if (!metadata.isNull())
        writeFile(QDir(folder).filePath(QStringLiteral("vantu-dictate.info")), metadata);
    return folder;
}

// Metadata of a folder that passes as an install: the right identifier and the install mark. The
// refused cases below drop or change one of these, or keep them all and change the place.
const QByteArray installed = "Identifier=com.morvane.quillpane\nVersion=1.4\nInstallFolder=true\n";

TEST(InstallFolderBundlesTest, OnlyAMarkedInstallFolderOfThisAppInsideHomeMayBeTrashed)
{
    platform::InstallFolderBundles bundles;
    const QString home = QDir::homePath();
    QTemporaryDir outside; // the system temp folder is outside the test's home
    // The slash keeps a sibling such as /home/ab from counting as inside /home/a. If the temp
    // folder did lie in the home folder, the "outside" case below would prove nothing.
    ASSERT_FALSE(outside.path().startsWith(home + QLatin1Char('/')));

    struct Case {
        QString folder;
        bool removable;
        const char* why;
    };
    const QString linked = QDir(home).filePath(QStringLiteral("apps/linked"));
    // The target carries complete install metadata, so the link is refused for being a link and
    // not for what it leads to. Making the target first also creates the apps folder that the link
    // goes into.
    const QString target = makeFolder(home, QStringLiteral("apps/target"), installed);
    QFile::link(target, linked);
    // The folders are made while this list is being built, so they are all on disk before the
    // first check runs.
    const std::vector<Case> cases = {
        {makeFolder(home, QStringLiteral("apps/ok"), installed), true, "an install folder in the home folder"},
        {makeFolder(home, QStringLiteral("build/src"), "Identifier=com.morvane.quillpane\nVersion=1.0\n"), false,
         "a build tree has no install mark"},
        {makeFolder(home, QStringLiteral("apps/other"), "Identifier=org.other\nVersion=1\nInstallFolder=true\n"), false,
         "another application's folder"},
        {makeFolder(home, QStringLiteral("apps/bare"), QByteArray()), false, "a folder without the metadata file"},
        {makeFolder(outside.path(), QStringLiteral("system"), installed), false, "a folder outside the home folder"},
        {linked, false, "a symbolic link is not the folder itself"},
        {QStringLiteral("/usr/lib/vantu-dictate"), false, "a system prefix"},
        {home, false, "the home folder itself"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bundles.isRemovableCopy(c.folder, appID), c.removable) << c.why;
}

TEST(InstallFolderBundlesTest, VersionIsZeroWhenTheMetadataCannotBeReadOrHasNone)
{
    platform::InstallFolderBundles bundles;
    const QString home = QDir::homePath();
    // Blanks around the key and the value are dropped and the comment line is skipped. The version
    // stays text: as a number, 2.10 would become 2.1.
    EXPECT_EQ(bundles.versionOf(makeFolder(home, QStringLiteral("v/ok"), "# comment\nVersion = 2.10 \n")),
              QStringLiteral("2.10"));
    EXPECT_EQ(bundles.versionOf(makeFolder(home, QStringLiteral("v/none"), "Identifier=x\n")), QStringLiteral("0"));
    EXPECT_EQ(bundles.versionOf(makeFolder(home, QStringLiteral("v/empty"), "Version=\n")), QStringLiteral("0"));
    EXPECT_EQ(bundles.versionOf(QDir(home).filePath(QStringLiteral("v/missing"))), QStringLiteral("0"));
    // versionOf() folds a missing file into "0"; readVersionFromDisk() keeps that case apart by
    // returning nothing.
    EXPECT_EQ(bundles.readVersionFromDisk(QDir(home).filePath(QStringLiteral("v/missing"))), std::nullopt);
}

// A copy is found from its menu entry: share/applications holds the desktop file, and the folder
// is looked for in lib beside share. With the prefix /tmp/a, the entry in /tmp/a/share leads to
// /tmp/a/lib/vantu-dictate.
TEST(InstallFolderBundlesTest, InstalledCopiesAreTheFoldersThatTheMenuEntriesLeadTo)
{
    platform::InstallFolderBundles bundles;
    QTemporaryDir prefix;
    const QString share = QDir(prefix.path()).filePath(QStringLiteral("share"));
    writeFile(QDir(share).filePath(QStringLiteral("applications/com.morvane.quillpane.desktop")), "[Desktop Entry]\n");
    makeFolder(prefix.path(), QStringLiteral("lib/vantu-dictate"), installed);
    // This prefix has a menu entry but no lib folder, so it must add nothing to the result.
    QTemporaryDir emptyPrefix;
    writeFile(QDir(emptyPrefix.path()).filePath(QStringLiteral("share/applications/com.morvane.quillpane.desktop")), "");

    // The variable belongs to the whole process, so the old value is put back straight after the
    // call, before later tests can see the changed one.
    const QByteArray previous = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_DIRS", (share + QStringLiteral(":") + emptyPrefix.path() + QStringLiteral("/share")).toUtf8());
    const std::vector<QString> copies = bundles.installedCopies(appID);
    qputenv("XDG_DATA_DIRS", previous);

    // Paths are compared as text, so a result still holding "share/.." would fail even though it
    // names the same folder.
    EXPECT_EQ(copies, std::vector<QString>{QDir::cleanPath(prefix.path() + QStringLiteral("/lib/vantu-dictate"))});
}

TEST(InstallFolderBundlesTest, TrashingAnOlderInstallTakesItsLinkMenuEntryAndIconsAndNothingElse)
{
    platform::InstallFolderBundles bundles;
    // The prefix lies two levels below the home folder, so the list's "../../outside.txt" leads to
    // a file directly in the home folder.
    const QString prefix = QDir(QDir::homePath()).filePath(QStringLiteral("trash-case/.local"));
    const QString folder = makeFolder(prefix, QStringLiteral("lib/vantu-dictate"), installed);
    auto at = [&](const char* relative) { return QDir(prefix).filePath(QString::fromLatin1(relative)); };
    writeFile(QDir(folder).filePath(QStringLiteral("vantu-dictate")), "#!/bin/sh\n");
    // Entries are read relative to the prefix, not to the install folder that holds the list. The
    // first three are this install's own; the other four must survive although they are listed.
    writeFile(QDir(folder).filePath(QStringLiteral("vantu-dictate.files")),
              "bin/vantu-dictate\nshare/applications/com.morvane.quillpane.desktop\n"
              "share/icons/hicolor/48x48/apps/com.morvane.quillpane.png\nbin/other-link\n"
              "../../outside.txt\n/etc/hostname\nshare/notes\n");
    QDir().mkpath(at("bin"));
    // A relative target is resolved from the link's own folder, so from bin it leads to
    // lib/vantu-dictate/vantu-dictate under the same prefix.
    ASSERT_TRUE(QFile::link(QStringLiteral("../lib/vantu-dictate/vantu-dictate"), at("bin/vantu-dictate")));
    writeFile(at("share/applications/com.morvane.quillpane.desktop"), "[Desktop Entry]\n");
    writeFile(at("share/icons/hicolor/48x48/apps/com.morvane.quillpane.png"), "png");
    // Named in the list, but not this install's to take: a link elsewhere, a file above the
    // prefix, an absolute path, a folder.
    ASSERT_TRUE(QFile::link(QStringLiteral("/bin/true"), at("bin/other-link")));
    writeFile(QDir(prefix).filePath(QStringLiteral("../../outside.txt")), "keep");
    QDir().mkpath(at("share/notes"));
    // Not named at all.
    writeFile(at("share/applications/org.other.desktop"), "[Desktop Entry]\n");

    bundles.moveToTrash(folder);

    EXPECT_FALSE(QFileInfo::exists(folder));
    // exists() follows links and is false for one whose target has gone. Once the folder is in the
    // trash, a leftover bin link would look removed, so isSymLink() is asked as well.
    for (const char* gone : {"bin/vantu-dictate", "share/applications/com.morvane.quillpane.desktop",
                             "share/icons/hicolor/48x48/apps/com.morvane.quillpane.png"})
        EXPECT_FALSE(QFileInfo(at(gone)).exists() || QFileInfo(at(gone)).isSymLink()) << gone;
    EXPECT_TRUE(QFileInfo(at("bin/other-link")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(QDir(prefix).filePath(QStringLiteral("../../outside.txt"))));
    EXPECT_TRUE(QFileInfo(at("share/notes")).isDir());
    EXPECT_TRUE(QFileInfo::exists(at("share/applications/org.other.desktop")));
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/etc/hostname")));
}

// Without a list, the names come from the fixed layout and the application's identifier. Another
// application's icon in the same size folder has to stay.
TEST(InstallFolderBundlesTest, AnInstallWithoutAListLosesTheFilesItsLayoutAlwaysMade)
{
    platform::InstallFolderBundles bundles;
    const QString prefix = QDir(QDir::homePath()).filePath(QStringLiteral("trash-old/.local"));
    const QString folder = makeFolder(prefix, QStringLiteral("lib/vantu-dictate"), installed);
    auto at = [&](const char* relative) { return QDir(prefix).filePath(QString::fromLatin1(relative)); };
    QDir().mkpath(at("bin"));
    ASSERT_TRUE(QFile::link(QStringLiteral("../lib/vantu-dictate/vantu-dictate"), at("bin/vantu-dictate")));
    writeFile(at("share/metainfo/com.morvane.quillpane.metainfo.xml"), "<component/>");
    writeFile(at("share/icons/hicolor/512x512/apps/com.morvane.quillpane.png"), "png");
    writeFile(at("share/icons/hicolor/512x512/apps/org.other.png"), "png");

    bundles.moveToTrash(folder);

    // The program file was never created here, so this link dangles from the start; exists() would
    // be false even if the link had been left behind.
    EXPECT_FALSE(QFileInfo(at("bin/vantu-dictate")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(at("share/metainfo/com.morvane.quillpane.metainfo.xml")));
    EXPECT_FALSE(QFileInfo::exists(at("share/icons/hicolor/512x512/apps/com.morvane.quillpane.png")));
    EXPECT_TRUE(QFileInfo::exists(at("share/icons/hicolor/512x512/apps/org.other.png")));
}

} // namespace

// The modes of what the application writes, among decoy files it did not create: a history or
// settings file linked into another folder is read and saved through the link and its target
// keeps its mode; a damaged linked file is set aside as the link, never as its target; a folder
// set aside stays open to its owner; and what the application creates itself (the support,
// service and model folders, the service files, the kept recogniser mean) is the user's only.
// Run as an ordinary user: root would pass through every mode.
#include "doubles/VirtualMainQueue.h"
#include "log/DictationLogStore.h"
#include "platform/linux/files/JsonUserDefaults.h"
#include "platform/linux/recognizer/PocketSphinxMeanFile.h"
#include "speechservice/ASRServiceInstaller.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The mode is set by chmod after writing, because the umask would otherwise decide what a new file
// gets.
void makeFile(const QString& path, const QByteArray& bytes, mode_t mode)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// The mode applies to the last folder alone; parents made on the way keep their default. An
// existing folder is accepted, and its mode is changed.
void makeFolder(const QString& path, mode_t mode)
{
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// The target is stored as given and need not exist. A relative one is resolved from the link's own
// folder, not from the working directory.
void makeLink(const QString& target, const QString& link)
{
    QDir().mkpath(QFileInfo(link).absolutePath());
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

// A history that loads, with a text to look for: if "kept words" is still there after a save, the
// old entry was read through the link and written back.
const QByteArray kOneEntry = R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","date":700000000.5,"text":"kept words"}])";

// The application's folders under the test's root: the data and config folders of the user,
// and "synced", a folder of the user's own that the application knows nothing of.
void saveHistory(const QString& root)
{
    VirtualMainQueue queue;
    DictationLogStore store(root + "/data/history.json");
    // Loading has to finish before the entry is added, and saving before the file is looked at;
    // otherwise the result would depend on timing.
    store.waitUntilLoaded();
    store.add("new words");
    store.waitUntilSaved();
    // Lets work queued for the main thread run, so that a notice about a failed save has arrived
    // before it is checked.
    queue.runUntilIdle();
    EXPECT_TRUE(store.saveNotice().isEmpty()) << store.saveNotice().toStdString();
}

void saveSettings(const QString& root)
{
    platform::JsonUserDefaults defaults(root + "/config/settings.json");
    defaults.setObject("soundEnabled", false);
    defaults.flush();
}

void keepMean(const QString& root)
{
    platform::PocketSphinxMeanFile::Mean mean{};
    // One value throughout, so the written file can be recognised by the text "0.5000".
    mean.fill(0.5f);
    EXPECT_TRUE(platform::PocketSphinxMeanFile(root + "/data/pocketsphinx-mean-en-US").write(mean));
}

void installService(const QString& root)
{
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    // Points the installer at the test's own data folder. The variable is shared by the process,
    // so the old value is put back afterwards.
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
    // The call returns a variant, and the InstallOutcome alternative is the one that means
    // success.
    EXPECT_TRUE(std::holds_alternative<ASRServiceInstaller::InstallOutcome>(ASRServiceInstaller::ensureInstalled()));
    qputenv("XDG_DATA_HOME", previous);
}

// What one path must be afterwards. A name ending in "*" stands for the one entry it begins.
struct Expect {
    // For a link, being a link is all that is checked; mode and content are left to a separate
    // entry for its target.
    enum Kind { link, file, folder };
    QString path;
    Kind kind;
    mode_t mode = 0; // files and folders
    // Text the file must hold, and below it text it must not; an empty one means no check. Two
    // texts in the same file take two entries.
    QByteArray contains = {};
    QByteArray lacks = {};
};

// One situation: arrange builds the files and modes, act runs one piece of the application on
// them, and expected describes the paths afterwards.
struct ModeCase {
    const char* name;
    std::function<void(const QString& root)> arrange;
    std::function<void(const QString& root)> act;
    QList<Expect> expected;
};

// Names the case in failure output, where the functions would otherwise be printed as bytes.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

// Must stay above the table: objects of one source file are initialised from top to bottom, and
// the table uses this string while it is being built.
const QString kService = "/data/vantu dictate/asr-service";

// The cases fall into three groups: linked files that are saved through, damaged ones that are set
// aside, and what the application creates itself. Decoys get the open modes 0644 and 0755, which
// differ from the private 0600 and 0700, so a wrongly narrowed target is noticed.
const ModeCase kCases[] = {
    {"HistoryLinkedIntoASyncedFolder",
     [](const QString& root) {
         makeFolder(root + "/synced", 0755);
         makeFile(root + "/synced/history.json", kOneEntry, 0644);
         // A relative link, unlike the others in this table: from data it leads to the synced
         // folder beside it. Resolved from anywhere else, it would miss the file.
         makeLink("../synced/history.json", root + "/data/history.json");
     },
     saveHistory,
     {{"/data/history.json", Expect::link},
      {"/synced/history.json", Expect::file, 0644, "new words", {}},
      {"/synced/history.json", Expect::file, 0644, "kept words", {}},
      {"/synced", Expect::folder, 0755}}},
    {"SettingsLinkedIntoASyncedFolder",
     [](const QString& root) {
         makeFolder(root + "/synced", 0755);
         makeFile(root + "/synced/settings.json", R"({"autoCopyEnabled": true})", 0644);
         makeLink(root + "/synced/settings.json", root + "/config/settings.json");
     },
     saveSettings,
     {{"/config/settings.json", Expect::link},
      {"/synced/settings.json", Expect::file, 0644, "soundEnabled", {}},
      {"/synced/settings.json", Expect::file, 0644, "autoCopyEnabled", {}},
      {"/synced", Expect::folder, 0755}}},
    {"ClearedSettingsStayLinked",
     [](const QString& root) {
         // Clearing normally deletes the settings file. Behind a link the file stays, at its old
         // mode, and only its settings go: the brace is still found, "autoCopyEnabled" no longer.
         makeFile(root + "/synced/settings.json", R"({"autoCopyEnabled": true})", 0644);
         makeLink(root + "/synced/settings.json", root + "/config/settings.json");
     },
     [](const QString& root) {
         platform::JsonUserDefaults defaults(root + "/config/settings.json");
         defaults.removePersistentDomain();
         defaults.flush();
     },
     {{"/config/settings.json", Expect::link}, {"/synced/settings.json", Expect::file, 0644, "{", "autoCopyEnabled"}}},
    {"KeptMeanLinkedElsewhere",
     [](const QString& root) {
         makeFile(root + "/synced/mean", "1 2 3\n", 0644);
         makeLink(root + "/synced/mean", root + "/data/pocketsphinx-mean-en-US");
     },
     keepMean,
     {{"/data/pocketsphinx-mean-en-US", Expect::link}, {"/synced/mean", Expect::file, 0644, "0.5000", {}}}},
    {"DamagedLinkedHistoryIsSetAsideAsTheLink",
     [](const QString& root) {
         // The link is what gets renamed, so the damaged target keeps its bytes and its mode. The
         // new history is then an ordinary file in the data folder, created at 0600.
         makeFile(root + "/synced/history.json", "not a history", 0644);
         makeLink(root + "/synced/history.json", root + "/data/history.json");
     },
     saveHistory,
     {{"/data/history.json.unreadable-*", Expect::link},
      {"/synced/history.json", Expect::file, 0644, "not a history", {}},
      {"/data/history.json", Expect::file, 0600, "new words", "kept words"}}},
    {"DamagedLinkedSettingsAreSetAsideAsTheLink",
     [](const QString& root) {
         makeFile(root + "/synced/settings.json", "{ not json", 0644);
         makeLink(root + "/synced/settings.json", root + "/config/settings.json");
     },
     saveSettings,
     {{"/config/settings.json.unreadable-*", Expect::link},
      {"/synced/settings.json", Expect::file, 0644, "{ not json", {}},
      {"/config/settings.json", Expect::file, 0600, "soundEnabled", {}}}},
    {"AFolderInPlaceOfTheSettingsStaysOpenToItsOwner",
     [](const QString& root) {
         makeFile(root + "/config/settings.json/inside.txt", "a note", 0644);
         // The line above has already made this folder as the parent of the note; this call just
         // sets its mode. A set-aside folder must end at 0700: with the 0600 of a file, its owner
         // could not reach the note inside.
         makeFolder(root + "/config/settings.json", 0755);
     },
     saveSettings,
     {{"/config/settings.json.unreadable-*", Expect::folder, 0700},
      {"/config/settings.json.unreadable-*/inside.txt", Expect::file, 0644, "a note", {}},
      {"/config/settings.json", Expect::file, 0600, "soundEnabled", {}}}},
    {"AFreshInstallIsTheUsersOnly",
     [](const QString& root) { makeFolder(root + "/data", 0755); },
     installService,
     {{"/data/vantu dictate", Expect::folder, 0700},
      {kService, Expect::folder, 0700},
      {"/data/vantu dictate/models", Expect::folder, 0700},
      {kService + "/main.py", Expect::file, 0600},
      {kService + "/pyproject.toml", Expect::file, 0600},
      {kService + "/download.py", Expect::file, 0600},
      {kService + "/.installed-version",
       Expect::file,
       0600,
       QByteArray::number(ASRServiceInstaller::currentServiceFilesVersion),
       {}},
      {"/data", Expect::folder, 0755}}},
    {"AnEarlierOpenServiceFolderIsNarrowedALinkedModelFolderIsNot",
     [](const QString& root) {
         // The service folder and main.py start out open, as 0755 and 0644, and must end as 0700
         // and 0600. The models entry is a link, and since chmod follows links, narrowing it would
         // change the folder on the other disk.
         makeFolder(root + "/data/vantu dictate", 0700);
         makeFolder(root + kService, 0755);
         makeFile(root + kService + "/main.py", "old", 0644);
         makeFolder(root + "/disk/models", 0755);
         makeLink(root + "/disk/models", root + "/data/vantu dictate/models");
     },
     installService,
     {{kService, Expect::folder, 0700},
      {kService + "/main.py", Expect::file, 0600},
      {"/data/vantu dictate/models", Expect::link},
      {"/disk/models", Expect::folder, 0755}}},
    {"AFreshKeptMeanIsTheUsersOnly",
     [](const QString& root) { makeFolder(root + "/data", 0700); },
     keepMean,
     {{"/data/pocketsphinx-mean-en-US", Expect::file, 0600, "0.5000", {}}}},
};

// The one path a pattern names.
QString resolve(const QString& root, const QString& pattern)
{
    QString path = root;
    // Goes part by part, because a starred folder needs its real name before anything below it can
    // be found, as with the note inside the set-aside settings folder.
    for (const QString& part : pattern.split('/', Qt::SkipEmptyParts)) {
        if (!part.endsWith('*')) {
            path += '/' + part;
            continue;
        }
        // The System filter also lists links that lead nowhere, and Hidden lists names that begin
        // with a dot.
        const QStringList matches = QDir(path).entryList({part}, QDir::AllEntries | QDir::System | QDir::Hidden);
        // Two matches fail as well: one damaged file may be set aside once. The check is not a
        // fatal one, since those cannot be used in a function that returns a value.
        EXPECT_EQ(matches.size(), 1) << pattern.toStdString() << " in " << path.toStdString();
        path += '/' + matches.value(0);
    }
    return path;
}

class FileModes : public testing::TestWithParam<ModeCase> {};

TEST_P(FileModes, LinkedFilesKeepTheirTargetsModeAndCreatedOnesAreTheUsersOnly)
{
    VANTU_RUN_AS_ORDINARY_USER();
    QTemporaryDir dir;
    const QString root = dir.path();
    makeFolder(root + "/config", 0700);
    GetParam().arrange(root);
    GetParam().act(root);

    for (const Expect& expect : GetParam().expected) {
        const QString path = resolve(root, expect.path);
        // Adds the pattern to failure messages, since the real path contains a temporary folder's
        // name.
        SCOPED_TRACE(expect.path.toStdString());
        struct stat info {};
        // lstat() reports on the link itself; stat() would follow it, and a link could never be
        // told from its target.
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << "missing";
        switch (expect.kind) {
        case Expect::link:
            EXPECT_TRUE(S_ISLNK(info.st_mode)) << "a link no more";
            // Goes on with the next expected path, not just out of the switch, so a link's own
            // mode is never compared.
            continue;
        case Expect::folder: {
            ASSERT_TRUE(S_ISDIR(info.st_mode));
            // Really opens the folder instead of trusting the mode bits, which is why the test
            // must not run as root.
            DIR* listing = ::opendir(QFile::encodeName(path).constData());
            EXPECT_NE(listing, nullptr) << "its owner can no longer open it";
            if (listing)
                ::closedir(listing);
            break;
        }
        case Expect::file:
            ASSERT_TRUE(S_ISREG(info.st_mode));
            break;
        }
        // The mask also covers the set-user, set-group and sticky bits, so one of those appearing
        // would fail too.
        EXPECT_EQ(info.st_mode & 07777, expect.mode) << std::oct << "mode 0" << (info.st_mode & 07777);
        if (expect.kind != Expect::file)
            continue;
        // Reading comes after the mode check and only for regular files; it also shows that the
        // owner can still open them.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        if (!expect.contains.isEmpty()) {
            EXPECT_TRUE(bytes.contains(expect.contains)) << bytes.toStdString();
        }
        if (!expect.lacks.isEmpty()) {
            EXPECT_FALSE(bytes.contains(expect.lacks)) << bytes.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FileModes, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

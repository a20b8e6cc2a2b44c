// Every writer of the application's files on a small file system that fills up between two
// saves: the history, the settings, the kept recogniser mean and the speech service's files.
// The second save must leave the old bytes in place or say that it failed; a file that came
// out shorter (Qt's buffered QSaveFile placed empty files and called that a success) loses
// the user's data for good at the next launch.
#include "doubles/VirtualMainQueue.h"
#include "log/DictationLogStore.h"
#include "platform/linux/files/JsonUserDefaults.h"
#include "platform/linux/recognizer/PocketSphinxMeanFile.h"
#include "speechservice/ASRServiceInstaller.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

constexpr const char* kDiskVariable = "VANTU_TEST_SMALL_DISK";
constexpr uid_t kNobody = 65534;

// A 200 KB tmpfs that the ordinary user's copy of the test owns, mounted while this lives.
class SmallDisk {
public:
    SmallDisk()
    {
        const QByteArray options =
            "size=200k,mode=0700,uid=" + QByteArray::number(kNobody) + ",gid=" + QByteArray::number(kNobody);
        mounted_ = folder_.isValid()
                   && ::mount("tmpfs", QFile::encodeName(folder_.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                              options.constData())
                          == 0;
        if (mounted_)
            qputenv(kDiskVariable, QFile::encodeName(folder_.path()));
    }
    ~SmallDisk()
    {
        if (!mounted_)
            return;
        qunsetenv(kDiskVariable);
        ::umount2(QFile::encodeName(folder_.path()).constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    QTemporaryDir folder_;
    bool mounted_ = false;
};

// Takes every free block of the file system the folder is on.
void fill(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder + "/filler").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const QByteArray block(4096, 'f');
    while (::write(fd, block.constData(), block.size()) > 0) {
    }
    while (::write(fd, "f", 1) > 0) {
    }
    ::close(fd);
}

QMap<QString, QByteArray> contents(const QStringList& paths)
{
    QMap<QString, QByteArray> bytes;
    for (const QString& path : paths) {
        QFile file(path);
        bytes.insert(path, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return bytes;
}

struct Writer {
    const char* name;
    // Writes the first version into `folder` and names the files that hold it.
    std::function<QStringList(const QString& folder)> writeFirst;
    // Saves again, with other bytes, as the application would at the next change; true when the
    // writer said that the save failed.
    std::function<bool(const QString& folder)> saveAgainReportsFailure;
    // Whether the writer has anyone to tell (the settings store keeps the old file silently).
    bool reports = true;
};

void PrintTo(const Writer& writer, std::ostream* os) { *os << writer.name; }

// Points the user's data folder at `folder` while it lives.
struct DataFolder {
    explicit DataFolder(const QString& folder) : previous(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder));
    }
    ~DataFolder() { qputenv("XDG_DATA_HOME", previous); }
    QByteArray previous;
};

const Writer kWriters[] = {
    {"History",
     [](const QString& folder) {
         VirtualMainQueue queue;
         DictationLogStore store(folder + "/history.json");
         for (int i = 0; i < 9; ++i)
             store.add(QStringLiteral("dictation number %1, which the user wants to keep").arg(i));
         store.waitUntilSaved();
         queue.runUntilIdle();
         EXPECT_TRUE(store.saveNotice().isEmpty());
         return QStringList{folder + "/history.json"};
     },
     [](const QString& folder) {
         VirtualMainQueue queue;
         DictationLogStore store(folder + "/history.json");
         store.waitUntilLoaded();
         EXPECT_EQ(store.entries().size(), 9);
         testing::internal::CaptureStderr();
         store.add(QStringLiteral("the tenth dictation"));
         store.waitUntilSaved();
         queue.runUntilIdle();
         const std::string said = testing::internal::GetCapturedStderr();
         const bool told = !store.saveNotice().isEmpty() && said.find("cannot save the Dictate Log") != std::string::npos;
         // The list itself is kept while the app runs.
         EXPECT_EQ(store.entries().size(), 10);
         return told;
     }},
    {"Settings",
     [](const QString& folder) {
         platform::JsonUserDefaults defaults(folder + "/settings.json");
         for (int i = 0; i < 20; ++i)
             defaults.setObject(QStringLiteral("key%1").arg(i), QStringLiteral("value %1").arg(i));
         defaults.flush();
         return QStringList{folder + "/settings.json"};
     },
     [](const QString& folder) {
         platform::JsonUserDefaults defaults(folder + "/settings.json");
         EXPECT_EQ(defaults.keys().size(), 20);
         defaults.setObject(QStringLiteral("soundEnabled"), false);
         defaults.flush();
         return false;
     },
     false},
    {"KeptMean",
     [](const QString& folder) {
         platform::PocketSphinxMeanFile::Mean mean{};
         mean.fill(1.5f);
         EXPECT_TRUE(platform::PocketSphinxMeanFile(folder + "/pocketsphinx-mean-en-US").write(mean));
         return QStringList{folder + "/pocketsphinx-mean-en-US"};
     },
     [](const QString& folder) {
         platform::PocketSphinxMeanFile::Mean mean{};
         mean.fill(-2.25f);
         return !platform::PocketSphinxMeanFile(folder + "/pocketsphinx-mean-en-US").write(mean);
     }},
    {"ServiceFiles",
     [](const QString& folder) {
         const DataFolder data(folder);
         const auto installed = ASRServiceInstaller::ensureInstalled();
         EXPECT_TRUE(std::holds_alternative<ASRServiceInstaller::InstallOutcome>(installed));
         const QString service = folder + "/vantu dictate/asr-service";
         // An older copy's marker, so the next launch writes the files again.
         QFile marker(service + "/.installed-version");
         EXPECT_TRUE(marker.open(QIODevice::WriteOnly | QIODevice::Truncate));
         marker.write("6");
         marker.close();
         return QStringList{service + "/main.py", service + "/pyproject.toml", service + "/download.py",
                            service + "/.installed-version"};
     },
     [](const QString& folder) {
         const DataFolder data(folder);
         return std::holds_alternative<ASRServiceInstaller::InstallError>(ASRServiceInstaller::ensureInstalled());
     }},
};

class FullDisk : public testing::TestWithParam<Writer> {};

TEST_P(FullDisk, TheOldBytesSurviveOrTheFailureIsReportedNeverAShorterFile)
{
    if (!Unprivileged::isOrdinaryUser()) {
        const SmallDisk disk;
        if (!disk.mounted())
            GTEST_SKIP() << "could not mount a small tmpfs: " << std::strerror(errno);
        VANTU_RUN_AS_ORDINARY_USER();
    }
    const QString folder = QFile::decodeName(qgetenv(kDiskVariable));
    if (folder.isEmpty())
        GTEST_SKIP()
            << "needs a small file system: run as root, which mounts a 200 KB tmpfs and runs this as an ordinary user";

    const Writer& writer = GetParam();
    const QStringList files = writer.writeFirst(folder);
    const auto before = contents(files);
    for (const QByteArray& bytes : before)
        ASSERT_FALSE(bytes.isEmpty());
    fill(folder);

    const bool reported = writer.saveAgainReportsFailure(folder);
    const auto after = contents(files);
    for (const QString& file : files) {
        EXPECT_EQ(after.value(file).size(), before.value(file).size()) << file.toStdString() << " changed its length";
        EXPECT_EQ(after.value(file), before.value(file)) << file.toStdString();
    }
    if (writer.reports) {
        EXPECT_TRUE(reported) << "a save that could not reach the disk must say so";
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, FullDisk, testing::ValuesIn(kWriters),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

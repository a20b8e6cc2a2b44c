/*
 * Exercises the upload WAV writer and the private folder for temporary files against the real file
 * system. Buffers of differing rates and channel counts go through one writer, and the closed file
 * is read back to check its format, length and mode. The folder tests steer the choice of place
 * through XDG_RUNTIME_DIR, which the fixture saves and writes back. Both parts check that a link
 * planted at the expected path is refused.
 */
#include "platform/FileLocations.h"
#include "platform/linux/sound/SndfileUploadWavWriter.h"

#include "support/WavReading.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::SndfileUploadWavWriterFactory;

// A 300 Hz sine at amplitude 0.3, interleaved with the same value in each channel of a frame.
std::vector<float> tone(int frames, double rate, int channels)
{
    std::vector<float> samples(size_t(frames * channels));
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            samples[size_t(f * channels + c)] = 0.3f * float(std::sin(2 * M_PI * 300 * f / rate));
    return samples;
}

TEST(SndfileUploadWavWriterTest, WritesAPrivateCompleteFileAcrossBuffersOfTwoRates)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/upload.wav";
    SndfileUploadWavWriterFactory factory;
    QString error;
    auto writer = factory.openForWriting(path, error);
    ASSERT_TRUE(writer) << error.toStdString();
    const auto a = tone(1024, 44100, 1);
    for (int i = 0; i < 43; ++i) // about a second at 44.1 kHz
        EXPECT_TRUE(writer->append(AudioBuffer{a.data(), 1024, 1, 44100}));
    const auto b = tone(1024, 48000, 2);
    for (int i = 0; i < 47; ++i) // then about a second at 48 kHz stereo, after a device change
        EXPECT_TRUE(writer->append(AudioBuffer{b.data(), 1024, 2, 48000}));
    writer->close();
    EXPECT_FALSE(writer->append(AudioBuffer{b.data(), 1024, 2, 48000})) << "appended after close";

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto wav = readWavFile(path);
    ASSERT_TRUE(wav.has_value());
    EXPECT_EQ(wav->sampleRate, 16000);
    EXPECT_EQ(wav->channels, 1);
    // 43 * 1024 frames at 44.1 kHz become about 15975 at 16 kHz and 47 * 1024 at 48 kHz about
    // 16043, together 32018. The 10 frames of tolerance leave room for rounding in the resampling.
    const double expected = 43 * 1024 * 16000.0 / 44100 + 47 * 1024 * 16000.0 / 48000;
    EXPECT_NEAR(double(wav->samples.size()), expected, 10.0);
    EXPECT_EQ(qint64(wav->samples.size()), writer->framesWritten());
}

TEST(SndfileUploadWavWriterTest, ALinkPlantedAtThePathIsNotFollowed)
{
    QTemporaryDir dir;
    const QString target = dir.path() + "/elsewhere";
    const QString path = dir.path() + "/upload.wav";
    // The link's target does not exist, so a file appearing there would show that the open went
    // through the link.
    ASSERT_TRUE(QFile::link(target, path));
    QString error;
    EXPECT_FALSE(SndfileUploadWavWriterFactory().openForWriting(path, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(target));
}

// The environment belongs to the whole process, so the variable is read before a test changes it
// and written back afterwards.
class PrivateTemporaryDirectoryTest : public ::testing::Test {
protected:
    PrivateTemporaryDirectoryTest() : saved_(qgetenv("XDG_RUNTIME_DIR")) {}
    ~PrivateTemporaryDirectoryTest() override { qputenv("XDG_RUNTIME_DIR", saved_); }
    QTemporaryDir runtime;

private:
    QByteArray saved_;
};

TEST_F(PrivateTemporaryDirectoryTest, IsAFolderOnlyTheUserCanEnter)
{
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const auto folder = platform::privateTemporaryDirectory();
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(*folder, runtime.path() + "/vantu dictate");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(*folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    ::chmod(QFile::encodeName(*folder).constData(), 0755); // loosened by someone
    // A folder that already exists is used again, with its mode brought back to 0700.
    EXPECT_EQ(platform::privateTemporaryDirectory(), folder);
    ASSERT_EQ(::stat(QFile::encodeName(*folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(PrivateTemporaryDirectoryTest, SomethingElseInItsPlaceIsRefused)
{
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QFile plain(runtime.path() + "/vantu dictate");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_FALSE(platform::privateTemporaryDirectory().has_value());
    QFile::remove(plain.fileName());
    // The link leads to a real folder, so a check that followed links would accept it.
    ASSERT_TRUE(QFile::link(QDir::tempPath(), runtime.path() + "/vantu dictate"));
    EXPECT_FALSE(platform::privateTemporaryDirectory().has_value());
}

TEST_F(PrivateTemporaryDirectoryTest, WithoutARuntimeFolderItIsPerUserInTheSharedTemporaryFolder)
{
    qunsetenv("XDG_RUNTIME_DIR");
    const auto folder = platform::privateTemporaryDirectory();
    ASSERT_TRUE(folder.has_value());
    // With the shared temporary folder as the parent, the user id in the name keeps users apart.
    EXPECT_EQ(*folder, QDir::tempPath() + "/vantu-dictate-" + QString::number(::getuid()));
    EXPECT_TRUE(QFileInfo(*folder).isDir());
}

} // namespace

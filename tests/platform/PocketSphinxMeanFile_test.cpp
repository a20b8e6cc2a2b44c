// The kept cepstral mean: only an exact line of 13 finite numbers counts; anything else leaves the
// decoder to measure the mean again.
#include "platform/linux/recognizer/PocketSphinxMeanFile.h"

#include "support/Unprivileged.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using platform::PocketSphinxMeanFile;

namespace {

// A well-formed line from which the bad cases are made. Its fourth number, 25.47, occurs once, so
// replacing it spoils one number and leaves the count at 13.
const QByteArray kMean = "47.09 -2.16 -6.37 25.47 -17.16 1.06 7.90 -18.12 -4.22 -11.68 11.52 -9.07 -6.03\n";

struct ParseCase {
    // Becomes the end of the test's name, so it must be unique and made of characters GoogleTest
    // allows in names.
    const char* name;
    QByteArray text;
    bool usable;
};

class MeanFileParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(MeanFileParse, OnlyAnExactLineOfThirteenFiniteNumbersIsUsed)
{
    const auto mean = PocketSphinxMeanFile::parse(GetParam().text);
    EXPECT_EQ(mean.has_value(), GetParam().usable);
    if (mean) {
        // The first and the last number are compared, so a parser that drops or shifts a number is
        // noticed.
        EXPECT_FLOAT_EQ((*mean)[0], 47.09f);
        EXPECT_FLOAT_EQ((*mean)[12], -6.03f);
    }
}

// Extra blanks, tabs and line ends around good numbers are accepted. The nan and inf cases need a
// check of their own, because common number parsers read them as floats. 1e30 also fits in a
// float, so a range limit has to refuse it. The binary case gives its length, as its first byte is
// zero and would otherwise end the text.
INSTANTIATE_TEST_SUITE_P(
    Lines, MeanFileParse,
    ::testing::Values(ParseCase{"asWritten", kMean, true},
                      ParseCase{"extraBlanks", "  " + QByteArray(kMean).replace(' ', "  \t") + "\n\n", true},
                      ParseCase{"empty", "", false},
                      ParseCase{"twelveNumbers", "47.09 -2.16 -6.37 25.47 -17.16 1.06 7.90 -18.12 -4.22 -11.68 11.52 -9.07",
                                false},
                      ParseCase{"fourteenNumbers", QByteArray(kMean).trimmed() + " 1.0", false},
                      ParseCase{"aWord", QByteArray(kMean).replace("25.47", "abc"), false},
                      ParseCase{"notANumber", QByteArray(kMean).replace("25.47", "nan"), false},
                      ParseCase{"infinite", QByteArray(kMean).replace("25.47", "inf"), false},
                      ParseCase{"farOutOfRange", QByteArray(kMean).replace("25.47", "1e30"), false},
                      ParseCase{"binary", QByteArray("\x00\x01\x02\xff", 4), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MeanFile, WhatIsWrittenIsReadBackAndAMissingFileIsNoMean)
{
    QTemporaryDir folder;
    const PocketSphinxMeanFile file(folder.filePath("pocketsphinx-mean-en-US"));
    EXPECT_FALSE(file.read());
    const auto mean = PocketSphinxMeanFile::parse(kMean);
    ASSERT_TRUE(mean);
    ASSERT_TRUE(file.write(*mean));
    // The comparison is exact, so the written text must carry enough digits to give back the same
    // floats.
    EXPECT_EQ(file.read(), mean);
}

TEST(MeanFile, AFolderThatCannotBeWrittenFailsTheWriteAndKeepsTheOldFile)
{
    // Root may write whatever the permission bits say, and the failure expected below would not
    // happen.
    VANTU_RUN_AS_ORDINARY_USER();
    QTemporaryDir folder;
    const PocketSphinxMeanFile file(folder.filePath("pocketsphinx-mean-en-US"));
    const auto mean = PocketSphinxMeanFile::parse(kMean);
    ASSERT_TRUE(file.write(*mean));
    ::chmod(folder.path().toLocal8Bit().constData(), 0500);
    auto other = *mean;
    other[0] = 10.0f;
    // Mode 0500 stops new entries in the folder but does not by itself stop writing into a file
    // already there. A failure here therefore means that write() needs to create something in the
    // folder, which is also what leaves the old file whole.
    EXPECT_FALSE(file.write(other));
    ::chmod(folder.path().toLocal8Bit().constData(), 0700);
    // The folder is writable again by now, so QTemporaryDir can clear it away even if this check
    // fails.
    EXPECT_EQ(file.read(), mean);
}

TEST(MeanFile, AFileTooBigToBeOneLineIsNoMean)
{
    QTemporaryDir folder;
    QFile big(folder.filePath("pocketsphinx-mean-en-US"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Trailing blanks alone would be accepted by parse(), as the extraBlanks case shows, so it is
    // the size of over 2000 bytes that makes read() refuse this file.
    big.write(kMean + QByteArray(2000, ' '));
    big.close();
    EXPECT_FALSE(PocketSphinxMeanFile(big.fileName()).read());
}

} // namespace

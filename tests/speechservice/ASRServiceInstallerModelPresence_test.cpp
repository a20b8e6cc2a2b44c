/*
 * Checks when a model counts as downloaded. The presence tests each start from a
 * TemporaryDataFolder, build only the part of the on-disk layout they need under it, and then ask
 * isModelDownloaded. A yes takes two things together: the service environment and the engine's own
 * weight file inside a revision folder of its hub cache. The folder object has to exist before the
 * installer is asked, because the installer's paths lead into it.
 */
#include "speechservice/ASRServiceInstaller.h"

#include "support/TemporaryDataFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using Engine = ASRServiceInstaller::ModelEngine;

TEST(ASRServiceInstallerSupportDirectory, IsTheDataFolderWithTheApplicationFolderAndIsNotCreated)
{
    TemporaryDataFolder data;
    // Stops here when there is no folder, since the next line dereferences the optional.
    ASSERT_TRUE(ASRServiceInstaller::supportDirectory().has_value());
    EXPECT_EQ(*ASRServiceInstaller::supportDirectory(), data.path() + "/vantu dictate");
    // Asking for the path must leave the disk untouched; the two calls above would have shown a
    // folder made on the way.
    EXPECT_FALSE(QFileInfo::exists(data.supportFolder()));
}

TEST(ASRServiceInstallerModelEngine, HasItsCommandLineNames)
{
    EXPECT_EQ(modelEngineName(Engine::parakeet), "parakeet");
    EXPECT_EQ(modelEngineName(Engine::whisper), "whisper");
}

TEST(ASRServiceInstallerModelPresence, NothingOnDiskMeansNoModel)
{
    TemporaryDataFolder data;
    EXPECT_FALSE(ASRServiceInstaller::isModelDownloaded(Engine::parakeet));
    EXPECT_FALSE(ASRServiceInstaller::isModelDownloaded(Engine::whisper));
}

TEST(ASRServiceInstallerModelPresence, WeightsWithoutTheServiceEnvironmentDoNotCount)
{
    TemporaryDataFolder data;
    data.installParakeetWeights();
    data.installWhisperWeights();
    EXPECT_FALSE(ASRServiceInstaller::isModelDownloaded(Engine::parakeet));
    EXPECT_FALSE(ASRServiceInstaller::isModelDownloaded(Engine::whisper));
}

TEST(ASRServiceInstallerModelPresence, EachModelIsFoundByItsOwnWeightFile)
{
    TemporaryDataFolder data;
    data.installServiceEnvironment();
    data.installParakeetWeights();
    EXPECT_TRUE(ASRServiceInstaller::isModelDownloaded(Engine::parakeet));
    // The environment is shared by both engines, so only the weight file can tell them apart here.
    EXPECT_FALSE(ASRServiceInstaller::isModelDownloaded(Engine::whisper));
    data.installWhisperWeights();
    EXPECT_TRUE(ASRServiceInstaller::isModelDownloaded(Engine::whisper));
}

TEST(ASRServiceInstallerModelPresence, AnyRevisionWithTheWeightFileCounts)
{
    TemporaryDataFolder data;
    data.installServiceEnvironment();
    const QString snapshots = data.supportFolder() + "/models/hub/models--Systran--faster-whisper-small/snapshots";
    // An interrupted download leaves a revision without its weights.
    QDir().mkpath(snapshots + "/aaaa");
    TemporaryDataFolder::touch(snapshots + "/aaaa/config.json");
    EXPECT_FALSE(ASRServiceInstaller::isModelDownloaded(Engine::whisper));
    // The complete revision sits beside the incomplete one, so a check that gave up after looking
    // into "aaaa" would fail here.
    data.installWhisperWeights("bbbb");
    EXPECT_TRUE(ASRServiceInstaller::isModelDownloaded(Engine::whisper));
}

TEST(ASRServiceInstallerModelPresence, TheOtherModelsFileNameDoesNotCount)
{
    TemporaryDataFolder data;
    data.installServiceEnvironment();
    // The folder is parakeet's but model.bin is whisper's weight file; parakeet's is
    // model.safetensors.
    TemporaryDataFolder::touch(data.supportFolder()
                               + "/models/hub/models--mlx-community--parakeet-tdt-0.6b-v3/snapshots/r1/model.bin");
    EXPECT_FALSE(ASRServiceInstaller::isModelDownloaded(Engine::parakeet));
}

TEST(ASRServiceInstallerModelPresence, FollowsTheCachesLinksToItsBlobs)
{
    TemporaryDataFolder data;
    data.installServiceEnvironment();
    const QString cache = data.supportFolder() + "/models/hub/models--mlx-community--parakeet-tdt-0.6b-v3";
    QDir().mkpath(cache + "/snapshots/r1");
    const QString blob = cache + "/blobs/5e1f";
    const QString link = cache + "/snapshots/r1/model.safetensors";
    // A symbolic link can be made before its target exists, which gives the dangling state first
    // and the complete one once the blob is touched.
    ASSERT_TRUE(QFile::link(blob, link));
    EXPECT_FALSE(ASRServiceInstaller::isModelDownloaded(Engine::parakeet)) << "a dangling link is no model";
    TemporaryDataFolder::touch(blob);
    EXPECT_TRUE(ASRServiceInstaller::isModelDownloaded(Engine::parakeet));
}

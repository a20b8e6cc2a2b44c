/*
 * Pins down where the speech service's files live and when a model counts as downloaded. The
 * presence tests build up a temporary data folder step by step and query LocalModelStore between
 * steps, so each changed answer can be traced to the file just added. A model counts only when the
 * service environment is installed and its own weight file can be reached in some snapshot
 * revision of its cache folder.
 */
#include "speechservice/LocalModelStore.h"

#include "platform/FileLocations.h"

#include "support/TemporaryDataFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using Engine = ModelEngine;

TEST(SupportDirectory, IsTheDataFolderWithTheApplicationFolderAndIsNotCreated)
{
    TemporaryDataFolder data;
    // Has to be an ASSERT: the next line dereferences the optional, which is undefined behaviour
    // when it is empty.
    ASSERT_TRUE(platform::supportDirectory().has_value());
    EXPECT_EQ(*platform::supportDirectory(), data.path() + "/vantu dictate");
    EXPECT_EQ(LocalModelStore::serviceDirectory(), data.path() + "/vantu dictate/asr-service");
    EXPECT_EQ(LocalModelStore::modelDirectory(), data.path() + "/vantu dictate/models");
    // Checked last, so it also shows that the path queries above created nothing.
    EXPECT_FALSE(QFileInfo::exists(data.supportFolder()));
}

TEST(LocalModelStoreModelPresence, NothingOnDiskMeansNoModel)
{
    TemporaryDataFolder data;
    EXPECT_FALSE(LocalModelStore::isModelDownloaded(Engine::parakeet));
    EXPECT_FALSE(LocalModelStore::isModelDownloaded(Engine::whisper));
}

TEST(LocalModelStoreModelPresence, WeightsWithoutTheServiceEnvironmentDoNotCount)
{
    TemporaryDataFolder data;
    data.installParakeetWeights();
    data.installWhisperWeights();
    EXPECT_FALSE(LocalModelStore::isModelDownloaded(Engine::parakeet));
    EXPECT_FALSE(LocalModelStore::isModelDownloaded(Engine::whisper));
}

TEST(LocalModelStoreModelPresence, EachModelIsFoundByItsOwnWeightFile)
{
    TemporaryDataFolder data;
    data.installServiceEnvironment();
    data.installParakeetWeights();
    EXPECT_TRUE(LocalModelStore::isModelDownloaded(Engine::parakeet));
    EXPECT_FALSE(LocalModelStore::isModelDownloaded(Engine::whisper));
    // One model of two is not enough; the same call turns true once the Whisper weights are added
    // below.
    EXPECT_FALSE(LocalModelStore::bothModelsDownloaded());
    data.installWhisperWeights();
    EXPECT_TRUE(LocalModelStore::isModelDownloaded(Engine::whisper));
    EXPECT_TRUE(LocalModelStore::bothModelsDownloaded());
}

TEST(LocalModelStoreModelPresence, AnyRevisionWithTheWeightFileCounts)
{
    TemporaryDataFolder data;
    data.installServiceEnvironment();
    const QString snapshots = data.supportFolder() + "/models/hub/models--Systran--faster-whisper-small/snapshots";
    // An interrupted download leaves a revision without its weights.
    QDir().mkpath(snapshots + "/aaaa");
    TemporaryDataFolder::touch(snapshots + "/aaaa/config.json");
    EXPECT_FALSE(LocalModelStore::isModelDownloaded(Engine::whisper));
    // Revision aaaa stays in place without weights, so the lookup must go on past it to find bbbb.
    data.installWhisperWeights("bbbb");
    EXPECT_TRUE(LocalModelStore::isModelDownloaded(Engine::whisper));
}

TEST(LocalModelStoreModelPresence, TheOtherModelsFileNameDoesNotCount)
{
    TemporaryDataFolder data;
    data.installServiceEnvironment();
    // The folder is Parakeet's but the file is model.bin, whereas Parakeet's weights are named
    // model.safetensors.
    TemporaryDataFolder::touch(data.supportFolder()
                               + "/models/hub/models--mlx-community--parakeet-tdt-0.6b-v3/snapshots/r1/model.bin");
    EXPECT_FALSE(LocalModelStore::isModelDownloaded(Engine::parakeet));
}

TEST(LocalModelStoreModelPresence, FollowsTheCachesLinksToItsBlobs)
{
    TemporaryDataFolder data;
    data.installServiceEnvironment();
    const QString cache = data.supportFolder() + "/models/hub/models--mlx-community--parakeet-tdt-0.6b-v3";
    QDir().mkpath(cache + "/snapshots/r1");
    const QString blob = cache + "/blobs/5e1f";
    const QString link = cache + "/snapshots/r1/model.safetensors";
    // The blob does not exist yet, and a symbolic link can be made without its target; only the
    // snapshot folder has to be there first.
    ASSERT_TRUE(QFile::link(blob, link));
    EXPECT_FALSE(LocalModelStore::isModelDownloaded(Engine::parakeet)) << "a dangling link is no model";
    // Only the link's target is added here, so the changed answer comes from following the link.
    TemporaryDataFolder::touch(blob);
    EXPECT_TRUE(LocalModelStore::isModelDownloaded(Engine::parakeet));
}

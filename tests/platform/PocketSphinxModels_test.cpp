/*
 * Checks how installed speech models are found by their folder layout. The fixture puts marker
 * files into a temporary root, and the finder, pointed at that root, must report a model when its
 * acoustic model, language model and dictionary are all there. Locales may be known without being
 * usable on the device, and a folder added by hand brings a new locale.
 */
#include "platform/linux/recognizer/PocketSphinxModels.h"

#include "support/TemporaryDataFolder.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

class PocketSphinxModelsTest : public testing::Test {
protected:
    QTemporaryDir root;
    // Declared after root, whose path it needs. The first folder does not exist, so the search
    // must carry on to the second.
    platform::PocketSphinxModels models{QStringList{root.path() + "/missing", root.path()}};

    // Lays out folder/folder/mdef for the acoustic model, with the other two files beside the
    // inner folder. An empty name or a false withMdef leaves that part out.
    void installModel(const QString& folder, const QString& lmName, const QString& dictName, bool withMdef = true)
    {
        if (withMdef)
            TemporaryDataFolder::touch(root.path() + "/" + folder + "/" + folder + "/mdef");
        if (!lmName.isEmpty())
            TemporaryDataFolder::touch(root.path() + "/" + folder + "/" + lmName);
        if (!dictName.isEmpty())
            TemporaryDataFolder::touch(root.path() + "/" + folder + "/" + dictName);
    }
};

TEST_F(PocketSphinxModelsTest, FindsAnInstalledModelLaidOutAsDebianShipsIt)
{
    installModel("en-us", "en-us.lm.bin", "cmudict-en-us.dict");
    // Both spellings must lead to the same model, reported under the hyphenated form.
    for (const QString id : {"en-US", "en_US"}) {
        const auto model = models.modelFor(id);
        ASSERT_TRUE(model) << id.toStdString();
        EXPECT_EQ(model->localeIdentifier, "en-US");
        EXPECT_EQ(model->acousticModelDir, root.path() + "/en-us/en-us");
        EXPECT_EQ(model->languageModelPath, root.path() + "/en-us/en-us.lm.bin");
        EXPECT_EQ(model->dictionaryPath, root.path() + "/en-us/cmudict-en-us.dict");
    }
    EXPECT_TRUE(models.supportsOnDeviceRecognition("en-US"));
}

// Each case takes away one of the three parts; an empty string means that the file is not made.
struct IncompleteCase {
    const char* name;
    const char* lm;
    const char* dict;
    bool mdef;
};

// Joins the fixture's folder and finder with a parameter, so each case starts from an empty root.
class IncompleteModel : public PocketSphinxModelsTest, public testing::WithParamInterface<IncompleteCase> {};

TEST_P(IncompleteModel, IsNotFound)
{
    installModel("en-us", GetParam().lm, GetParam().dict, GetParam().mdef);
    EXPECT_FALSE(models.modelFor("en-US"));
    EXPECT_FALSE(models.supportsOnDeviceRecognition("en-US"));
    EXPECT_TRUE(models.supportedLocales().contains("en-US")) << "known, just not on the device";
}

INSTANTIATE_TEST_SUITE_P(Cases, IncompleteModel,
                         testing::Values(IncompleteCase{"NoDictionary", "en-us.lm.bin", "", true},
                                         IncompleteCase{"NoLanguageModel", "", "cmudict-en-us.dict", true},
                                         IncompleteCase{"NoAcousticModel", "en-us.lm.bin", "cmudict-en-us.dict", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PocketSphinxModelsTest, AModelInstalledByHandAddsItsLocale)
{
    // The names differ from the Debian ones above: .lm in place of .lm.bin, and a dictionary
    // without the cmudict prefix. The locale sv-SE comes from the folder name sv-se.
    installModel("sv-se", "sv-se.lm", "sv-se.dict");
    EXPECT_TRUE(models.supportedLocales().contains("sv-SE"));
    EXPECT_TRUE(models.supportsOnDeviceRecognition("sv-SE"));
    EXPECT_FALSE(models.supportsOnDeviceRecognition("fr-FR"));
}

} // namespace

#include "persistence/ApplicationSettings.h"

#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
    using Okari::SettingsFile;

    /** The console's settings options (saved at once), in a temporary folder. */
    class SettingsFileTest : public ::testing::Test
    {
    protected:
        SettingsFileTest()
        {
            options.applicationName = "Okari_Console";
            options.filenameSuffix = ".settings";
            options.folderName = juce::String ((folder / "Okari").string());
            options.millisecondsBeforeSaving = -1;
        }

        juce::File file() const { return options.getDefaultFile(); }

        int filesInFolder() const { return file().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories); }

        template <typename Settings>
        static void fill (Settings& settings)
        {
            settings.setValue ("windowX", 120);
            settings.setValue ("windowFullscreen", false);
            settings.setValue ("updateLastCheckMs", 1765000000000.0);
            settings.setValue ("recentFiles", "/home/u/a & b.okr|/home/u/\"c\".okr");
            settings.setValue ("layout", "<LAYOUT a=\"1\"><PANEL/></LAYOUT>");
            settings.setValue ("padding", juce::String::repeatedString ("0123456789", 4000));
        }

        OkariTest::TempFolder folder;
        juce::PropertiesFile::Options options;
    };
} // namespace

// The file the framework's own writer made loads unchanged, and what this
// writer makes is byte for byte what the framework wrote, so either reads
// the other's file.
TEST_F (SettingsFileTest, ReadsAndWritesTheFrameworksFormat)
{
    {
        juce::PropertiesFile framework (options);
        fill (framework);
        ASSERT_TRUE (framework.save());
    }

    juce::MemoryBlock frameworkBytes;
    ASSERT_TRUE (file().loadFileAsData (frameworkBytes));

    {
        SettingsFile settings (options);
        EXPECT_EQ (settings.getIntValue ("windowX"), 120);
        EXPECT_FALSE (settings.getBoolValue ("windowFullscreen", true));
        EXPECT_EQ (settings.getValue ("recentFiles"), "/home/u/a & b.okr|/home/u/\"c\".okr");
        EXPECT_EQ (settings.getValue ("layout"), "<LAYOUT a=\"1\"><PANEL/></LAYOUT>");
        EXPECT_EQ (settings.getAllProperties().size(), 6);

        ASSERT_TRUE (file().deleteFile());
        ASSERT_TRUE (settings.save());
    }

    juce::MemoryBlock ownBytes;
    ASSERT_TRUE (file().loadFileAsData (ownBytes));
    EXPECT_EQ (ownBytes, frameworkBytes);
    EXPECT_EQ (filesInFolder(), 1);
}

TEST_F (SettingsFileTest, ChangesAreSavedAfterTheDelayAtOnceOrWhenTheFileEnds)
{
    {
        SettingsFile settings (options); // never on its own
        settings.setValue ("windowX", 5);
        EXPECT_TRUE (settings.needsToBeSaved());
        EXPECT_FALSE (file().exists());
        EXPECT_TRUE (settings.saveIfNeeded());
        EXPECT_FALSE (settings.needsToBeSaved());
        EXPECT_EQ (juce::PropertiesFile (options).getIntValue ("windowX"), 5);

        settings.setValue ("windowX", 6);
    }

    EXPECT_EQ (juce::PropertiesFile (options).getIntValue ("windowX"), 6);

    options.millisecondsBeforeSaving = 0;
    SettingsFile immediate (options);
    immediate.setValue ("windowY", 7);
    EXPECT_FALSE (immediate.needsToBeSaved());
    EXPECT_EQ (juce::PropertiesFile (options).getIntValue ("windowY"), 7);

    options.doNotSave = true;
    SettingsFile readOnly (options);
    readOnly.setValue ("windowY", 8);
    EXPECT_FALSE (readOnly.save());
    EXPECT_EQ (juce::PropertiesFile (options).getIntValue ("windowY"), 7);
}

// A disk that takes only part of the file: the cut falls before the first
// byte, inside and at the edge of the framework's 16 KiB buffer, and inside
// the last piece. Every save fails with the old file kept byte for byte and
// nothing else left beside it; the changes stay pending, and once there is
// room the next save writes them and reads back equal.
TEST_F (SettingsFileTest, AShortWriteAnywhereFailsAndKeepsTheOldFile)
{
    OkariTest::LogCapture log;
    SettingsFile settings (options);
    settings.setValue ("windowX", 1);
    ASSERT_TRUE (settings.save());

    juce::MemoryBlock before;
    ASSERT_TRUE (file().loadFileAsData (before));

    fill (settings);
    auto const full = settings.createXml()->toString().getNumBytesAsUTF8();
    ASSERT_GT (full, (size_t)40000);

    // The largest cut first: the smaller ones cut the log file short too.
    for (rlim_t const cut : { (rlim_t)full - 1, (rlim_t)32768, (rlim_t)16384, (rlim_t)16383, (rlim_t)1, (rlim_t)0 })
    {
        bool saved = true;
        {
            OkariTest::FileSizeLimit limit (cut);
            ASSERT_TRUE (limit.ok);
            saved = settings.save();
        }

        EXPECT_FALSE (saved) << "cut at " << cut;
        juce::MemoryBlock after;
        ASSERT_TRUE (file().loadFileAsData (after));
        EXPECT_EQ (after, before) << "cut at " << cut;
        EXPECT_EQ (filesInFolder(), 1) << "cut at " << cut;
        EXPECT_TRUE (settings.needsToBeSaved());

        if (cut == (rlim_t)full - 1)
            EXPECT_EQ (log.messages(), (std::vector<std::string>{ "[ERROR]   SettingsFile: could not save the settings file "
                                                                  + file().getFullPathName().toStdString() + ": Write failed: File too large" }));
    }

    ASSERT_TRUE (settings.saveIfNeeded());
    juce::PropertiesFile reread (options);
    EXPECT_EQ (reread.getAllProperties().getDescription(), settings.getAllProperties().getDescription());
    EXPECT_EQ (reread.getValue ("padding"), juce::String::repeatedString ("0123456789", 4000));
}

TEST (ApplicationSettings, OpensThePerUserFileOnFirstUseAndSavesWhenItEnds)
{
    OkariTest::TempFolder folder;
    juce::PropertiesFile::Options options;
    options.applicationName = "Okari_Console";
    options.filenameSuffix = ".settings";
    options.folderName = juce::String ((folder / "Okari").string());
    auto const file = options.getDefaultFile();

    {
        Okari::ApplicationSettings settings;
        EXPECT_EQ (settings.getUserSettings(), nullptr); // no name yet

        settings.setStorageParameters (options);
        auto* const user = settings.getUserSettings();
        ASSERT_NE (user, nullptr);
        EXPECT_EQ (user, settings.getUserSettings());
        EXPECT_EQ (user->getFile(), file);
        user->setValue ("windowWidth", 1300); // pending: saved after 3 s
        EXPECT_FALSE (file.exists());
    }

    EXPECT_EQ (juce::PropertiesFile (options).getIntValue ("windowWidth"), 1300);
}

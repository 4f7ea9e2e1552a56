/*
 * Takes PluginManager through start, plug-in creation, saving and shutdown, checking its state,
 * its log lines and the list file on disk. The fixture points XDG_CONFIG_HOME at a temporary
 * folder before a test makes its manager, so the cache path falls inside that folder. Tests either
 * write a cache there by hand or let one manager save it, then start a manager and look at what it
 * loaded. Several tests compare the whole log in order, so an extra, missing or reworded message
 * fails them.
 */
#include "plugins/PluginManager.h"

#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "tests/plugins/TestPlugins.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{
    // A manager whose application-data folder is a fresh temporary one.
    struct ManagerFixture : public ::testing::Test
    {
        OkariTest::TempFolder appData;
        // Must stay below appData, whose path its initialiser reads. Members are destroyed in
        // reverse order, so this one also goes before the folder does.
        OkariTest::ScopedEnvironment xdg{ "XDG_CONFIG_HOME", appData.get().c_str() };
        OkariTest::LogCapture log;

        juce::File cacheFile() const { return juce::File (appData.get().string()).getChildFile ("Okari/PluginList.xml"); }

        // A failed ASSERT returns from this helper only; the calling test carries on with its
        // failure recorded.
        void writeCache (const juce::String& text)
        {
            ASSERT_TRUE (cacheFile().getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (cacheFile().replaceWithText (text));
        }

        // Static so that the test without this fixture can call it too. Each n gives its own path
        // and ids, so the list does not drop entries as duplicates: n = 1 gives
        // "/nowhere/Plugin1.vst3" and 1001.
        static juce::PluginDescription fakeDescription (int n)
        {
            juce::PluginDescription d;
            d.name = "Plugin " + juce::String (n);
            d.pluginFormatName = "VST3";
            d.fileOrIdentifier = "/nowhere/Plugin" + juce::String (n) + ".vst3";
            d.uniqueId = 1000 + n;
            d.deprecatedUid = 1000 + n;
            return d;
        }
    };

    const std::string initLine0 = "[INFO]    PluginManager initialized with 1 formats, 0 cached plugins";

using PluginManagerTest = ManagerFixture;

TEST_F (PluginManagerTest, FirstStartWithoutCacheIsReadyWithOneFormatAndWritesNothing)
{
    PluginManager manager;
    EXPECT_EQ (manager.getState(), 0);

    manager.initialize();

    EXPECT_EQ (manager.getState(), 1);
    EXPECT_EQ (manager.getFormatManager().getNumFormats(), 1);
    EXPECT_EQ (manager.getFormatManager().getFormat (0)->getName(), "VST3");
    EXPECT_EQ (manager.getNumKnownPlugins(), 0);
    EXPECT_EQ (log.messages(), std::vector<std::string>{ initLine0 });
    // Starting up must not create even the cache's folder.
    EXPECT_FALSE (cacheFile().getParentDirectory().exists());
    EXPECT_EQ (manager.getKnownPluginListFile(), cacheFile());
}

TEST_F (PluginManagerTest, InitialisingTwiceChangesNothingAndLogsNothing)
{
    PluginManager manager;
    manager.initialize();
    // A repeated call must neither register the VST3 format again nor log a second line.
    manager.initialize();

    EXPECT_EQ (manager.getFormatManager().getNumFormats(), 1);
    EXPECT_EQ (log.messages(), std::vector<std::string>{ initLine0 });
}

TEST_F (PluginManagerTest, CacheWithDescriptionsIsLoaded)
{
    {
        juce::KnownPluginList list;

        for (int i = 0; i < 3; ++i)
            list.addType (fakeDescription (i));

        // The text comes from JUCE's own list serialiser, so the cache has the format that JUCE
        // reads back.
        writeCache (list.createXml()->toString());
    }

    PluginManager manager;
    manager.initialize();

    EXPECT_EQ (manager.getNumKnownPlugins(), 3);
    EXPECT_TRUE (log.contains ("[INFO]    PluginManager initialized with 1 formats, 3 cached plugins"));
    EXPECT_EQ (manager.getKnownPluginList().getTypes()[1].name, "Plugin 1");
}

// A list file that cannot be read gives an empty list, and is kept beside
// the cache under another name so that the next scan's list cannot replace
// it; a deeply nested one (which would overflow a recursive parser) or one
// past the size bound is refused before it is parsed.
TEST_F (PluginManagerTest, UnusableCacheGivesAnEmptyListAndIsKeptAside)
{
    struct Case
    {
        const char* what;
        std::string content;
    };

    // 200000 opening tags of 8 characters make about 1.6 million characters, with no closing tag.
    auto const deep = "<KNOWNPLUGINS>" + juce::String::repeatedString ("<PLUGIN>", 200000).toStdString();
    auto const kept = cacheFile().getSiblingFile ("PluginList.xml.unreadable");

    for (auto const& c : { Case{ "not xml", "this is { not xml" },
                           Case{ "another root element", "<?xml version=\"1.0\"?><SOMETHING><PLUGIN name=\"x\"/></SOMETHING>" },
                           Case{ "empty file", "" },
                           Case{ "deeply nested", deep },
                           Case{ "not UTF-8", "<KNOWNPLUGINS><PLUGIN name=\"\xff\"/></KNOWNPLUGINS>" } })
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (cacheFile().getParentDirectory().createDirectory().wasOk());
        // Written as raw bytes because the 0xff case is not valid UTF-8, and the kept file is
        // compared byte for byte below. Truncating replaces the cache that the previous case's
        // shutdown saved. The temporary stream closes at the end of this statement, so the content
        // is on disk before the manager starts.
        std::ofstream (cacheFile().getFullPathName().toStdString(), std::ios::binary | std::ios::trunc) << c.content;

        OkariTest::LogCapture caseLog;
        PluginManager manager;
        manager.initialize();

        EXPECT_EQ (manager.getNumKnownPlugins(), 0);
        EXPECT_EQ (caseLog.messages(), (std::vector<std::string>{ "[WARNING] PluginManager: the plugin list cache " + cacheFile().getFullPathName().toStdString()
                                                                      + " could not be read; kept as " + kept.getFullPathName().toStdString(),
                                                                  initLine0 }));
        EXPECT_EQ (manager.takeSetAsideFile(), kept);
        // The path is handed out once; a second call gives an empty file.
        EXPECT_EQ (manager.takeSetAsideFile(), juce::File());

        // Shutdown refuses to save an empty list, so one entry is needed to make it write a new
        // cache. The checks below then show that the new cache and the kept file exist side by
        // side. The kept file is not deleted between cases, so each later case must also replace
        // the one before it.
        manager.getKnownPluginList().addType (fakeDescription (1));
        manager.shutdown();

        juce::MemoryBlock keptBytes;
        ASSERT_TRUE (kept.loadFileAsData (keptBytes));
        EXPECT_EQ (std::string (static_cast<const char*> (keptBytes.getData()), keptBytes.getSize()), std::string (c.content.data(), c.content.size()));
        EXPECT_TRUE (cacheFile().loadFileAsString().contains ("Plugin 1"));
    }

    // Past the size bound: not even read.
    ASSERT_TRUE (cacheFile().replaceWithText ("<KNOWNPLUGINS>"));
    // Grows the short file to one byte past the bound without writing the content out.
    std::filesystem::resize_file (cacheFile().getFullPathName().toStdString(), (std::uintmax_t)PluginManager::maxListFileBytes + 1);
    PluginManager manager;
    manager.initialize();
    EXPECT_EQ (manager.getNumKnownPlugins(), 0);
    EXPECT_EQ (manager.takeSetAsideFile(), kept);
    EXPECT_EQ (kept.getSize(), PluginManager::maxListFileBytes + 1);

    // A folder in the file's place is no file at all: left alone, silently.
    kept.deleteFile();
    // Needs the path to be free, which holds because the oversized file was moved away and not
    // copied.
    ASSERT_TRUE (cacheFile().createDirectory().wasOk());
    OkariTest::LogCapture folderLog;
    PluginManager another;
    another.initialize();
    EXPECT_EQ (folderLog.messages(), std::vector<std::string>{ initLine0 });
    EXPECT_TRUE (cacheFile().isDirectory());
    EXPECT_FALSE (kept.exists());
}

TEST_F (PluginManagerTest, ShutdownWithAnEmptyListRefusesToSaveAndKeepsTheOldCache)
{
    // A root element with no entries is a readable cache, so no warning is expected, only a count
    // of 0.
    writeCache ("<KNOWNPLUGINS/>");
    PluginManager manager;
    manager.initialize();
    manager.shutdown();

    const std::vector<std::string> expected{
        initLine0,
        "[INFO]    PluginManager: refusing to save an empty plugin list (preserving existing cache at "
            + cacheFile().getFullPathName().toStdString() + ")",
        "[INFO]    PluginManager shutdown"
    };
    EXPECT_EQ (log.messages(), expected);
    EXPECT_EQ (cacheFile().loadFileAsString(), "<KNOWNPLUGINS/>");
    // Shutdown takes the state back to 0, the value it had before initialize.
    EXPECT_EQ (manager.getState(), 0);

    // Again, as the destructor does at process exit: nothing.
    manager.shutdown();
    EXPECT_EQ (log.messages(), expected);
}

TEST_F (PluginManagerTest, ShutdownSavesTheListInJucesFormatAndANewStartReadsItBack)
{
    {
        PluginManager manager;
        manager.initialize();
        manager.getKnownPluginList().addType (fakeDescription (1));
        manager.getKnownPluginList().addType (fakeDescription (2));
        manager.shutdown();
        // The list is emptied at shutdown, after it has been saved.
        EXPECT_EQ (manager.getNumKnownPlugins(), 0);
    }

    ASSERT_TRUE (cacheFile().existsAsFile());
    const auto text = cacheFile().loadFileAsString();
    // JUCE's XML writer ends its lines with CR LF, and the check depends on those exact bytes.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (text.contains ("\r\n"));

    PluginManager again;
    again.initialize();
    EXPECT_EQ (again.getNumKnownPlugins(), 2);
    EXPECT_TRUE (log.contains ("[INFO]    PluginManager initialized with 1 formats, 2 cached plugins"));
}

TEST_F (PluginManagerTest, SavingRefusesAnEmptyListAndReportsAFolderThatCannotBeMade)
{
    PluginManager manager;
    manager.initialize();
    // With nothing in the list the save returns false and creates no file.
    EXPECT_FALSE (manager.saveKnownPluginList (cacheFile()));
    EXPECT_FALSE (cacheFile().exists());

    manager.getKnownPluginList().addType (fakeDescription (1));
    const auto blocker = juce::File (appData.get().string()).getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file where a folder should be"));
    // The parent of this path is a regular file, so the folder cannot be created and the save must
    // report failure.
    EXPECT_FALSE (manager.saveKnownPluginList (blocker.getChildFile ("PluginList.xml")));
    // Nothing in this test has made the cache's folder, so the save has to create it first.
    EXPECT_TRUE (manager.saveKnownPluginList (cacheFile()));
    EXPECT_TRUE (manager.loadKnownPluginList (cacheFile()));
    EXPECT_FALSE (manager.loadKnownPluginList (cacheFile().getSiblingFile ("missing.xml")));
}

TEST (PluginManagerWithoutAppData, SkipsTheCacheWithAWarningInsteadOfUsingTheRoot)
{
    // A configuration folder whose path is too long for the system to name.
    const std::string tooLong = "/" + std::string (300, 'x');
    OkariTest::ScopedEnvironment noAppData ("XDG_CONFIG_HOME", tooLong.c_str());
    OkariTest::LogCapture log;

    PluginManager manager;
    EXPECT_EQ (manager.getKnownPluginListFile(), juce::File());

    manager.initialize();
    // Gives shutdown something to save; with an empty list, the refusal to save could not be told
    // apart from the missing folder.
    manager.getKnownPluginList().addType (ManagerFixture::fakeDescription (1));
    manager.shutdown();

    const std::vector<std::string> expected{
        "[WARNING] PluginManager: no application data folder, plugin list cache not loaded",
        "[INFO]    PluginManager initialized with 1 formats, 0 cached plugins",
        "[WARNING] PluginManager: no application data folder, plugin list cache not saved",
        "[INFO]    PluginManager shutdown"
    };
    EXPECT_EQ (log.messages(), expected);
    // Joining the cache's relative path to an empty folder path would end up here.
    EXPECT_FALSE (juce::File ("/Okari").exists());
}

TEST_F (PluginManagerTest, InstancesAreCreatedOnlyWhileReady)
{
    const auto description = OkariTest::describePlugin (OkariTest::gainPluginBundle());
    ASSERT_EQ (description.name, "Okari Test Gain");

    PluginManager manager;
    juce::String error;
    EXPECT_EQ (manager.createPluginInstance (description, 48000.0, 256, error), nullptr);
    EXPECT_EQ (error, "PluginManager not initialized");

    manager.initialize();
    // Cleared because the text from the refused call would otherwise still be there for the
    // isEmpty check below.
    error = {};
    auto instance = manager.createPluginInstance (description, 48000.0, 256, error);
    ASSERT_NE (instance, nullptr) << error;
    EXPECT_TRUE (error.isEmpty());

    juce::PluginDescription missing = description;
    // The rest of the description stays valid, so only the path can make creation fail. The error
    // must therefore differ from the one given when the manager is not ready.
    missing.fileOrIdentifier = appData.get().string() + "/Missing.vst3";
    EXPECT_EQ (manager.createPluginInstance (missing, 48000.0, 256, error), nullptr);
    EXPECT_FALSE (error.isEmpty());
    EXPECT_NE (error, "PluginManager not initialized");

    // The instance created above is still alive here, so shutdown runs while a plug-in is open.
    manager.shutdown();
    error = {};
    EXPECT_EQ (manager.createPluginInstance (description, 48000.0, 256, error), nullptr);
    EXPECT_EQ (error, "PluginManager not initialized");
}

TEST (PluginManagerInstance, IsOneObjectForTheProcess)
{
    // Only getInstance gives the shared object; the other tests construct managers of their own,
    // so the class does not forbid further ones.
    EXPECT_EQ (&PluginManager::getInstance(), &PluginManager::getInstance());
}

} // namespace

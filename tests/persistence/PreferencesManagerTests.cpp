/*
 * Checks how PreferencesManager keeps the user's preferences: where the file lives, what load and
 * save do with good, missing, damaged and oversized files, and how palettes and key mappings pass
 * through it. The manager and the logger are process-wide singletons, so the fixture resets both
 * around a test and points the environment at a fresh folder first. A test puts bytes on disk or
 * changes the shared tree, calls load or save, then compares the tree, the file and the log.
 * Reading the log closes it, so a test that wants more lines has to initialise the logger again.
 */
#include "logging/ConsoleLogger.h"
#include "persistence/PreferencesManager.h"
#include "support/FileSizeLimit.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <fstream>

#include <sys/resource.h>

namespace
{
    /** Points the per-user folders at a fresh temporary folder and starts
        the preferences from their defaults; collects the log lines. */
    class PreferencesTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ::setenv ("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
            ::setenv ("HOME", folder.get().c_str(), 1);
            // The singleton outlives the test, so whatever an earlier test left in its tree has to
            // go before this one starts.
            prefs().createDefaults();
            ConsoleLogger::getInstance().initialise ((folder / "log.txt").string());
        }

        void TearDown() override
        {
            // Logging ends here because the folder member, which holds the log file, is destroyed
            // only after TearDown.
            ConsoleLogger::getInstance().shutdown();
            prefs().createDefaults();
        }

        static PreferencesManager& prefs() { return PreferencesManager::getInstance(); }

        // Spelled out by hand instead of asking the manager, so the location test compares two
        // independent answers.
        juce::File file() const { return juce::File ((folder / "config" / "Okari" / "preferences.xml").string()); }

        // The ASSERT macros return from this helper only; after a failure here the calling test
        // still runs on.
        void writeFile (const juce::String& text) const
        {
            ASSERT_TRUE (file().getParentDirectory().createDirectory());
            ASSERT_TRUE (file().replaceWithText (text));
        }

        /** Messages of the PreferencesManager lines so far, tag included. */
        std::vector<std::string> logLines()
        {
            // The log is closed before it is read, so later messages do not reach it until
            // initialise is called again.
            ConsoleLogger::getInstance().shutdown();
            std::vector<std::string> result;

            // The first 26 characters of a line stand before the level tag, so the cut text begins
            // with "[INFO]" or the like. A matching line shorter than that would make substr
            // throw.
            for (auto const& line : OkariTest::readLines (folder / "log.txt"))
                if (line.find ("PreferencesManager") != std::string::npos)
                    result.push_back (line.substr (26));

            return result;
        }

        OkariTest::TempFolder folder;
    };

    // One joined string lets a single comparison catch a missing, extra or misplaced category.
    juce::String categoryNames (const juce::ValueTree& root)
    {
        juce::StringArray names;
        for (auto const& child : root)
            names.add (child.getType().toString());
        return names.joinIntoString (",");
    }

    // Gives the keys in stored order. A missing node has no properties and also yields "", so
    // check the category names first when an empty result is expected.
    juce::String propertyNames (const juce::ValueTree& node)
    {
        juce::StringArray names;
        for (int i = 0; i < node.getNumProperties(); ++i)
            names.add (node.getPropertyName (i).toString());
        return names.joinIntoString (",");
    }

TEST_F (PreferencesTest, FileLivesInTheOkariApplicationDataFolder)
{
    EXPECT_EQ (PreferencesManager::getPreferencesFile(), file());

    ::unsetenv ("XDG_CONFIG_HOME");
    // The same call now gives another path, so the location is worked out from the environment at
    // each call. The variable stays unset until the next SetUp.
    EXPECT_EQ (PreferencesManager::getPreferencesFile(),
               juce::File ((folder / ".config" / "Okari" / "preferences.xml").string()));
}

TEST_F (PreferencesTest, MissingFileGivesDefaultsAndSaveWritesEveryKeyInOrder)
{
    // Changes a value first, so the empty name found below proves that load() restored the
    // defaults and did not just leave the tree alone. The child is a handle on the shared node, so
    // this edits the manager's own tree.
    prefs().getPreferences().getChildWithName ("Audio").setProperty ("deviceName", "changed", nullptr);
    prefs().load();

    auto const& tree = prefs().getPreferences();
    EXPECT_TRUE (tree.hasType ("UserPreferences"));
    EXPECT_EQ (tree.getChildWithName ("Audio")["deviceName"].toString(), "");
    EXPECT_EQ (logLines(), (std::vector<std::string>{ "[INFO]    PreferencesManager: No preferences found, using defaults" }));

    prefs().save();
    ASSERT_TRUE (file().existsAsFile());

    // Parsed with the framework directly and not through load(), so the check does not depend on
    // the manager's own reader.
    auto const xml = juce::XmlDocument::parse (file());
    ASSERT_NE (xml, nullptr);
    auto const saved = juce::ValueTree::fromXml (*xml);

    EXPECT_EQ (saved["version"].toString(), "1");
    EXPECT_EQ (categoryNames (saved), "Audio,Metering,Mixing,Session,UI,ColourPalette,KeyMappings,Window,RecentFiles");

    struct Category
    {
        const char* name;
        const char* keys;
    };
    // Keys are compared in order as well as by name, so adding, removing or moving a default means
    // changing this table too.
    for (auto const& c : { Category{ "Audio", "deviceName,sampleRateId,bufferSizeId,ipcInputChannels,ipcOutputChannels" },
                           Category{ "Metering", "meterTypeId,peakHold,peakDecay,rmsWindow,meterRangeMin,meterRangeMax,updateRateId" },
                           Category{ "Mixing", "panLawId,defaultGain,defaultPan" },
                           Category{ "Session", "autoSaveEnabled,autoSaveInterval,keepAutoSaves,defaultSessionDir,recentFilesCount,lastSessionDirectory" },
                           Category{ "UI", "themeId,channelStripWidth,meterHeight,fontSizeId,showTooltips" },
                           Category{ "ColourPalette", "" },
                           Category{ "KeyMappings", "" },
                           Category{ "Window", "x,y,width,height,fullscreen" },
                           Category{ "RecentFiles", "" } })
    {
        EXPECT_EQ (propertyNames (saved.getChildWithName (c.name)), c.keys) << c.name;
    }

    // The framework's own text forms: reals keep their decimal point,
    // truth values are 1 and 0.
    auto const text = file().loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (text.contains ("peakHold=\"1500.0\"")) << text;
    EXPECT_TRUE (text.contains ("meterRangeMin=\"-60.0\""));
    EXPECT_TRUE (text.contains ("autoSaveEnabled=\"1\""));
    EXPECT_TRUE (text.contains ("fullscreen=\"0\""));
    EXPECT_TRUE (text.contains ("sampleRateId=\"1\""));
}

TEST_F (PreferencesTest, LoadedFileReplacesTheWholeTreeAsText)
{
    // Holds just two categories, an attribute that is not among the defaults and no Session, to
    // show what load() does with gaps and extras.
    writeFile (R"(<?xml version="1.0" encoding="UTF-8"?>
<UserPreferences version="1"><Audio deviceName="Interface" bufferSizeId="2" extra="kept"/><Mixing panLawId="2" defaultGain="-6"/></UserPreferences>)");

    prefs().load();

    auto const& tree = prefs().getPreferences();
    // Nothing is merged in from the defaults: a category absent from the file is absent from the
    // tree.
    EXPECT_EQ (categoryNames (tree), "Audio,Mixing");
    EXPECT_FALSE (tree.getChildWithName ("Session").isValid());
    // XML attributes carry no type, so a loaded number is text and readers have to convert it: "2"
    // becomes 2 and "-6" becomes -6.0. The same key can be a number in the default tree.
    EXPECT_TRUE (tree.getChildWithName ("Audio")["bufferSizeId"].isString());
    EXPECT_EQ ((int)tree.getChildWithName ("Audio")["bufferSizeId"], 2);
    EXPECT_EQ (tree.getChildWithName ("Audio")["extra"].toString(), "kept");
    EXPECT_DOUBLE_EQ ((double)tree.getChildWithName ("Mixing")["defaultGain"], -6.0);

    // A reader's own fallback decides for the missing category.
    EXPECT_EQ ((int)tree.getChildWithName ("Session").getProperty ("autoSaveInterval", 300), 300);

    EXPECT_EQ (logLines(), (std::vector<std::string>{ "[INFO]    PreferencesManager: Loaded from " + file().getFullPathName().toStdString() }));
}

// A file the store cannot read is kept beside it before anything could write
// the defaults over it: damaged, hostile (deep enough to overflow a recursive
// parser, too large), or not UTF-8.
TEST_F (PreferencesTest, UnreadableFileGivesDefaultsAndIsKeptAside)
{
    // The name is the same for all cases, so each pass has to replace the copy kept by the pass
    // before; the byte comparison below would otherwise fail.
    auto const kept = file().getSiblingFile ("preferences.xml.unreadable");

    // In order: a wrong root element, plain text, an empty file, a cut-off tag, zero bytes, a lone
    // 0xE9 byte that is not valid UTF-8, and a file over the size limit. In the last, the value
    // alone fills maxFileBytes and the markup adds 29 bytes more. The zero bytes are built with a
    // count because a literal would end at the first one.
    std::vector<std::string> const contents = {
        "<Settings><Audio deviceName=\"x\"/></Settings>",
        "this is not xml at all",
        "",
        "<UserPreferences><Audio deviceName=\"x\"/><Metering",
        "<UserPreferences>" + std::string (16, '\0') + "</UserPreferences>",
        "<UserPreferences><Audio deviceName=\"caf\xe9\"/></UserPreferences>",
        "<UserPreferences padding=\"" + std::string ((size_t)PreferencesManager::maxFileBytes, 'x') + "\"/>",
    };

    // Opens 200000 nested elements and closes none, about 600 kB of text; a parser that calls
    // itself per level would use up its stack.
    auto deep = std::string ("<UserPreferences>");

    for (int i = 0; i < 200000; ++i)
        deep += "<a>";

    auto cases = contents;
    cases.push_back (deep);

    for (auto const& content : cases)
    {
        ASSERT_TRUE (file().getParentDirectory().createDirectory());
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before load() opens the file. Binary mode writes the bytes unchanged, zeros included.
        std::ofstream (file().getFullPathName().toStdString(), std::ios::binary | std::ios::trunc) << content;
        // Empties the tree, so the nine categories found below can only have been put there by
        // this load().
        prefs().getPreferences().removeAllChildren (nullptr);
        // The previous pass closed the log in logLines(). It has to start empty too, since the
        // expected lines are those of one case alone.
        ConsoleLogger::getInstance().initialise ((folder / "log.txt").string());

        prefs().load();

        // Keeps the megabyte-sized cases out of the failure messages.
        auto const label = content.substr (0, 40);
        EXPECT_EQ (prefs().getPreferences().getNumChildren(), 9) << label;
        // The last line is the one a missing file gives: once the bad file has been moved aside,
        // loading ends the same way.
        EXPECT_EQ (logLines(), (std::vector<std::string>{ "[WARNING] PreferencesManager: Failed to parse preferences.xml, using defaults",
                                                          "[WARNING] PreferencesManager: Kept the unreadable file as " + kept.getFullPathName().toStdString(),
                                                          "[INFO]    PreferencesManager: No preferences found, using defaults" }))
            << label;
        EXPECT_EQ (prefs().takeSetAsideFile(), kept) << label;
        // The path is handed out once; asking again gives an empty File, so a caller can tell the
        // user a single time.
        EXPECT_EQ (prefs().takeSetAsideFile(), juce::File());

        // The next save writes the defaults; the user's file stays as it was.
        ASSERT_TRUE (prefs().save());
        juce::MemoryBlock keptBytes;
        ASSERT_TRUE (kept.loadFileAsData (keptBytes));
        // Compared by pointer and size, since a zero byte would cut a plain C string short.
        EXPECT_EQ (std::string (static_cast<const char*> (keptBytes.getData()), keptBytes.getSize()), std::string (content.data(), content.size())) << label;
        EXPECT_TRUE (file().loadFileAsString().contains ("<Audio")) << label;
    }
}

TEST_F (PreferencesTest, SaveReplacesThroughATemporaryFileAndKeepsTheOldOneOnFailure)
{
    writeFile ("<UserPreferences old=\"1\"/>");
    prefs().save();

    // The old content had no Audio element, so finding one means the new tree is in place.
    EXPECT_TRUE (file().loadFileAsString().contains ("<Audio"));
    // Only the target is left in the folder: the temporary file was renamed over it.
    EXPECT_EQ (file().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // A cut inside the last piece of the file: the framework's stream
    // reported that as written.
    writeFile ("<UserPreferences old=\"1\"/>");
    // Measured in bytes, so the limit below falls one byte short of the text: nearly all of it can
    // be written and only the end is refused. save() has to notice that and return false.
    auto const full = prefs().getPreferences().createXml()->toString().getNumBytesAsUTF8();
    {
        OkariTest::FileSizeLimit limit ((rlim_t)full - 1);
        ASSERT_TRUE (limit.ok);
        EXPECT_FALSE (prefs().save());
    }

    EXPECT_EQ (file().loadFileAsString(), "<UserPreferences old=\"1\"/>");
    // A failed save may not leave its temporary file behind either.
    EXPECT_EQ (file().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // A file-size limit makes the write fail part-way, like a full disk,
    // for root as well; the log file stays far below it.
    writeFile ("<UserPreferences old=\"1\"/>");
    // 256 KiB of padding against the 128 KiB limit set below, so this write breaks off long before
    // the end.
    prefs().getPreferences().setProperty ("padding", juce::String::repeatedString ("x", 256 * 1024), nullptr);
    {
        rlimit const saved = []
        { rlimit r {}; ::getrlimit (RLIMIT_FSIZE, &r); return r; }();
        // Writing past the limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored the write returns an error instead, which is what save() must handle.
        auto const previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        // Only the soft limit is lowered; the hard one stays, so the old value can be restored
        // without special rights.
        limited.rlim_cur = 128 * 1024;
        ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &limited), 0);

        prefs().save();

        ::setrlimit (RLIMIT_FSIZE, &saved);
        // Restored after the limit, not before: otherwise a write in between could still end the
        // process.
        std::signal (SIGXFSZ, previousHandler);
    }

    EXPECT_EQ (file().loadFileAsString(), "<UserPreferences old=\"1\"/>");
    EXPECT_EQ (file().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    // One line for each of the two failed saves; the successful save at the start adds none.
    EXPECT_EQ (logLines(), (std::vector<std::string>{ "[ERROR]   PreferencesManager: Failed to save to " + file().getFullPathName().toStdString(),
                                                      "[ERROR]   PreferencesManager: Failed to save to " + file().getFullPathName().toStdString() }));
}

TEST_F (PreferencesTest, PaletteReadRules)
{
    auto& tree = prefs().getPreferences();
    // A ValueTree is a handle on a shared node, so children appended through this copy show up in
    // the manager's tree.
    auto stored = tree.getChildWithName ("ColourPalette");

    EXPECT_EQ (prefs().getColourPalette().size(), 17u); // no children: the defaults

    // The node type is a parameter so that a child of the wrong type can be added as well.
    auto addColour = [&stored] (const juce::Identifier& type, const char* name, const char* hex)
    {
        juce::ValueTree colour (type);
        colour.setProperty ("name", name, nullptr);
        colour.setProperty ("hex", hex, nullptr);
        stored.appendChild (colour, nullptr);
    };

    addColour ("Colour", "Sky", "");
    EXPECT_TRUE (prefs().getColourPalette().empty()); // children but none usable: empty, not defaults

    // Of these four, Mint and Long survive. The leading # and capital digits are accepted, MINT
    // repeats a name already taken apart from its case, and Other is the wrong type. "99ff102030"
    // has ten digits and the last eight count, giving ff102030.
    addColour ("Colour", "Mint", "#FF2ECC71");
    addColour ("Colour", "MINT", "ff000000");
    addColour ("Other", "Stray", "ff000000");
    addColour ("Colour", "Long", "99ff102030");

    auto const palette = prefs().getColourPalette();
    ASSERT_EQ (palette.size(), 2u);
    EXPECT_EQ (palette[0].name, "Mint");
    EXPECT_EQ (palette[0].colour.getARGB(), 0xff2ecc71u);
    EXPECT_EQ (palette[1].colour.getARGB(), 0xff102030u);

    // With the category gone the defaults return, just as for a category without children.
    tree.removeChild (stored, nullptr);
    EXPECT_EQ (prefs().getColourPalette().size(), 17u);
}

TEST_F (PreferencesTest, PaletteSurvivesSaveAndLoadIncludingTransparentColours)
{
    // The first colour has alpha 0, the case where leading zeros are lost in the hex text.
    std::vector<Okari::PaletteColour> const palette{ { "Clear", juce::Colour (0x00123456u) },
                                                     { "Red", juce::Colour (0xffe74c3cu) } };

    // Without the category, setColourPalette has to create it. The second call must replace the
    // first one's entries, so two children are expected at the end and not four.
    prefs().getPreferences().removeChild (prefs().getPreferences().getChildWithName ("ColourPalette"), nullptr);
    prefs().setColourPalette (palette);
    prefs().setColourPalette (palette);
    prefs().save();

    auto const text = file().loadFileAsString();
    // 0x00123456 is written without its leading zeros; reading "123456" must give alpha 0 again
    // and not an opaque colour.
    EXPECT_TRUE (text.contains ("name=\"Clear\" hex=\"123456\"")) << text;

    // Puts the defaults back in memory, so the palette read next can only come from the file.
    prefs().createDefaults();
    prefs().load();

    auto const readBack = prefs().getColourPalette();
    ASSERT_EQ (readBack.size(), 2u);
    EXPECT_EQ (readBack[0].name, "Clear");
    EXPECT_EQ (readBack[0].colour.getARGB(), 0x00123456u);
    EXPECT_EQ (readBack[1].colour.getARGB(), 0xffe74c3cu);
    EXPECT_EQ (prefs().getPreferences().getChildWithName ("ColourPalette").getNumChildren(), 2);
}

TEST_F (PreferencesTest, KeyMappingsRoundTripThroughTheFile)
{
    static constexpr juce::CommandID commandId = 0x2001;

    // Offers one command whose default key is command+T, which gives the test something to remap.
    struct Target : juce::ApplicationCommandTarget
    {
        juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
        void getAllCommands (juce::Array<juce::CommandID>& commands) override { commands.add (commandId); }
        void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
        {
            info.setInfo ("Test", "A test command", "Test", 0);
            info.addDefaultKeypress ('t', juce::ModifierKeys::commandModifier);
            juce::ignoreUnused (id);
        }
        bool perform (const InvocationInfo&) override { return true; }
    } target;

    auto const remapped = juce::KeyPress ('y', juce::ModifierKeys::commandModifier, 0);

    {
        juce::ApplicationCommandManager manager;
        manager.registerAllCommandsForTarget (&target);

        // Nothing stored: the defaults stay.
        prefs().applyKeyMappings (&manager);
        EXPECT_TRUE (manager.getKeyMappings()->containsMapping (commandId, juce::KeyPress ('t', juce::ModifierKeys::commandModifier, 0)));

        // addKeyPress alone would leave T in place beside Y, so the default is cleared first.
        manager.getKeyMappings()->clearAllKeyPresses (commandId);
        manager.getKeyMappings()->addKeyPress (commandId, remapped);
        prefs().storeKeyMappings (&manager);
        // Storing twice must still leave a single KEYMAPPINGS child.
        prefs().storeKeyMappings (&manager);
    }

    auto const stored = prefs().getPreferences().getChildWithName ("KeyMappings");
    ASSERT_EQ (stored.getNumChildren(), 1);
    EXPECT_TRUE (stored.getChild (0).hasType ("KEYMAPPINGS"));

    prefs().save();
    prefs().createDefaults();
    prefs().load();

    // A new manager starts from the default T, so only the reloaded preferences can bring in Y.
    // They must also take T away, which the last check covers.
    juce::ApplicationCommandManager manager;
    manager.registerAllCommandsForTarget (&target);
    prefs().applyKeyMappings (&manager);

    EXPECT_TRUE (manager.getKeyMappings()->containsMapping (commandId, remapped));
    EXPECT_FALSE (manager.getKeyMappings()->containsMapping (commandId, juce::KeyPress ('t', juce::ModifierKeys::commandModifier, 0)));
}

} // namespace

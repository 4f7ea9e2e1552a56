/*
 * Tests saving and loading of the three preset kinds: colour palettes, keyboard shortcuts and
 * whole preferences. Saves are checked byte by byte, and loads by the state they leave in the tabs
 * and by the message boxes they raise. Some tests call the read and write methods directly with a
 * path; others go through the save, export and import actions, where the scripted chooser and
 * message boxes answer and the message loop must be pumped. Limits, damaged input and failed
 * writes are covered too, with the rule that a failure leaves the earlier state or file in place.
 */
#include "PreferencesTestSupport.h"

#include "ui/preferences/AudioTab.h"
#include "ui/preferences/ColoursTab.h"
#include "ui/preferences/MeteringTab.h"
#include "ui/preferences/MixingTab.h"
#include "ui/preferences/PresetFiles.h"
#include "ui/preferences/SessionTab.h"
#include "ui/preferences/ShortcutsTab.h"
#include "ui/preferences/UITab.h"

#include "support/FileSizeLimit.h"

#include <fstream>

namespace PresetFileTests
{
    using namespace PreferencesTest;

    /** Two commands with one default key each, as the application registers its own. */
    class TwoCommands : public juce::ApplicationCommandTarget
    {
    public:
        // Ends the chain of targets here, so no further target is asked.
        juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }

        // Ids appear in hexadecimal in the saved files, so 0x1107 is written as commandId="1107".
        void getAllCommands (juce::Array<juce::CommandID>& ids) override { ids.addArray ({ 0x1107, 0x1108 }); }

        void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
        {
            if (id == 0x1107)
            {
                // The description is copied into the shortcuts file, so its length decides where
                // the line wraps; changing either text changes the expected bytes.
                info.setInfo ("Preferences...", "Opens the preferences", "Edit", 0);
                info.addDefaultKeypress (',', juce::ModifierKeys::commandModifier);
            }
            else
            {
                info.setInfo ("Other", "Another command with a description long enough to wrap", "Edit", 0);
                info.addDefaultKeypress ('k', juce::ModifierKeys::commandModifier);
            }
        }

        bool perform (const InvocationInfo&) override { return true; }
    };

    // Adds registered commands to the dialog fixture, so that key mappings have defaults to differ
    // from.
    struct PresetFilesTest : DialogFixture
    {
        PresetFilesTest()
        {
            // Registration comes first because the reset hands default keys to the commands
            // already registered.
            commands.registerAllCommandsForTarget (&target);
            commands.getKeyMappings()->resetToDefaultMappings();
        }

        juce::File file (const juce::String& name) { return home.getFolder().getChildFile (name); }

        juce::String bytes (const juce::File& f)
        {
            // Loads raw bytes, so line endings are compared exactly as written. A file that does
            // not exist gives an empty string.
            juce::MemoryBlock data;
            f.loadFileAsData (data);
            return data.toString();
        }

        /** Changes the mappings away from the defaults: one key added, one default removed. */
        void editMappings()
        {
            auto& set = *commands.getKeyMappings();
            set.addKeyPress (0x1107, juce::KeyPress ('p', juce::ModifierKeys::shiftModifier, 0));
            // Index 0 is the command's first and sole key, so 0x1108 ends up without one. Together
            // with the added key this produces one MAPPING and one UNMAPPING entry.
            set.removeKeyPress (0x1108, 0);
        }

        TwoCommands target;
    };

    // The second colour has alpha 00 and is written without leading zeros, so 0x006495ed becomes
    // "6495ed". The same text is expected inside the full preferences file.
    const char* const twoColours = R"([{"name": "Red", "colour": "ffe74c3c"}, {"name": "Clear", "colour": "6495ed"}])";

    TEST_F (PresetFilesTest, PaletteFileIsOneJsonLineWithoutNewline)
    {
        makeDialog();
        dialog->getColoursTab().setPalette ({ { "Red", juce::Colour (0xffe74c3c) }, { "Clear", juce::Colour (0x006495ed) } });

        // Both a foreign extension and none end up as ".okr-pal".
        for (auto const& name : { "mine.txt", "mine" })
        {
            // Removes the result of the previous round, which would otherwise let the second name
            // pass without writing anything.
            file ("mine.okr-pal").deleteFile();
            dialog->getColoursTab().writePalettePreset (file (name));
            EXPECT_EQ (bytes (file ("mine.okr-pal")), twoColours) << name;
            // The name as given must not appear beside the corrected one.
            EXPECT_FALSE (file (name).existsAsFile()) << name;
        }
    }

    TEST_F (PresetFilesTest, SaveChooserAsksBeforeForcingTheExtensionOntoAnotherFile)
    {
        makeDialog();
        auto& tab = dialog->getColoursTab();
        // The user will pick mine.txt, so the chooser's own overwrite warning cannot cover this
        // file; the extension is changed after the choice.
        ASSERT_TRUE (file ("mine.okr-pal").replaceWithText ("old"));

        tab.savePalettePreset();
        ASSERT_EQ (chooser.launched.size(), 1u);
        auto const& request = chooser.launched[0].request;
        EXPECT_EQ (request.title, "Save Colour Palette Preset");
        EXPECT_EQ (request.patterns, "*.okr-pal");
        EXPECT_TRUE (request.flags & juce::FileBrowserComponent::saveMode);
        EXPECT_TRUE (request.flags & juce::FileBrowserComponent::warnAboutOverwriting);
        EXPECT_EQ (request.initialFileOrFolder, home.getFolder().getChildFile ("Documents/Okari/Presets"));
        // The folder must exist by the time the chooser opens, even in a fresh temporary home.
        EXPECT_TRUE (request.initialFileOrFolder.isDirectory());

        chooser.choose ({ file ("mine.txt") });
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return boxes.shown.size() == 1; }));
        EXPECT_EQ (boxes.shown[0].title, "Replace File?");
        EXPECT_EQ (boxes.shown[0].message, "mine.okr-pal already exists. Replace it?");
        EXPECT_EQ (boxes.shown[0].buttons, juce::StringArray ({ "OK", "Cancel" }));
        // Declining must leave the existing file alone. The messages are drained first, so a write
        // still in the queue would be caught by the next check.
        boxes.answerWithButton ("Cancel");
        drainMessages();
        EXPECT_EQ (bytes (file ("mine.okr-pal")), "old");

        tab.savePalettePreset();
        chooser.choose ({ file ("mine.txt") });
        // Shown boxes add up across the test, so the second question is recognised by a count of
        // 2.
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return boxes.shown.size() == 2; }));
        boxes.answerWithButton ("OK");
        // The write follows the answer through the message loop, so the test waits for the content
        // to change. The palette was not touched, so the new text starts with the default "Red".
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return bytes (file ("mine.okr-pal")) != "old"; }));
        EXPECT_TRUE (bytes (file ("mine.okr-pal")).startsWith ("[{\"name\": \"Red\""));

        // A cancelled chooser does nothing.
        tab.savePalettePreset();
        chooser.cancel();
        drainMessages();
        EXPECT_EQ (boxes.shown.size(), 2u);
    }

    TEST_F (PresetFilesTest, KeyMappingFileHoldsOnlyTheDifferences)
    {
        makeDialog();
        auto& tab = dialog->getShortcutsTab();

        auto const declaration = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n");
        // The mappings are passed in as text rather than read by the writer, which is what lets a
        // save keep the state from an earlier moment. The extension is added to the bare name.
        tab.writeShortcutsPreset (file ("defaults"), tab.getShortcutsVar().toString());
        // With no differences from the defaults the root element is empty, but basedOnDefaults
        // stays, so loading the file means "the defaults".
        EXPECT_EQ (bytes (file ("defaults.okr-kbs")), declaration + "<KEYMAPPINGS basedOnDefaults=\"1\"/>\r\n");

        editMappings();
        tab.saveShortcutsPreset();
        ASSERT_EQ (chooser.launched.size(), 1u);
        EXPECT_EQ (chooser.launched[0].request.title, "Save Keyboard Shortcuts Preset");
        // The file gets the mappings of the moment the button was pressed.
        commands.getKeyMappings()->resetToDefaultMappings();
        chooser.choose ({ file ("edited.okr-kbs") });
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return file ("edited.okr-kbs").existsAsFile(); }));

        // The wrap limit counts the attributes without indentation or tag. For 1107 they take 17 +
        // 36 = 53 characters before key, so the line stays whole; for 1108 they take 17 + 69 = 86,
        // so key moves to a new line. The key reads "ctrl + K" because commandModifier is Ctrl
        // outside macOS.
        auto const text = bytes (file ("edited.okr-kbs"));
        EXPECT_TRUE (text.startsWith (declaration + "<KEYMAPPINGS basedOnDefaults=\"1\">\r\n"));
        EXPECT_LT (text.indexOf ("<MAPPING commandId=\"1107\""), text.indexOf ("<UNMAPPING commandId=\"1108\""));
        // indexOf gives -1 for text it cannot find, which would satisfy the order check above, so
        // presence is checked as well.
        EXPECT_GE (text.indexOf ("<MAPPING commandId=\"1107\""), 0);
        // Once the CR LF pairs are removed, a remaining line feed would be a bare one.
        EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
        EXPECT_TRUE (text.endsWith ("</KEYMAPPINGS>\r\n"));

        // Attribute lines wrap once they pass 60 columns.
        EXPECT_EQ (text, declaration + "<KEYMAPPINGS basedOnDefaults=\"1\">\r\n"
                                       "  <MAPPING commandId=\"1107\" description=\"Opens the preferences\" key=\"shift + P\"/>\r\n"
                                       "  <UNMAPPING commandId=\"1108\" description=\"Another command with a description long enough to wrap\"\r\n"
                                       "             key=\"ctrl + K\"/>\r\n"
                                       "</KEYMAPPINGS>\r\n");

        // The mappings were reset before the file was written, so both results below must come
        // from the file: the extra key returns and the default key of 0x1108 goes away again.
        tab.readShortcutsPreset (file ("edited.okr-kbs"));
        EXPECT_TRUE (commands.getKeyMappings()->containsMapping (0x1107, juce::KeyPress ('p', juce::ModifierKeys::shiftModifier, 0)));
        EXPECT_FALSE (commands.getKeyMappings()->containsMapping (0x1108, juce::KeyPress ('k', juce::ModifierKeys::commandModifier, 0)));

        // Loading the defaults-only file resets the mappings.
        tab.readShortcutsPreset (file ("defaults.okr-kbs"));
        EXPECT_TRUE (commands.getKeyMappings()->containsMapping (0x1108, juce::KeyPress ('k', juce::ModifierKeys::commandModifier, 0)));
    }

    TEST_F (PresetFilesTest, PreferencesFileIsOneLineWithEveryTabInOrder)
    {
        makeDialog();
        // Sets the two known colours so that the expected text can reuse twoColours instead of the
        // full default palette.
        dialog->getColoursTab().setPalette ({ { "Red", juce::Colour (0xffe74c3c) }, { "Clear", juce::Colour (0x006495ed) } });
        dialog->writePreferencesFile (file ("all.json"));

        // Member order is part of the format checked here. The shortcuts are XML inside a JSON
        // string, so their line breaks appear as the escapes \r\n and the file itself remains one
        // line. In these raw strings the backslashes are literal characters of the file.
        auto const expected = juce::String (R"({"audio": {"deviceName": "Interface A", "sampleRateId": 1, "bufferSizeId": 4}, )")
                              + R"("metering": {"meterTypeId": 3, "peakHold": 1500.0, "peakDecay": 20.0, "rmsWindow": 300.0, "meterRangeMin": -60.0, "meterRangeMax": 10.0, "updateRateId": 2}, )"
                              + R"("mixing": {"panLawId": 1, "defaultGain": 0.0, "defaultPan": 0.0}, )"
                              + R"("session": {"autoSaveEnabled": true, "autoSaveInterval": 60, "keepAutoSaves": 5, "defaultSessionDir": "", "recentFilesCount": 10}, )"
                              + R"("ui": {"themeId": 2, "channelStripWidth": 80.0, "meterHeight": 200.0, "fontSizeId": 2, "showTooltips": true}, )"
                              + R"("colourPalette": )" + twoColours + R"(, )"
                              + R"("shortcuts": "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<KEYMAPPINGS basedOnDefaults=\"1\"/>\r\n"})";
        // The name given was all.json; the extension is replaced as for the other presets.
        EXPECT_EQ (bytes (file ("all.okr-prf")), expected);
    }

    TEST_F (PresetFilesTest, ExportThenImportRestoresEverything)
    {
        makeDialog();
        auto& d = *dialog;
        d.getAudioTab().fromJson (object ({ { "deviceName", "Interface B" }, { "sampleRateId", 5 }, { "bufferSizeId", 2 } }));
        // Just some members are given; the others keep their values and are still exported.
        d.getMeteringTab().fromJson (object ({ { "meterTypeId", 2 }, { "peakHold", 3000.0 } }));
        d.getMixingTab().fromJson (object ({ { "panLawId", 3 }, { "defaultGain", -3.5 } }));
        d.getSessionTab().fromJson (object ({ { "autoSaveEnabled", false }, { "defaultSessionDir", "/srv/sessions" } }));
        d.getUITab().fromJson (object ({ { "themeId", 1 }, { "showTooltips", false } }));
        d.getColoursTab().setPalette ({ { "Mine", juce::Colour (0xff112233) } });
        editMappings();

        // Joins the tabs, palette and mappings into one string, so a single comparison covers all
        // seven parts. It reads the live dialog at each call.
        auto const state = [&]
        {
            return juce::JSON::toString (d.getAudioTab().toJson(), true) + juce::JSON::toString (d.getMeteringTab().toJson(), true)
                   + juce::JSON::toString (d.getMixingTab().toJson(), true) + juce::JSON::toString (d.getSessionTab().toJson(), true)
                   + juce::JSON::toString (d.getUITab().toJson(), true) + juce::JSON::toString (d.getColoursTab().getPaletteVar(), true)
                   + d.getShortcutsTab().getShortcutsVar().toString();
        };

        auto const exported = state();
        d.exportPreferences();
        ASSERT_EQ (chooser.launched.size(), 1u);
        EXPECT_EQ (chooser.launched[0].request.title, "Export Preferences");
        chooser.choose ({ file ("all.okr-prf") });
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return file ("all.okr-prf").existsAsFile(); }));

        // Back to the stored values and default mappings, then import.
        d.loadFromPreferences();
        commands.getKeyMappings()->resetToDefaultMappings();
        // Makes sure there is something to restore; if the state were still the exported one, the
        // wait after the import would succeed at once.
        ASSERT_NE (state(), exported);

        d.importPreferences();
        ASSERT_EQ (chooser.launched.size(), 2u);
        EXPECT_EQ (chooser.launched[1].request.title, "Import Preferences");
        EXPECT_TRUE (chooser.launched[1].request.flags & juce::FileBrowserComponent::openMode);
        chooser.choose ({ file ("all.okr-prf") });
        // The import runs through the message loop, so the test pumps until all parts match again.
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return state() == exported; }));
        EXPECT_TRUE (boxes.shown.empty());
    }

    TEST_F (PresetFilesTest, ImportedMembersActAsThePartsSay)
    {
        makeDialog();
        auto& d = *dialog;
        // One custom colour makes the fallback to the default palette visible, just as the edited
        // mappings below would reveal an unwanted reset.
        d.getColoursTab().setPalette ({ { "Mine", juce::Colour (0xff112233) } });
        editMappings();
        auto const audioBefore = juce::JSON::toString (d.getAudioTab().toJson(), true);
        auto const mappingsBefore = d.getShortcutsTab().getShortcutsVar().toString();

        // No palette gives the defaults; an array "audio" and a non-XML "shortcuts" change nothing.
        file ("a.okr-prf").replaceWithText (R"({"audio": [1, 2], "mixing": {"panLawId": 2}, "shortcuts": "not xml"})");
        d.readPreferencesFile (file ("a.okr-prf"));
        // The file has no "colourPalette" member, so the single custom colour gives way to the 17
        // defaults.
        EXPECT_EQ (d.getColoursTab().getPalette().size(), 17u);
        EXPECT_EQ (juce::JSON::toString (d.getAudioTab().toJson(), true), audioBefore);
        // A part of the wrong kind does not stop the others: panLawId is still taken over from the
        // same file.
        EXPECT_EQ (d.getMixingTab().panLawBox.getSelectedId(), 2);
        EXPECT_EQ (d.getShortcutsTab().getShortcutsVar().toString(), mappingsBefore);
        EXPECT_TRUE (boxes.shown.empty());

        // A missing file or a folder is ignored without a message.
        d.readPreferencesFile (file ("missing.okr-prf"));
        d.readPreferencesFile (home.getFolder());
        d.getColoursTab().readPalettePreset (file ("missing.okr-pal"));
        d.getShortcutsTab().readShortcutsPreset (home.getFolder());
        EXPECT_TRUE (boxes.shown.empty());
    }

    TEST_F (PresetFilesTest, PaletteFilesKeepFirstNamesAndAtMost256Entries)
    {
        makeDialog();
        auto& tab = dialog->getColoursTab();

        // Of five entries two remain: "a" repeats "A" when case is ignored, 5 is not an object,
        // and the last has an empty name.
        file ("dup.okr-pal").replaceWithText (R"([{"name": "A", "colour": "ff010203"}, {"name": "a", "colour": "ff040506"}, {"name": "Six", "colour": "6495ed"}, 5, {"name": ""}])");
        tab.readPalettePreset (file ("dup.okr-pal"));
        ASSERT_EQ (tab.getPalette().size(), 2u);
        EXPECT_EQ (tab.getPalette()[0].colour.getARGB(), 0xff010203u);
        EXPECT_EQ (tab.getPalette()[1].colour.getARGB(), 0x006495edu); // six digits: alpha 00

        file ("empty.okr-pal").replaceWithText ("[]");
        tab.readPalettePreset (file ("empty.okr-pal"));
        // An empty list is a valid palette and is taken as it is, unlike an absent palette in a
        // preferences file, which brings back the defaults.
        EXPECT_TRUE (tab.getPalette().empty());
        EXPECT_TRUE (boxes.shown.empty());

        // Left without its closing bracket, so it can be completed both as a palette file and as a
        // member of a preferences file.
        juce::String big = "[";

        for (int i = 0; i < 300; ++i)
            big << (i > 0 ? ", " : "") << "{\"name\": \"C" << i << "\", \"colour\": \"ff000000\"}";

        file ("big.okr-pal").replaceWithText (big + "]");
        tab.readPalettePreset (file ("big.okr-pal"));
        EXPECT_EQ (tab.getPalette().size(), 256u);
        // Entries count from C0, so keeping the first 256 makes C255 the last; the 44 after it are
        // dropped.
        EXPECT_EQ (tab.getPalette().back().name, "C255");

        file ("big.okr-prf").replaceWithText ("{\"colourPalette\": " + big + "]}");
        // The limit must hold on this route as well, where the palette comes from inside a larger
        // document.
        dialog->readPreferencesFile (file ("big.okr-prf"));
        EXPECT_EQ (tab.getPalette().size(), 256u);

        // The store answers with at most 256 as well.
        std::vector<Okari::PaletteColour> many;

        // Filled past the limit directly, so this checks the store without a file or a tab in
        // between.
        for (int i = 0; i < 300; ++i)
            many.push_back ({ "S" + juce::String (i), juce::Colours::red });

        PreferencesManager::getInstance().setColourPalette (many);
        EXPECT_EQ (PreferencesManager::getInstance().getColourPalette().size(), 256u);
    }

    TEST_F (PresetFilesTest, UnreadableFilesGiveEachLoadsMessage)
    {
        makeDialog();

        // Well-formed but over the limit: 2 MiB of palette entries.
        std::string hugeText = "[";

        while (hugeText.size() < 2 * 1024 * 1024)
            hugeText += "{\"name\": \"x\", \"colour\": \"ff000000\"}, ";

        // Each entry above ends in a comma, so a closing empty object keeps the list well-formed
        // and size is the sole reason to refuse it.
        hugeText += "{}]";
        auto const huge = juce::String (hugeText);

        // Pairs a loader with the box it must raise. Two loaders share the title "Load Preset", so
        // the message is what tells them apart.
        struct Case
        {
            std::function<void (const juce::File&)> load;
            const char* title;
            const char* message;
        };

        std::vector<Case> cases = {
            { [&] (auto& f)
              { dialog->getColoursTab().readPalettePreset (f); },
              "Load Preset", "Failed to parse colour palette file. It may be corrupted." },
            { [&] (auto& f)
              { dialog->readPreferencesFile (f); },
              "Import Preferences", "Failed to parse preferences file. It may be corrupted." },
            { [&] (auto& f)
              { dialog->getShortcutsTab().readShortcutsPreset (f); },
              "Load Preset", "Failed to parse preset file. It may be corrupted." },
        };

        // Noted before the loads, to show afterwards that none of the failures changed the number
        // of colours.
        auto const palette = dialog->getColoursTab().getPalette().size();

        // Under the size limit but nested deep enough to overflow the recursive
        // parsers, and text that is not UTF-8.
        std::vector<std::string> const contents = {
            "{ not json <",
            huge.toStdString(),
            std::string (300000, '[') + std::string (300000, ']'),
            "<KEYMAPPINGS>" + juce::String::repeatedString ("<MAPPING>", 100000).toStdString(),
            "[{\"name\": \"caf\xe9\", \"colour\": \"ff000000\"}]",
        };

        // Each loader gets each content, including text meant for another format, and must refuse
        // it with its own message: 5 contents by 3 loaders make 15 loads.
        for (auto const& content : contents)
        {
            // Binary mode and a plain byte stream keep the byte e9 as it is. The stream is a
            // temporary, so it is flushed and closed at the end of this statement, before the file
            // is loaded.
            std::ofstream (file ("bad").getFullPathName().toStdString(), std::ios::binary | std::ios::trunc) << content;

            for (auto& c : cases)
            {
                // Cleared for each load, so the count of 1 below means exactly one box from this
                // load.
                boxes.shown.clear();
                c.load (file ("bad"));
                ASSERT_EQ (boxes.shown.size(), 1u) << c.title;
                EXPECT_EQ (boxes.shown[0].title, c.title);
                EXPECT_EQ (boxes.shown[0].message, c.message);
            }
        }

        EXPECT_EQ (dialog->getColoursTab().getPalette().size(), palette);

        // A palette file holding an object, and a preferences file holding an array, are not theirs.
        boxes.shown.clear();
        file ("obj").replaceWithText ("{}");
        dialog->getColoursTab().readPalettePreset (file ("obj"));
        file ("arr").replaceWithText ("[]");
        dialog->readPreferencesFile (file ("arr"));
        // One box comes from each loader: the palette needs an array at the top and the
        // preferences an object.
        EXPECT_EQ (boxes.shown.size(), 2u);

        // A well-formed document with another root changes no mapping, silently.
        boxes.shown.clear();
        // Moves away from the defaults first, so that a reset caused by the foreign document would
        // be noticed.
        editMappings();
        auto const before = dialog->getShortcutsTab().getShortcutsVar().toString();
        file ("other.okr-kbs").replaceWithText ("<OTHER basedOnDefaults=\"1\"/>");
        dialog->getShortcutsTab().readShortcutsPreset (file ("other.okr-kbs"));
        EXPECT_EQ (dialog->getShortcutsTab().getShortcutsVar().toString(), before);
        EXPECT_TRUE (boxes.shown.empty());
    }

    TEST_F (PresetFilesTest, AFailedWriteKeepsTheOldTargetAndSaysSo)
    {
        makeDialog();
        // A target whose folder does not exist cannot get its temporary file.
        auto const unreachable = file ("no-such-folder").getChildFile ("p.okr-pal");
        // The write fails before there is a target, so the box is the visible result. No folder is
        // made on the way.
        dialog->getColoursTab().writePalettePreset (unreachable);
        ASSERT_EQ (boxes.shown.size(), 1u);
        EXPECT_EQ (boxes.shown[0].title, "Save Preset");
        EXPECT_EQ (boxes.shown[0].message, "Failed to save colour palette file.");

        dialog->writePreferencesFile (file ("no-such-folder").getChildFile ("p"));
        ASSERT_EQ (boxes.shown.size(), 2u);
        EXPECT_EQ (boxes.shown[1].title, "Export Preferences");
        EXPECT_EQ (boxes.shown[1].message, "Failed to save preferences file.");

        // The text goes to a hidden file beside the target; until it replaces
        // the target (as when the program stops in between), the target is untouched.
        ASSERT_TRUE (file ("kept.okr-pal").replaceWithText ("old"));
        {
            // Does by hand the first half of a save. The temporary file is not moved over the
            // target, and its destructor deletes it at the end of the block.
            juce::TemporaryFile pending (file ("kept.okr-pal"), juce::TemporaryFile::useHiddenFile);
            ASSERT_TRUE (pending.getFile().replaceWithText ("half"));
            // Being in the same folder keeps the final replacement within one file system.
            EXPECT_EQ (pending.getFile().getParentDirectory(), home.getFolder());
            EXPECT_TRUE (pending.getFile().getFileName().startsWith ("."));
        }
        EXPECT_EQ (bytes (file ("kept.okr-pal")), "old");
        // A lone line feed becomes CR LF and an existing CR LF is not doubled, so "a\nb\r\nc"
        // gives "a\r\nb\r\nc".
        EXPECT_TRUE (PresetFiles::writeText (file ("kept.okr-pal"), "a\nb\r\nc"));
        EXPECT_EQ (bytes (file ("kept.okr-pal")), "a\r\nb\r\nc");
        // The pattern matches names that begin with a dot, so a temporary file left behind by the
        // write would be counted.
        EXPECT_EQ (home.getFolder().findChildFiles (juce::File::findFiles, false, ".*").size(), 0);

        // A disk that takes all but the last byte: the save fails, says so, and
        // the previous file stays whole.
        auto const target = file ("cut.okr-pal");
        // A first, unrestricted save measures how many bytes the file needs.
        dialog->getColoursTab().writePalettePreset (target);
        auto const full = (rlim_t)target.getSize();
        // Keeps the limit below, full - 1, above zero; the type is unsigned, so a size of 0 would
        // wrap round.
        ASSERT_GT (full, 1u);
        // Short and different from the palette text, so both a replaced and a partly written
        // target would be recognised.
        ASSERT_TRUE (target.replaceWithText ("old"));
        boxes.shown.clear();
        {
            // Holds for the inner block, so the later checks run without it. With one byte less
            // than the measured size, the failure comes at the very end of the write.
            OkariTest::FileSizeLimit limit (full - 1);
            ASSERT_TRUE (limit.ok);
            dialog->getColoursTab().writePalettePreset (target);
        }
        ASSERT_EQ (boxes.shown.size(), 1u);
        EXPECT_EQ (boxes.shown[0].message, "Failed to save colour palette file.");
        EXPECT_EQ (bytes (target), "old");
        // The failed save must also clean up its partly written hidden file.
        EXPECT_EQ (home.getFolder().findChildFiles (juce::File::findFiles, false, ".*").size(), 0);
    }
} // namespace PresetFileTests

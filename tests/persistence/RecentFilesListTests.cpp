/*
 * Checks the recent-files list: which paths it accepts, how it orders and trims them, and when it
 * writes them back. The list keeps its entries in the user settings as one string under
 * "recentFiles", newest first and joined by "|", while its length comes from a separate
 * preferences.json. Tests create real files, add their paths, then compare the list with the
 * stored string, in memory or reread from disk.
 */
#include "persistence/RecentFilesList.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
    /** Settings and the per-user folder inside a temporary folder. */
    class RecentFilesTest : public ::testing::Test
    {
    protected:
        // The members are already built when this body runs, so the list has been given the
        // address of properties before its storage is set. The tests call the list only
        // afterwards.
        RecentFilesTest()
        {
            ::setenv ("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
            ::setenv ("HOME", folder.get().c_str(), 1);

            juce::PropertiesFile::Options options;
            options.applicationName = "Okari_Console";
            options.filenameSuffix = ".settings";
            options.folderName = "Okari";
            properties.setStorageParameters (options);
        }

        // Reads the live settings object, so it cannot tell whether the value has reached the
        // disk; storedOnDisk() does that.
        juce::String stored() { return properties.getUserSettings()->getValue ("recentFiles"); }

        /** Reads the settings file afresh, as the next start would. */
        juce::String storedOnDisk()
        {
            juce::PropertiesFile reread (properties.getStorageParameters());
            return reread.getValue ("recentFiles");
        }

        // The file really has to exist, because the list refuses or drops paths that do not lead
        // to one.
        juce::String makeFile (const juce::String& name)
        {
            auto file = juce::File ((folder / "shows").string()).getChildFile (name);
            file.getParentDirectory().createDirectory();
            file.replaceWithText ("x");
            return file.getFullPathName();
        }

        void writeJson (const juce::String& text)
        {
            auto file = juce::File ((folder / "config" / "Okari").string()).getChildFile ("preferences.json");
            file.getParentDirectory().createDirectory();
            file.replaceWithText (text);
        }

        OkariTest::TempFolder folder;
        Okari::ApplicationSettings properties;
        // Declared after properties, so it is destroyed before the settings it points to.
        RecentFilesList list{ &properties };
    };

    TEST_F (RecentFilesTest, NewestFirstWithoutDuplicatesAndStoredOnDisk)
    {
        auto const a = makeFile ("A.okr"), b = makeFile ("B.okr"), c = makeFile ("C.okr");
        list.add (a);
        list.add (b);
        list.add (c);
        EXPECT_EQ (stored(), c + "|" + b + "|" + a);

        // Adding a known path moves it to the front: c|b|a becomes a|c|b.
        list.add (a);
        EXPECT_EQ (storedOnDisk(), a + "|" + c + "|" + b);
        EXPECT_EQ (list.getRecentFiles(), juce::StringArray (a, c, b));

        list.clear();
        EXPECT_EQ (storedOnDisk(), "");
        EXPECT_TRUE (list.getRecentFiles().isEmpty());
    }

    TEST_F (RecentFilesTest, IgnoresWhatCannotBeAnEntry)
    {
        auto const a = makeFile ("A.okr");
        list.add (a);

        // This file exists, so the "|" in its name is the only reason left to refuse it.
        auto const piped = makeFile ("Left|Right.okr");
        list.add (piped); // could never be split back out of the stored text
        // A folder exists but is not a file, so it is refused as well.
        list.add (juce::File (a).getParentDirectory().getFullPathName());
        list.add (juce::File (a).getSiblingFile ("Missing.okr").getFullPathName());
        list.add ("");
        list.add ("relative.okr");

        EXPECT_EQ (stored(), a);
    }

    TEST_F (RecentFilesTest, LengthComesFromTheJsonFileOrIsTen)
    {
        struct Case
        {
            const char* json; // nullptr: no file
            int count;
        };

        // The case without a file must come first, since nothing deletes the file once a later
        // case has written it. Numbers are cut towards zero, text gives its leading digits, and
        // null or an array counts as 0. The result can be 0 or negative here; add() still keeps
        // one entry.
        const Case cases[] = {
            { nullptr, 10 },
            { "not json", 10 },
            { "[1, 2]", 10 },
            { "{\"session\": 4}", 10 },
            { "{\"session\": {}}", 10 },
            { "{\"session\": {\"recentFilesCount\": 3}}", 3 },
            { "{\"session\": {\"recentFilesCount\": 2.9}}", 2 },
            { "{\"session\": {\"recentFilesCount\": -2.9}}", -2 },
            { "{\"session\": {\"recentFilesCount\": \"7 files\"}}", 7 },
            { "{\"session\": {\"recentFilesCount\": true}}", 1 },
            { "{\"session\": {\"recentFilesCount\": null}}", 0 },
            { "{\"session\": {\"recentFilesCount\": [5]}}", 0 },
        };

        for (auto const& c : cases)
        {
            if (c.json != nullptr)
                writeJson (c.json);

            // The same list object sees each new file, so the length is read afresh and not
            // remembered.
            EXPECT_EQ (list.getMaxCount(), c.count) << (c.json != nullptr ? c.json : "no file");
        }

        // Nested deep enough to overflow the recursive parser (which crashed
        // whenever a file was added), too large, or not UTF-8: the default.
        auto const deep = juce::String::repeatedString ("[", 1000000);
        // Both texts carry a count of 3, so getting 10 shows that the whole file was refused and
        // not just its extra part.
        auto const padded = "{\"session\": {\"recentFilesCount\": 3}, \"pad\": \"" + juce::String::repeatedString ("x", 1024 * 1024) + "\"}";

        for (auto const& text : { "{\"session\": {\"recentFilesCount\": 3}, \"deep\": " + deep + "}", padded })
        {
            writeJson (text);
            EXPECT_EQ (list.getMaxCount(), 10) << text.substring (0, 60);
        }

        auto const json = juce::File ((folder / "config" / "Okari").string()).getChildFile ("preferences.json");
        // A lone 0xE9 byte before the quote is not valid UTF-8. It is written as raw data because
        // a juce::String would encode the character properly.
        std::string const latin1 = "{\"session\": {\"recentFilesCount\": 3, \"name\": \"caf\xe9\"}}";
        ASSERT_TRUE (json.replaceWithData (latin1.data(), latin1.size()));
        EXPECT_EQ (list.getMaxCount(), 10);
    }

    TEST_F (RecentFilesTest, TrimsToTheLengthAndAtLeastOne)
    {
        juce::StringArray added;

        // Eleven files are one more than the default length of 10. Inserting at the front keeps
        // the newest first, so added[10] is S0, the one pushed out.
        for (int i = 0; i < 11; ++i)
        {
            added.insert (0, makeFile ("S" + juce::String (i) + ".okr"));
            list.add (added[0]);
        }

        auto files = list.getRecentFiles();
        EXPECT_EQ (files.size(), 10);
        EXPECT_EQ (files[0], added[0]);
        EXPECT_FALSE (files.contains (added[10])); // the oldest

        // A length of 0 is raised to 1: each add leaves just the path added last, first S5 and
        // then S4.
        writeJson ("{\"session\": {\"recentFilesCount\": 0}}");
        list.add (added[5]);
        EXPECT_EQ (stored(), added[5]);
        list.add (added[6]);
        EXPECT_EQ (stored(), added[6]);
    }

    TEST_F (RecentFilesTest, DeletedFilesAreDroppedAndWrittenBack)
    {
        auto const a = makeFile ("A.okr"), b = makeFile ("B.okr");
        list.add (a);
        list.add (b);
        // Empty and blank pieces between the bars must be skipped when the string is split.
        properties.getUserSettings()->setValue ("recentFiles", "|" + b + "|  |" + a + "|");

        ASSERT_TRUE (juce::File (a).deleteFile());
        EXPECT_EQ (list.getRecentFiles(), juce::StringArray (b));
        // Reading the list is enough to save the cleaned string; no add() is needed.
        EXPECT_EQ (storedOnDisk(), b);
    }

    TEST_F (RecentFilesTest, LetterCaseMakesADifferentEntry)
    {
        // Needs a file system that tells letter case apart; elsewhere both names would lead to one
        // file.
        auto const lower = makeFile ("show.okr"), upper = makeFile ("Show.okr");
        list.add (lower);
        list.add (upper);
        EXPECT_EQ (list.getRecentFiles(), juce::StringArray (upper, lower));
    }
} // namespace

/*
 * Tests replacing a file as a whole: the target ends up with all the new bytes or keeps the old
 * ones, and no temporary file stays beside it. Failures are forced by a limit on file size, a
 * missing folder and a folder in the target's place. The last test covers the names that tie a
 * leftover temporary to its target.
 */
#include "model/SafeFileWriter.h"

#include "support/FileSizeLimit.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
    using Okari::SafeFileWriter;

    // The letters repeat every 26 bytes, which does not divide 16384, so a buffer-sized piece
    // written at the wrong place would change the content.
    juce::MemoryBlock pattern (std::size_t size)
    {
        juce::MemoryBlock block (size);

        for (std::size_t i = 0; i < size; ++i)
            static_cast<char*> (block.getData())[i] = (char)('a' + i % 26);

        return block;
    }

    // Counts folders and dot-names too, so a leftover temporary shows.
    int filesIn (const juce::File& folder)
    {
        return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories);
    }
} // namespace

TEST (SafeFileWriter, ReplacesTheTargetAndLeavesNothingElse)
{
    OkariTest::TempFolder folder;
    juce::File const target ((folder / "prefs.xml").string());
    ASSERT_TRUE (target.replaceWithText ("old"));

    auto const data = pattern (50000);
    auto const result = SafeFileWriter::replaceWithData (target, data.getData(), data.getSize());

    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    juce::MemoryBlock read;
    ASSERT_TRUE (target.loadFileAsData (read));
    EXPECT_EQ (read, data);
    EXPECT_EQ (filesIn (target.getParentDirectory()), 1);
}

// A disk that takes only part of the file: the cut falls before the first
// byte, inside and at the edge of the framework's 16 KiB buffer, and inside
// the last piece, which that stream's flush would have reported as written.
TEST (SafeFileWriter, AShortWriteAnywhereFailsAndKeepsTheOldFile)
{
    OkariTest::TempFolder folder;
    juce::File const target ((folder / "show.okr").string());
    auto const data = pattern (40000);

    for (rlim_t const cut : { (rlim_t)0, (rlim_t)1, (rlim_t)16383, (rlim_t)16384, (rlim_t)32768, (rlim_t)39999 })
    {
        ASSERT_TRUE (target.replaceWithText ("the previous good file"));

        juce::Result result = juce::Result::ok();
        {
            // The limit must end with this block: the next round writes the old text again, which
            // a limit of 0 would prevent.
            OkariTest::FileSizeLimit limit (cut);
            ASSERT_TRUE (limit.ok);
            result = SafeFileWriter::replaceWithData (target, data.getData(), data.getSize());
        }

        EXPECT_TRUE (result.failed()) << "cut at " << cut;
        // The word comes from the system's text "File too large", which ties the failure to the
        // size limit.
        EXPECT_TRUE (result.getErrorMessage().contains ("large")) << result.getErrorMessage();
        EXPECT_EQ (target.loadFileAsString(), "the previous good file") << "cut at " << cut;
        EXPECT_EQ (filesIn (target.getParentDirectory()), 1) << "cut at " << cut;
    }
}

TEST (SafeFileWriter, FailuresBeforeWritingLeaveTheTargetAlone)
{
    OkariTest::TempFolder folder;
    juce::File const base (folder.get().string());

    // No folder to write in, and a folder where the file should be.
    EXPECT_TRUE (SafeFileWriter::replaceWithText (base.getChildFile ("missing").getChildFile ("x.xml"), "x").failed());
    ASSERT_TRUE (base.getChildFile ("taken").createDirectory());
    EXPECT_TRUE (SafeFileWriter::replaceWithText (base.getChildFile ("taken"), "x").failed());
    EXPECT_TRUE (base.getChildFile ("taken").isDirectory());
    // The one entry is "taken", so neither call created "missing" or left a temporary here.
    EXPECT_EQ (filesIn (base), 1);
}

TEST (SafeFileWriter, TemporaryNamesAreRecognisedOnlyForTheirTarget)
{
    struct Case
    {
        const char* name;
        const char* target; // empty: not a temporary name
    };

    // The form is a dot, the target name, a dot, eight lower-case hex digits and ".okari-tmp". The
    // target may contain dots itself, as "my.show.okr" does, but it may not be empty, as in the
    // last row.
    Case const cases[] = {
        { ".show.okr.0123abcd.okari-tmp", "show.okr" },
        { ".my.show.okr.ffffffff.okari-tmp", "my.show.okr" },
        { "show.okr.0123abcd.okari-tmp", "" },  // not hidden
        { ".show.okr.0123ABCD.okari-tmp", "" }, // upper-case digits are never written
        { ".show.okr.0123abc.okari-tmp", "" },  // seven digits
        { ".show.okr0123abcd.okari-tmp", "" },
        { ".show.okr.0123abcd.tmp", "" },
        { "..0123abcd.okari-tmp", "" },
    };

    for (auto const& c : cases)
        EXPECT_EQ (SafeFileWriter::targetNameOfTemporary (c.name), juce::String (c.target)) << c.name;

    EXPECT_TRUE (SafeFileWriter::isTemporaryNameFor (".show.okr.0123abcd.okari-tmp", "show.okr"));
    EXPECT_FALSE (SafeFileWriter::isTemporaryNameFor (".show.okr.0123abcd.okari-tmp", "other.okr"));
}

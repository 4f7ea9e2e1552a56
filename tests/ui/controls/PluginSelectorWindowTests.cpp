/*
 * Checks how the plug-in selector lists, filters, sorts and hands out plug-ins, and how its window
 * opens and goes away. The fixture first replaces the known list of the shared PluginManager,
 * because a PluginSelectorContent gets its rows and categories from there; a test that wants
 * another list must set it before it builds the content. Input then goes through the real widgets,
 * and the results are read back as plain string lists. Search text, header sorts, button clicks
 * and window deletion take effect on a later message, so those tests pump the message queue before
 * they compare.
 */
#include "plugins/PluginManager.h"
#include "support/GuiTestSupport.h"
#include "support/TestWindow.h"
#include "ui/controls/PluginSelectorContent.h"
#include "ui/controls/PluginSelectorWindow.h"

#include <gtest/gtest.h>

namespace PluginSelectorWindowTests
{
    // Counts uid up from 1000, so the first description gets 1001 and no two share an id. The
    // known list treats an entry with the same file and ids as the same plug-in, so fresh ids keep
    // every description an entry of its own.
    juce::PluginDescription describe (const juce::String& name, const juce::String& manufacturer, const juce::String& category,
                                      bool instrument = false, const juce::String& format = "VST3")
    {
        static int uid = 1000;
        juce::PluginDescription d;
        d.name = name;
        d.descriptiveName = name;
        d.manufacturerName = manufacturer;
        d.category = category;
        d.isInstrument = instrument;
        d.pluginFormatName = format;
        d.fileOrIdentifier = "/plugins/" + name + ".vst3";
        d.uniqueId = ++uid;
        d.deprecatedUid = uid;
        return d;
    }

    /** Puts exactly these descriptions on the plug-in manager's known list. */
    void knowOnly (const std::vector<juce::PluginDescription>& descriptions)
    {
        // The manager is a singleton that outlives each test, so the list is emptied first;
        // otherwise entries of an earlier test would show up in the expected names.
        auto& known = PluginManager::getInstance().getKnownPluginList();
        known.clear();

        for (const auto& d : descriptions)
            known.addType (d);
    }

    // Keeps the order of getFilteredPlugins(), so one comparison checks both which plug-ins passed
    // the filter and how they are sorted.
    juce::StringArray names (const PluginSelectorContent& content)
    {
        juce::StringArray result;

        for (const auto& d : content.getFilteredPlugins())
            result.add (d.name);

        return result;
    }

    /** Runs what was posted before now (the text editor's change message
        among it): a marker posted after it runs after it. */
    void settle()
    {
        bool reached = false;
        juce::MessageManager::callAsync ([&reached]
                                         { reached = true; });
        // ASSERT_TRUE needs a function that returns void, and a failure leaves settle() but not
        // the test that called it.
        ASSERT_TRUE (OkariTest::pumpUntil ([&reached]
                                           { return reached; }));
    }

    // Joins id and text, as in "2:Delay", so that comparing the list checks ids, texts and order
    // together.
    juce::StringArray comboItems (juce::ComboBox& box)
    {
        juce::StringArray items;

        for (int i = 0; i < box.getNumItems(); ++i)
            items.add (juce::String (box.getItemId (i)) + ":" + box.getItemText (i));

        return items;
    }

    struct SelectorTest : public ::testing::Test
    {
        void SetUp() override
        {
            // Sorted by name these give the rows 0 alpha EQ, 1 Beta EQ, 2 Labelled, 3 Plain, 4
            // Spaced Out and 5 Zeta Verb; tests below pick rows by these numbers. The mix is
            // deliberate input: "EQ" beside "eq", an empty category beside a literal
            // "Uncategorized", a lower-case name that must still sort first, and one instrument
            // that must not appear.
            knowOnly ({
                describe ("Zeta Verb", "Acme", "Reverb"),
                describe ("alpha EQ", "Okari Labs", "EQ"),
                describe ("Beta EQ", "Beta Audio", "eq"),
                describe ("Plain", "Nobody", ""),
                describe ("Labelled", "Somebody", "Uncategorized"),
                describe ("Grand Piano", "Acme", "Instrument", true),
                describe ("Spaced Out", "Space Co", "Delay"),
            });
        }

        void TearDown() override
        {
            // Both the known list and the set of open windows are shared state. closeAll() also
            // removes a window that a test left behind when an ASSERT ended it early.
            PluginManager::getInstance().getKnownPluginList().clear();
            PluginSelectorWindow::closeAll();
        }

        // Finds the entry by its text, and the comparison is case-sensitive, so "EQ" and "eq"
        // select different entries. The synchronous notification makes the box report the change
        // before this returns. A category that is not in the box leaves the selection alone.
        void choose (PluginSelectorContent& content, const juce::String& category)
        {
            for (int i = 0; i < content.categoryBox.getNumItems(); ++i)
                if (content.categoryBox.getItemText (i) == category)
                    content.categoryBox.setSelectedId (content.categoryBox.getItemId (i), juce::sendNotificationSync);
        }
    };

    TEST_F (SelectorTest, CategoriesSkipInstrumentsKeepCaseAndStartAtTwo)
    {
        PluginSelectorContent content ({}, {});

        const auto items = comboItems (content.categoryBox);
        // Seven plug-ins give five categories plus "All Effects": the instrument's category is
        // left out, and Plain's empty category shares the "Uncategorized" entry with Labelled.
        ASSERT_EQ (items.size(), 6) << items.joinIntoString (", ");
        EXPECT_EQ (items[0], "1:All Effects");
        EXPECT_EQ (items[1], "2:Delay");
        // "EQ" and "eq" stay apart, in either order, at ids 3 and 4.
        EXPECT_TRUE ((items[2] == "3:EQ" && items[3] == "4:eq") || (items[2] == "3:eq" && items[3] == "4:EQ")) << items.joinIntoString (", ");
        EXPECT_EQ (items[4], "5:Reverb");
        EXPECT_EQ (items[5], "6:Uncategorized");
        EXPECT_EQ (content.categoryBox.getSelectedId(), 1);

        // Sorted by name ignoring case, no instrument.
        EXPECT_EQ (names (content), juce::StringArray ({ "alpha EQ", "Beta EQ", "Labelled", "Plain", "Spaced Out", "Zeta Verb" }));
    }

    TEST_F (SelectorTest, OnlyInstrumentsGiveAnEmptyTable)
    {
        // Replaces the fixture's list before the content is built, leaving a manager that knows a
        // plug-in but no effect.
        knowOnly ({ describe ("Grand Piano", "Acme", "Instrument", true) });
        PluginSelectorContent content ({}, {});
        EXPECT_EQ (content.getNumRows(), 0);
        EXPECT_EQ (comboItems (content.categoryBox), juce::StringArray ({ "1:All Effects" }));
    }

    TEST_F (SelectorTest, CategoryAndSearchFilters)
    {
        struct Case
        {
            const char* category; // empty: all effects
            const char* search;
            juce::StringArray expected;
        };

        // Both filters must pass: "Reverb" alone finds Zeta Verb and "alpha" alone finds alpha EQ,
        // but together they find nothing. "verb " fails because neither the name "Zeta Verb" nor
        // the category "Reverb" has a space after those letters.
        const Case cases[] = {
            { "Uncategorized", "", { "Labelled", "Plain" } },
            { "EQ", "", { "alpha EQ" } },
            { "eq", "", { "Beta EQ" } },
            // The search reads the raw category: an empty one never matches.
            { "", "uncateg", { "Labelled" } },
            // Capitals match names, manufacturers and categories in any case.
            { "", "EQ", { "alpha EQ", "Beta EQ" } },
            { "", "OKARI", { "alpha EQ" } },
            { "", "REVERB", { "Zeta Verb" } },
            // Not trimmed: a trailing space needs a space in the text.
            { "", "spaced ", { "Spaced Out" } },
            { "", "zeta ", { "Zeta Verb" } },
            { "", "verb ", {} },
            { "Reverb", "alpha", {} },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.category) + " / '" + c.search + "'");
            // A new content for each case, so no category or search text carries over from the one
            // before.
            PluginSelectorContent content ({}, {});

            if (juce::String (c.category).isNotEmpty())
                choose (content, c.category);

            // The true asks for a change message, which the editor posts rather than sends, hence
            // settle(). With an empty search the text does not change and nothing is posted; the
            // result then comes from the category alone.
            content.searchBox.setText (c.search, true);
            settle();
            EXPECT_EQ (names (content), c.expected);
        }
    }

    TEST_F (SelectorTest, HeaderClickSortsWithoutFilteringAgain)
    {
        PluginSelectorContent content ({}, {});
        content.setSize (500, 400);
        OkariTest::TestWindow window (content); // the header takes clicks only where it really shows
        // "e" drops just Plain: neither its name, its manufacturer "Nobody" nor its empty category
        // contains the letter. Five rows stay, from alpha EQ to Zeta Verb, so the test sorts a
        // list that is already filtered.
        content.searchBox.setText ("e", true);
        settle();
        const auto ascending = names (content);
        ASSERT_EQ (ascending[0], "alpha EQ");

        // Filtering now would drop everything; a sort must not.
        PluginManager::getInstance().getKnownPluginList().clear();
        auto& header = content.table.getHeader();
        // The point is relative to the header, and x = 20 falls in the first column. The list is
        // already sorted by name, so this click reverses the direction.
        window.click (header, { 20.0f, header.getHeight() / 2.0f });
        // The header reports a new sort order on a later message. An emptied list would also end
        // this wait, because StringArray returns an empty string past its end; the comparison with
        // the reversed list below tells the two apart.
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return names (content)[0] != "alpha EQ"; }));

        auto descending = ascending;
        std::reverse (descending.begin(), descending.end());
        EXPECT_EQ (names (content), descending);
        EXPECT_FALSE (header.isSortedForwards());
    }

    TEST_F (SelectorTest, AddPluginNeedsASelection)
    {
        int chosen = 0;
        juce::String chosenName;
        PluginSelectorContent content ([&] (const juce::PluginDescription& d)
                                       {
                                       ++chosen;
                                       chosenName = d.name; },
                                       {});
        content.setSize (500, 400);

        EXPECT_FALSE (content.addButton.isEnabled());
        // triggerClick() only posts the click, so the queue has to run before the zero below means
        // anything.
        content.addButton.triggerClick();
        OkariTest::pumpMessages (10);
        EXPECT_EQ (chosen, 0);

        // Row 1 is Beta EQ in the sorted order. The button must be enabled as soon as the row is
        // selected, without pumping messages.
        content.table.selectRow (1);
        EXPECT_TRUE (content.addButton.isEnabled());
        content.addButton.triggerClick();
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return chosen == 1; }));
        EXPECT_EQ (chosenName, "Beta EQ");
    }

    TEST_F (SelectorTest, WindowLayoutColoursAndColumns)
    {
        // A SafePointer becomes null when the window is deleted, whoever deletes it, so a test can
        // watch a window that it does not own through a smart pointer.
        juce::Component::SafePointer<PluginSelectorWindow> window (new PluginSelectorWindow ({}));
        window->centreWithSize (window->getWidth(), window->getHeight());
        window->setVisible (true);

        EXPECT_EQ (window->getName(), "Select Plugin");
        EXPECT_EQ (window->getWidth(), 500);
        EXPECT_EQ (window->getHeight(), 400);
        EXPECT_TRUE (window->isResizable());

        auto* content = window->getContent();
        ASSERT_NE (content, nullptr);
        auto& header = content->table.getHeader();
        EXPECT_EQ (header.getColumnWidth (1), 200);
        EXPECT_EQ (header.getColumnWidth (2), 120);
        EXPECT_EQ (header.getColumnWidth (3), 60);
        EXPECT_EQ (header.getColumnWidth (4), 80);
        EXPECT_EQ (header.getColumnName (4), "Category");

        // The right edges meet at 490, as in 75 + 415 and 390 + 100, which leaves a margin of 10
        // in a width of 500. The table ends at 82 + 268 = 350, 8 above the buttons.
        EXPECT_EQ (content->searchLabel.getBounds(), juce::Rectangle<int> (10, 10, 60, 28));
        EXPECT_EQ (content->searchBox.getBounds(), juce::Rectangle<int> (75, 10, 415, 28));
        EXPECT_EQ (content->categoryBox.getBounds(), juce::Rectangle<int> (75, 46, 200, 28));
        EXPECT_EQ (content->addButton.getBounds(), juce::Rectangle<int> (390, 358, 100, 32));
        EXPECT_EQ (content->cancelButton.getBounds(), juce::Rectangle<int> (300, 358, 80, 32));
        EXPECT_EQ (content->table.getBounds(), juce::Rectangle<int> (10, 82, 480, 268));

        content->table.selectRow (0);
        auto image = OkariTest::snapshot (*content);
        OkariTest::saveSnapshot (image, "plugin-selector");

        EXPECT_TRUE (OkariTest::pixelIs (image, 3, 3, 0xff303030));   // content background
        EXPECT_TRUE (OkariTest::pixelIs (image, 5, 200, 0xff303030)); // left margin
        // Rows are 22 high, so rowTop + 11 is the middle of the first one. The probes use x = 480
        // because the four column widths add up to 460 and the table starts at 10, which keeps
        // cell text out of the way. Six rows are filled, so the place of row 7 shows bare table.
        const int rowTop = content->table.getY() + content->table.getHeader().getHeight();
        EXPECT_TRUE (OkariTest::pixelIs (image, 480, rowTop + 11, 0xff4466aa));          // selected first row, right end
        EXPECT_TRUE (OkariTest::pixelIs (image, 480, rowTop + 22 + 11, 0xff323232));     // odd row
        EXPECT_TRUE (OkariTest::pixelIs (image, 480, rowTop + 44 + 11, 0xff2a2a2a));     // even row
        EXPECT_TRUE (OkariTest::pixelIs (image, 480, rowTop + 22 * 7 + 11, 0xff2a2a2a)); // below the rows: table background

        delete window.getComponent();
    }

    TEST_F (SelectorTest, DoubleClickChoosesOnceAndTheWindowGoesOnTheNextTurn)
    {
        int calls = 0;
        juce::String chosenName;
        juce::Component::SafePointer<PluginSelectorWindow> window (new PluginSelectorWindow ([&] (const juce::PluginDescription& d)
                                                                                             {
                                                                                             ++calls;
                                                                                             chosenName = d.name; }));
        window->setVisible (true);
        auto* content = window->getContent();
        ASSERT_NE (content, nullptr);
        auto* row = content->table.getComponentForRowNumber (2);
        ASSERT_NE (row, nullptr);

        // The callback runs within the double-click itself. The window may only hide at that
        // point, because deleting it would destroy the row whose mouse handler is still running.
        OkariTest::doubleClick (*row, { 30.0f, 10.0f });
        EXPECT_EQ (calls, 1);
        EXPECT_EQ (chosenName, "Labelled");
        ASSERT_NE (window, nullptr);
        EXPECT_FALSE (window->isVisible());
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return window == nullptr; }));
        // Counted again after the deletion, so a second report made while the window goes away
        // would be caught.
        EXPECT_EQ (calls, 1);
        EXPECT_EQ (PluginSelectorWindow::getNumOpenWindows(), 0);
    }

    TEST_F (SelectorTest, CancelAndCloseAllDeleteTheWindows)
    {
        int calls = 0;
        juce::Component::SafePointer<PluginSelectorWindow> cancelled (new PluginSelectorWindow ([&] (auto&)
                                                                                                { ++calls; }));
        // This window was never made visible; Cancel has to delete it all the same, and without
        // calling the choice callback.
        cancelled->getContent()->cancelButton.triggerClick();
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return cancelled == nullptr; }));

        juce::Component::SafePointer<PluginSelectorWindow> a (new PluginSelectorWindow ({}));
        juce::Component::SafePointer<PluginSelectorWindow> b (new PluginSelectorWindow ({}));
        b->closeButtonPressed(); // deletion posted, then everything is closed at once
        PluginSelectorWindow::closeAll();
        EXPECT_EQ (a, nullptr);
        EXPECT_EQ (b, nullptr);
        // Gives the deletion posted for b time to arrive after closeAll() has already removed that
        // window; it must find nothing left to delete.
        OkariTest::pumpMessages (10);
        EXPECT_EQ (calls, 0);
    }
} // namespace PluginSelectorWindowTests

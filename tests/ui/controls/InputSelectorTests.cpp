/*
 * Checks an input selector: the popup menu it builds, what a menu result does to it, how it
 * paints, and how a real popup behaves in a test window. A source list goes in through
 * setAvailableSources, buildSourceMenu numbers its entries and fills a map from item ID to source,
 * and applyMenuResult looks a chosen ID up in that map. IDs mean something only together with the
 * map from the same build, so the tests build before they apply.
 */
#include "ControlEvents.h"

#include "support/TestWindow.h"

#include "ui/controls/InputSelector.h"

#include <gtest/gtest.h>

namespace InputSelectorTests
{
    using namespace ControlEvents;

    // The first field is the kind, which decides the submenu and the badge colour: 1 goes under
    // Hardware Inputs, 2 under DAW Returns, 3 under Mixer Buses, and 0 stays on the top level.
    const InputSource noInput{ 0, "", "No Input" };
    const InputSource hwIn1{ 1, "hw_in_0", "HW In 1" };
    const InputSource hwIn2{ 1, "hw_in_1", "HW In 2" };
    const InputSource dawReturn1{ 2, "ipc_in_0", "DAW Return 1" };
    const InputSource bus1{ 3, "bus_1", "Bus 1" };
    const InputSource unknownKind{ 7, "odd", "Odd" };

    // A flat copy of one menu item, so that a whole menu level can be compared in one EXPECT_EQ. A
    // submenu is only noted as present; its items are compared separately.
    struct MenuEntry
    {
        int id;
        juce::String text;
        bool ticked;
        bool separator;
        bool submenu;

        bool operator== (const MenuEntry& o) const
        {
            return id == o.id && text == o.text && ticked == o.ticked && separator == o.separator && submenu == o.submenu;
        }
    };

    std::ostream& operator<< (std::ostream& os, const MenuEntry& e)
    {
        return os << "{" << e.id << " '" << e.text << "'" << (e.ticked ? " ticked" : "")
                  << (e.separator ? " separator" : "") << (e.submenu ? " submenu" : "") << "}";
    }

    std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
    {
        std::vector<MenuEntry> entries;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            entries.push_back ({ item.itemID, item.text, item.isTicked, item.isSeparator, item.subMenu != nullptr });
        }

        return entries;
    }

    // Null when no item has this text or the first one that does has no submenu. The menu keeps
    // ownership, so the pointer is good only while the menu lives.
    const juce::PopupMenu* subMenuNamed (const juce::PopupMenu& menu, const juce::String& name)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == name)
                return it.getItem().subMenu.get();

        return nullptr;
    }

    TEST (InputSelectorMenu, EmptyListGivesAnEmptyMenu)
    {
        InputSelector selector;
        InputSelector::SourcesById ids;
        EXPECT_EQ (selector.buildSourceMenu (ids).getNumItems(), 0);
        EXPECT_TRUE (ids.empty());
    }

    TEST (InputSelectorMenu, GroupsByKindWithIdsInListOrder)
    {
        InputSelector selector;
        selector.setAvailableSources ({ noInput, hwIn1, bus1 });
        selector.setCurrentSource (hwIn1);

        InputSelector::SourcesById ids;
        const auto menu = selector.buildSourceMenu (ids);

        // noInput gets ID 1, hwIn1 gets 2 and bus1 gets 3. The separator and the submenu headings
        // have 0, the value a popup also returns when it is dismissed, so they never stand for a
        // source.
        EXPECT_EQ (entriesOf (menu), (std::vector<MenuEntry>{ { 1, "No Input", false, false, false },
                                                              { 0, "", false, true, false },
                                                              { 0, "Hardware Inputs", false, false, true },
                                                              { 0, "Mixer Buses", false, false, true } }));
        ASSERT_NE (subMenuNamed (menu, "Hardware Inputs"), nullptr);
        EXPECT_EQ (entriesOf (*subMenuNamed (menu, "Hardware Inputs")), (std::vector<MenuEntry>{ { 2, "HW In 1", true, false, false } }));
        EXPECT_EQ (entriesOf (*subMenuNamed (menu, "Mixer Buses")), (std::vector<MenuEntry>{ { 3, "Bus 1", false, false, false } }));
        EXPECT_EQ (subMenuNamed (menu, "DAW Returns"), nullptr);

        // The size comes first because operator[] on a map adds a missing key, which would hide a
        // gap in the lookups below.
        ASSERT_EQ (ids.size(), 3u);
        EXPECT_EQ (ids[1].sourceId, "");
        EXPECT_EQ (ids[2].sourceId, "hw_in_0");
        EXPECT_EQ (ids[3].sourceId, "bus_1");
    }

    TEST (InputSelectorMenu, UnknownKindsTakeNoId)
    {
        InputSelector selector;
        // Numbering follows this list, not the order of the submenus: bus1 is 1, hwIn1 is 2,
        // dawReturn1 is 3 and hwIn2 is 4. unknownKind is passed over without using up a number, so
        // Hardware Inputs ends up with 2 and 4.
        selector.setAvailableSources ({ bus1, hwIn1, unknownKind, dawReturn1, hwIn2 });

        InputSelector::SourcesById ids;
        const auto menu = selector.buildSourceMenu (ids);

        // Submenus always in the order hardware, DAW returns, mixer buses.
        EXPECT_EQ (entriesOf (menu), (std::vector<MenuEntry>{ { 0, "Hardware Inputs", false, false, true },
                                                              { 0, "DAW Returns", false, false, true },
                                                              { 0, "Mixer Buses", false, false, true } }));
        EXPECT_EQ (entriesOf (*subMenuNamed (menu, "Hardware Inputs")),
                   (std::vector<MenuEntry>{ { 2, "HW In 1", false, false, false }, { 4, "HW In 2", false, false, false } }));
        EXPECT_EQ (entriesOf (*subMenuNamed (menu, "DAW Returns")), (std::vector<MenuEntry>{ { 3, "DAW Return 1", false, false, false } }));
        EXPECT_EQ (ids.size(), 4u);
        EXPECT_EQ (ids.count (5), 0u);
    }

    TEST (InputSelectorResult, PickingReportsAndRepaintsOnlyOnChange)
    {
        InputSelector selector;
        selector.setSize (52, 20);
        selector.setAvailableSources ({ noInput, hwIn1, bus1 });
        selector.setCurrentSource (hwIn1);

        std::vector<juce::String> picked;
        selector.onSourceSelected = [&picked] (const InputSource& s)
        { picked.push_back (s.sourceId); };
        auto& repaints = countRepaints (selector);

        InputSelector::SourcesById ids;
        // Only the map is needed; no popup has to open because the results are passed in by hand.
        selector.buildSourceMenu (ids);

        selector.applyMenuResult (2, ids); // the current source again
        // A pick is reported even when it changes nothing, while the repaint is saved because the
        // shown source stays the same.
        EXPECT_EQ (picked, (std::vector<juce::String>{ "hw_in_0" }));
        EXPECT_EQ (repaints.count, 0);

        selector.applyMenuResult (0, ids); // dismissed
        selector.applyMenuResult (-1, ids);
        selector.applyMenuResult (9, ids); // no such item
        EXPECT_EQ (picked.size(), 1u);

        selector.applyMenuResult (3, ids);
        EXPECT_EQ (picked, (std::vector<juce::String>{ "hw_in_0", "bus_1" }));
        EXPECT_EQ (selector.getCurrentSource().displayName, "Bus 1");
        EXPECT_GT (repaints.count, 0);
    }

    TEST (InputSelectorResult, ResultAfterTheSelectorIsGoneIsDropped)
    {
        bool called = false;
        auto selector = std::make_unique<InputSelector>();
        selector->setAvailableSources ({ noInput, hwIn1 });
        selector->onSourceSelected = [&called] (const InputSource&)
        { called = true; };

        InputSelector::SourcesById ids;
        selector->buildSourceMenu (ids);
        auto handler = selector->makeMenuResultHandler (ids);

        // This call proves that the handler works while the selector lives; without it the silence
        // at the end would prove nothing.
        handler (2);
        EXPECT_TRUE (called);

        called = false;
        selector.reset();
        // ID 1 is a valid entry for noInput, so only the missing selector can keep the callback
        // quiet.
        handler (1);
        EXPECT_FALSE (called);
    }

    TEST (InputSelectorResult, CurrentSourceIdentityIsTheId)
    {
        InputSelector selector;
        auto& repaints = countRepaints (selector);
        // Kind and ID match the source a new selector starts with and only the name differs, so it
        // counts as no change: the old name stays and nothing is repainted.
        selector.setCurrentSource ({ 0, "", "Renamed" });
        EXPECT_EQ (selector.getCurrentSource().displayName, "No Input");
        EXPECT_EQ (repaints.count, 0);

        selector.setCurrentSource (hwIn1);
        selector.setCurrentSource ({ 1, "hw_in_0", "Mic" });
        EXPECT_EQ (selector.getCurrentSource().displayName, "HW In 1");
    }

    TEST (InputSelectorResult, TooltipNamesTheShownInput)
    {
        // A strip-wide selector has no room for the name: the tooltip the tooltip
        // window finds under the mouse is the only place it shows.
        InputSelector selector;
        selector.setSize (37, 20);
        selector.setAvailableSources ({ noInput, hwIn1, dawReturn1 });
        // A juce::TooltipWindow finds its text by this same cast, so the test asks for the tooltip
        // the way the window does.
        auto* client = dynamic_cast<juce::TooltipClient*> (&selector);
        ASSERT_NE (client, nullptr);
        EXPECT_EQ (client->getTooltip(), "No Input");

        selector.setCurrentSource ({ 1, "hw_in_2_3", "Input 3/4" });
        EXPECT_EQ (client->getTooltip(), "Input 3/4");

        InputSelector::SourcesById ids;
        selector.buildSourceMenu (ids);
        selector.applyMenuResult (3, ids); // picked from the menu
        EXPECT_EQ (selector.getCurrentSource().displayName, "DAW Return 1");
        EXPECT_EQ (client->getTooltip(), "DAW Return 1");

        selector.setCurrentSource ({ 2, "ipc_in_0", "Renamed" }); // same id: the shown name stays, and so does the tooltip
        EXPECT_EQ (client->getTooltip(), "DAW Return 1");
    }

    TEST (InputSelectorPaint, BadgeColourPerKindAndHoverBackground)
    {
        const struct
        {
            InputSource source;
            juce::uint32 badge;
            juce::uint32 text;
        } cases[] = { { noInput, 0xFF808080, 0xFF808080 }, { hwIn1, 0xFF4A9EFF, 0xFFFFFFFF }, { dawReturn1, 0xFFFF8C42, 0xFFFFFFFF }, { bus1, 0xFF42FF8C, 0xFFFFFFFF }, { unknownKind, 0xFFFFFFFF, 0xFFFFFFFF } };

        for (const auto& c : cases)
        {
            InputSelector selector;
            selector.setSize (120, 20);
            selector.setCurrentSource (c.source);
            const auto image = snapshot (selector, "kind" + juce::String (c.source.kind));

            EXPECT_TRUE (pixelIs (image, 0, 0, 0xFF555555));   // outline
            EXPECT_TRUE (pixelIs (image, 100, 1, 0xFF555555)); // background

            // The badge ring and letter reach the full badge colour somewhere;
            // the text reaches its colour somewhere right of the badge.
            const auto reaches = [&image] (juce::Rectangle<int> area, juce::uint32 argb)
            {
                // One matching pixel is enough, because glyph and ring edges are anti-aliased and
                // their exact place depends on the font. The last argument is the tolerance; right
                // and bottom edges are exclusive.
                for (int y = area.getY(); y < area.getBottom(); ++y)
                    for (int x = area.getX(); x < area.getRight(); ++x)
                        if (pixelIs (image, x, y, argb, 6))
                            return true;

                return false;
            };

            // The badge area covers x 4 to 15 and the text area starts at 22, so a badge pixel
            // can't pass for text. For the arrow, 85 + (255 - 85) * 178 / 255 gives 203.7, which
            // is 0xCB without its fraction.
            EXPECT_TRUE (reaches ({ 4, 4, 12, 12 }, c.badge)) << c.source.kind;
            EXPECT_TRUE (reaches ({ 22, 2, 80, 16 }, c.text)) << c.source.kind;
            // The arrow: white at alpha 0xB2 over the background.
            EXPECT_TRUE (reaches ({ 104, 7, 16, 6 }, 0xFFCBCBCB)) << c.source.kind;
        }

        InputSelector selector;
        selector.setSize (120, 20);
        selector.mouseEnter (at (selector, { 50.0f, 10.0f }, {}));
        const auto hovered = snapshot (selector, "hover");
        EXPECT_TRUE (pixelIs (hovered, 100, 1, 0xFF646464));
        // At rest outline and background share one colour; hovering lightens the background only,
        // and the corner keeps the outline's.
        EXPECT_TRUE (pixelIs (hovered, 0, 0, 0xFF555555));
        selector.mouseExit (at (selector, { 500.0f, 10.0f }, {}));
        EXPECT_TRUE (pixelIs (snapshot (selector, "left"), 100, 1, 0xFF555555));
    }

    TEST (InputSelectorPaint, NarrowSelectorsDrawWithoutNegativeSizes)
    {
        for (int width : { 0, 1, 8, 19, 20, 36 })
        {
            InputSelector selector;
            selector.setSize (width, 20);
            selector.setCurrentSource (hwIn1);

            // A zero-width selector only has to survive being set up; it has no pixel to read.
            if (width > 0)
            {
                EXPECT_TRUE (pixelIs (snapshot (selector, juce::String (width)), 0, 0, 0xFF555555));
            }
        }
    }

    // An open popup menu counts as a modal component, so a rise in this number shows that it has
    // opened. The tests compare with the count taken before the click instead of with zero.
    int modalCount()
    {
        return juce::ModalComponentManager::getInstance()->getNumModalComponents();
    }

    TEST (InputSelectorWindow, PressShowsTheMenuAndDismissingPicksNothing)
    {
        InputSelector selector;
        selector.setSize (120, 20);
        selector.setAvailableSources ({ noInput, hwIn1 });
        int picked = 0;
        selector.onSourceSelected = [&picked] (const InputSource&)
        { ++picked; };
        OkariTest::TestWindow window (selector);

        window.mouseMove (selector, { 50.0f, 10.0f });
        EXPECT_TRUE (selector.isHovered());

        const auto before = modalCount();
        window.click (selector, { 50.0f, 10.0f });
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return modalCount() > before; }));

        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return modalCount() == before; }));
        // Lets a result that is still queued arrive, so that a wrong pick would be counted before
        // the checks.
        flushMessages();
        EXPECT_EQ (picked, 0);
        EXPECT_EQ (selector.getCurrentSource().displayName, "No Input");
    }

    TEST (InputSelectorWindow, MenuOutlivingItsSelectorIsHarmless)
    {
        juce::Component holder;
        holder.setSize (140, 40);
        auto selector = std::make_unique<InputSelector>();
        selector->setBounds (10, 10, 120, 20);
        selector->setAvailableSources ({ noInput, hwIn1 });
        holder.addAndMakeVisible (*selector);
        OkariTest::TestWindow window (holder);

        const auto before = modalCount();
        window.click (*selector, { 50.0f, 10.0f });
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return modalCount() > before; }));

        // The selector dies while its menu is open. Closing the menu afterwards delivers a result
        // to a handler without a selector, and the test passes if that does nothing harmful.
        selector.reset();
        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return modalCount() == before; }));
        flushMessages();
    }
} // namespace InputSelectorTests

#pragma once

/*  Helpers for view tests (areas declared with the GUI option of
    okari_add_test_area; they run under Xvfb with "DejaVu Sans" as the default
    sans-serif face).

        MyView view;
        view.setSize (200, 100);
        OkariTest::click (view, { 20, 30 });                    // left click at a local position
        OkariTest::rightClick (view, { 20, 30 }, juce::ModifierKeys::shiftModifier);
        OkariTest::keyPress (view, juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (OkariTest::pumpUntil ([&] { return view.done; }));

        auto image = OkariTest::snapshot (view);                // also written to <build>/snapshots/<Suite>.<Test>.png
        EXPECT_TRUE (OkariTest::pixelIs (image, 10, 10, 0xff303030));

        for (auto& entry : OkariTest::walkMenu (view.buildMenu()))
            ...                                                 // ids, texts, ticks, submenu paths

    Mouse events are built from the main mouse source and delivered to the
    deepest visible child at the position that takes clicks (as JUCE would);
    drags and the release go to the component that got the press. Components
    that need a real peer (focus, drag and drop) belong in a TestWindow.
    Menus are checked by walking the PopupMenu a view builds and calling its
    result handler with an item id, never by showing the menu.
*/

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace OkariTest
{
    //==============================================================================
    // Pictures

    /** The folder every snapshot is written to (<build>/snapshots), created on demand. */
    juce::File snapshotFolder();

    /** The snapshot file name of the running test: <Suite>.<Test>[-suffix].png
        (slashes of parameterised names become underscores). */
    juce::String snapshotName (const juce::String& suffix = {});

    /** Paints the component (and its children) into an image at scale 1 and
        writes it to the snapshots folder under the running test's name. */
    juce::Image snapshot (juce::Component& component, const juce::String& suffix = {});

    /** Writes an image as <name>.png into the snapshots folder. */
    void saveSnapshot (const juce::Image& image, const juce::String& name);

    /** Succeeds when the pixel at (x, y) matches argb within tolerance in each
        of alpha, red, green and blue. */
    ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::uint32 argb, int tolerance = 1);

    //==============================================================================
    // Message loop

    /** Runs the message loop until the condition holds; false when it still
        does not after timeoutMs (a safety net, never the expectation). */
    bool pumpUntil (std::function<bool()> condition, int timeoutMs = 5000);

    /** Runs the message loop for a while, dispatching whatever is posted. */
    void pumpMessages (int milliseconds = 20);

    //==============================================================================
    // Synthetic input (positions in the given component's coordinates). A
    // modifier set with no mouse button gets the left button where a press
    // needs one.

    void mouseDown (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods = {});
    void mouseDrag (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods = {});
    void mouseUp (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods = {});
    void click (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods = {});
    void doubleClick (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods = {});
    void rightMouseDown (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods = {});
    void rightClick (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods = {});

    /** Press at from, drag through steps evenly spaced positions to to, release there. */
    void drag (juce::Component& component, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = {}, int steps = 4);

    void mouseMove (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods = {});
    void mouseEnter (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods = {});
    void mouseExit (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods = {});
    void mouseWheel (juce::Component& component, juce::Point<float> position, float deltaX, float deltaY, juce::ModifierKeys mods = {});

    /** Offers the key to the component, then to its parents, as the window
        would for the focused component; true when one of them used it. */
    bool keyPress (juce::Component& component, const juce::KeyPress& key);

    //==============================================================================
    // Menus

    struct MenuEntry
    {
        int itemID = 0;
        juce::String text;
        juce::String shortcutText;
        bool isEnabled = true;
        bool isTicked = false;
        bool isSeparator = false;
        bool isSectionHeader = false;
        bool hasSubMenu = false;
        juce::Colour colour;
        int subMenuDepth = 0;     // 0 for the top level
        juce::StringArray path;   // texts of the submenus leading to this entry
    };

    /** Every entry of the menu in display order, each submenu's entries right
        after the entry that opens it. */
    std::vector<MenuEntry> walkMenu (const juce::PopupMenu& menu);

    /** The first entry with this text (at any depth), or nullptr. */
    const MenuEntry* findMenuEntry (const std::vector<MenuEntry>& entries, const juce::String& text);

    /** The first entry with this item id (at any depth), or nullptr. */
    const MenuEntry* findMenuEntry (const std::vector<MenuEntry>& entries, int itemID);
}

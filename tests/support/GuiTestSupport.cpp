/*
 * Drives JUCE components from a test by building mouse and key events and calling the handlers
 * directly, with no window system in between, and also saves and probes snapshots, runs the
 * message loop and flattens popup menus into lists. A press is kept in one process-wide record, so
 * the drags and release that follow reach the component that took it; a gesture therefore goes
 * down, drag, up, and a new press replaces the old one. Positions arrive in the coordinates of the
 * component passed in and are converted to those of the target. The mouse and key helpers also set
 * JUCE's global current modifiers before calling a handler.
 */
#include "support/GuiTestSupport.h"

namespace OkariTest
{
    namespace
    {
        // The press in progress, so drags and the release reach the component
        // that took the press with the press position, as JUCE's own
        // dispatch does.
        struct Press
        {
            // Turns null when the component is deleted. Together with active this tells a press
            // whose target died (active, null) from no press at all (not active).
            juce::Component::SafePointer<juce::Component> target;
            juce::Point<float> position; // in the target's coordinates
            juce::Time time;
            int clicks = 1;
            bool dragged = false;
            bool active = false; // a press whose target went away gets no more events
        };

        // One record for the whole process, like the one main mouse source, so two gestures cannot
        // be interleaved.
        Press& currentPress()
        {
            static Press press;
            return press;
        }

        juce::MouseInputSource mainSource()
        {
            return juce::Desktop::getInstance().getMainMouseSource();
        }

        // Adds the button only when mods names none: shift becomes shift + left, while a right
        // button passed by the caller stays as it is.
        juce::ModifierKeys withButton (juce::ModifierKeys mods, int buttonFlag)
        {
            return mods.isAnyMouseButtonDown() ? mods : mods.withFlags (buttonFlag);
        }

        // The deepest child under the position that takes clicks; the
        // component itself when none does (even when it is not on screen).
        juce::Component& targetAt (juce::Component& component, juce::Point<float> position)
        {
            // Children are stored back to front, so counting down meets the frontmost first.
            // getComponentAt applies visibility and hit tests to the children and descends into
            // them; the component itself is not tested, which lets an unshown one still be the
            // target.
            for (int i = component.getNumChildComponents(); --i >= 0;)
            {
                auto* child = component.getChildComponent (i);

                if (auto* hit = child->getComponentAt (child->getLocalPoint (&component, position)))
                    return *hit;
            }

            return component;
        }

        // The position and downPosition are both in the target's own coordinates. The event's time
        // is now, while downTime stays that of the press, so handlers can measure how long the
        // button was held.
        juce::MouseEvent makeEvent (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods,
                                    juce::Point<float> downPosition, juce::Time downTime, int clicks, bool dragged)
        {
            return juce::MouseEvent (mainSource(), position, mods,
                                     juce::MouseInputSource::defaultPressure,
                                     juce::MouseInputSource::defaultOrientation,
                                     juce::MouseInputSource::defaultRotation,
                                     juce::MouseInputSource::defaultTiltX,
                                     juce::MouseInputSource::defaultTiltY,
                                     &target, &target, juce::Time::getCurrentTime(),
                                     downPosition, downTime, clicks, dragged);
        }

        // An event outside a press: the down position equals the position, so its distance from
        // the start is zero.
        juce::MouseEvent makeFreeEvent (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods)
        {
            auto now = juce::Time::getCurrentTime();
            return makeEvent (target, position, mods, position, now, 1, false);
        }

        void press (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods, int clicks)
        {
            auto& target = targetAt (component, position);
            auto local = target.getLocalPoint (&component, position);

            auto& state = currentPress();
            // Recorded before the handler runs, because mouseDown may delete the target; the
            // release then finds the null pointer. Nothing after the handler call touches the
            // target.
            state = { &target, local, juce::Time::getCurrentTime(), clicks, false, true };

            juce::ModifierKeys::currentModifiers = mods;
            target.mouseDown (makeEvent (target, local, mods, local, state.time, clicks, false));
        }

        // Ends the recorded press, or, with none recorded, sends a single-click mouseUp to
        // whatever lies at the position. The component must still exist, as the position is
        // converted from its coordinates; callers check this after the press.
        void release (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods)
        {
            auto& state = currentPress();
            // The button counts as up in the global state by now, while the event's own mods still
            // name the button that was released.
            juce::ModifierKeys::currentModifiers = mods.withoutMouseButtons();

            // The target died during the press: the release is swallowed rather than given to
            // whatever lies there now.
            if (state.active && state.target == nullptr)
            {
                state = {};
                return;
            }

            juce::Component::SafePointer<juce::Component> target (state.active ? state.target.getComponent()
                                                                                : &targetAt (component, position));
            auto local = target->getLocalPoint (&component, position);
            auto event = makeEvent (*target, local, mods, state.active ? state.position : local,
                                    state.active ? state.time : juce::Time::getCurrentTime(), state.active ? state.clicks : 1, state.dragged);

            // Cleared after the event has taken its values and before the handler runs, so a
            // gesture started inside mouseUp is not wiped afterwards.
            state = {};
            target->mouseUp (event);

            // mouseUp may have deleted the target, hence the second look. The double click follows
            // the second release, as in JUCE's own dispatch.
            if (target != nullptr && event.getNumberOfClicks() >= 2)
                target->mouseDoubleClick (event);
        }
    }

    //==============================================================================
    juce::File snapshotFolder()
    {
        // The result of creating the folder is not checked here; a folder that cannot be made
        // shows up as a failed write in saveSnapshot.
        juce::File folder (OKARI_SNAPSHOT_DIR);
        folder.createDirectory();
        return folder;
    }

    // Gives "Suite.Test" or "Suite.Test-suffix", and "unnamed" outside a running test.
    // Parameterised tests have slashes in their names, which would be read as subfolders:
    // "Sizes/Strip.Draws/0" with "wide" becomes "Sizes_Strip.Draws_0-wide". Several snapshots in
    // one test need different suffixes, or the later replaces the earlier.
    juce::String snapshotName (const juce::String& suffix)
    {
        juce::String name = "unnamed";

        if (auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
            name = juce::String (info->test_suite_name()) + "." + info->name();

        if (suffix.isNotEmpty())
            name << "-" << suffix;

        return name.replaceCharacter ('/', '_');
    }

    juce::Image snapshot (juce::Component& component, const juce::String& suffix)
    {
        // At scale 1 an image pixel has the same coordinates as the component's point, so
        // positions from the layout can go straight to pixelIs.
        auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
        saveSnapshot (image, snapshotName (suffix));
        return image;
    }

    void saveSnapshot (const juce::Image& image, const juce::String& name)
    {
        auto file = snapshotFolder().getChildFile (name + ".png");
        // FileOutputStream appends to an existing file, so without this a new picture would land
        // behind the old one.
        file.deleteFile();

        juce::FileOutputStream stream (file);
        juce::PNGImageFormat png;

        // A failed write is a non-fatal failure: the test is marked as failed but runs on.
        if (! stream.openedOk() || ! image.isValid() || ! png.writeImageToStream (image, stream))
            ADD_FAILURE() << "could not write the snapshot " << file.getFullPathName();
    }

    ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::uint32 argb, int tolerance)
    {
        auto hex = [] (juce::uint32 value) { return juce::String::toHexString ((juce::int64) value).paddedLeft ('0', 8); };

        // Checked first because getPixelAt gives transparent black outside the image, which would
        // match an expected value of 0.
        if (! image.isValid() || ! image.getBounds().contains (x, y))
            return ::testing::AssertionFailure() << "(" << x << ", " << y << ") lies outside the "
                                                 << image.getWidth() << "x" << image.getHeight() << " image";

        auto actual = image.getPixelAt (x, y).getARGB();

        // Compares blue, green, red and alpha in turn, each within the tolerance by itself.
        // 0xff122030 against 0xff102030 differs by 2 in red, so it passes with tolerance 2 and
        // fails with 1.
        for (int shift = 0; shift < 32; shift += 8)
        {
            auto a = (int) ((actual >> shift) & 0xff);
            auto e = (int) ((argb >> shift) & 0xff);

            if (std::abs (a - e) > tolerance)
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << hex (actual)
                                                     << ", expected " << hex (argb) << " within " << tolerance;
        }

        return ::testing::AssertionSuccess();
    }

    //==============================================================================
    bool pumpUntil (std::function<bool()> condition, int timeoutMs)
    {
        auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        // The condition is asked before any message is dispatched, so one that already holds
        // returns at once, and it is asked again after the last slice before giving up.
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() >= deadline)
                return false;

            // Short slices bound how late a met condition is noticed; a slow callback can still
            // carry the wait past the timeout.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    void pumpMessages (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    //==============================================================================
    void mouseDown (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods)
    {
        press (component, position, withButton (mods, juce::ModifierKeys::leftButtonModifier), 1);
    }

    // Continues the recorded press wherever the position lies now, even outside the target.
    void mouseDrag (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods)
    {
        mods = withButton (mods, juce::ModifierKeys::leftButtonModifier);
        auto& state = currentPress();

        // The record stays active, so later drags and the release are dropped as well.
        if (state.active && state.target == nullptr)
            return;

        auto& target = state.active ? *state.target : targetAt (component, position);
        auto local = target.getLocalPoint (&component, position);

        // A drag without a press starts a record but sends no mouseDown; the next mouseUp then
        // goes to this same component.
        if (! state.active)
            state = { &target, local, juce::Time::getCurrentTime(), 1, false, true };

        // Once set it stays set: from (10, 10) to (14, 10) and back still counts as dragged. There
        // is no minimum distance.
        state.dragged = state.dragged || local != state.position;
        juce::ModifierKeys::currentModifiers = mods;
        target.mouseDrag (makeEvent (target, local, mods, state.position, state.time, state.clicks, state.dragged));
    }

    void mouseUp (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods)
    {
        release (component, position, withButton (mods, juce::ModifierKeys::leftButtonModifier));
    }

    void click (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods)
    {
        // The press may delete the component, as a close button can; the release must not use it
        // then.
        juce::Component::SafePointer<juce::Component> safe (&component);
        mouseDown (component, position, mods);

        if (safe != nullptr)
            mouseUp (component, position, mods);
    }

    void doubleClick (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods)
    {
        mods = withButton (mods, juce::ModifierKeys::leftButtonModifier);
        juce::Component::SafePointer<juce::Component> safe (&component);

        // Two full clicks with counts 1 and 2; release turns the second into the double click. The
        // target is looked up for each press, so a layout changed by the first click can send the
        // second elsewhere.
        for (int clicks = 1; clicks <= 2 && safe != nullptr; ++clicks)
        {
            press (component, position, mods, clicks);

            if (safe != nullptr)
                release (component, position, mods);
        }
    }

    // Replaces any button in mods with the right one and leaves the press open. A mouseUp that
    // ends it needs the right button in its mods, or its event names the left.
    void rightMouseDown (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods)
    {
        press (component, position, mods.withoutMouseButtons().withFlags (juce::ModifierKeys::rightButtonModifier), 1);
    }

    void rightClick (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods)
    {
        mods = mods.withoutMouseButtons().withFlags (juce::ModifierKeys::rightButtonModifier);
        juce::Component::SafePointer<juce::Component> safe (&component);
        press (component, position, mods, 1);

        if (safe != nullptr)
            release (component, position, mods);
    }

    void drag (juce::Component& component, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods, int steps)
    {
        juce::Component::SafePointer<juce::Component> safe (&component);
        mouseDown (component, from, mods);

        // Evenly spaced positions ending on the last point: (0, 0) to (100, 40) in 4 steps visits
        // (25, 10), (50, 20), (75, 30) and (100, 40). With 0 steps no drag is sent, and the
        // release at the end point is not marked as dragged.
        for (int i = 1; i <= steps && safe != nullptr; ++i)
            mouseDrag (component, from + (to - from) * ((float) i / (float) steps), mods);

        if (safe != nullptr)
            mouseUp (component, to, mods);
    }

    // Sends the move alone, with no enter or exit, and leaves a press in progress untouched.
    void mouseMove (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods)
    {
        auto& target = targetAt (component, position);
        juce::ModifierKeys::currentModifiers = mods;
        target.mouseMove (makeFreeEvent (target, target.getLocalPoint (&component, position), mods));
    }

    void mouseEnter (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods)
    {
        auto& target = targetAt (component, position);
        juce::ModifierKeys::currentModifiers = mods;
        target.mouseEnter (makeFreeEvent (target, target.getLocalPoint (&component, position), mods));
    }

    void mouseExit (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods)
    {
        // The component being left, whatever lies at the position now.
        juce::ModifierKeys::currentModifiers = mods;
        component.mouseExit (makeFreeEvent (component, position, mods));
    }

    void mouseWheel (juce::Component& component, juce::Point<float> position, float deltaX, float deltaY, juce::ModifierKeys mods)
    {
        // The wheel goes to the deepest child; JUCE's default handler passes it on to the parent
        // when that child does not handle it.
        auto& target = targetAt (component, position);
        juce::MouseWheelDetails wheel;
        wheel.deltaX = deltaX;
        wheel.deltaY = deltaY;
        wheel.isReversed = false;
        wheel.isSmooth = false;
        wheel.isInertial = false;

        juce::ModifierKeys::currentModifiers = mods;
        target.mouseWheelMove (makeFreeEvent (target, target.getLocalPoint (&component, position), mods), wheel);
    }

    // Offers the key to the component and then to its parents until one uses it, whatever has the
    // keyboard focus. Only keyPressed is called; key listeners are not asked.
    bool keyPress (juce::Component& component, const juce::KeyPress& key)
    {
        juce::ModifierKeys::currentModifiers = key.getModifiers();
        juce::Component::SafePointer<juce::Component> target (&component);

        auto used = false;

        while (target != nullptr && ! used)
        {
            used = target->keyPressed (key);

            // The handler may have deleted the component without using the key; the walk then
            // ends, as its parent can no longer be reached.
            if (! used && target != nullptr)
                target = target->getParentComponent();
        }

        juce::ModifierKeys::currentModifiers = {};
        return used;
    }

    //==============================================================================
    namespace
    {
        void walkInto (const juce::PopupMenu& menu, const juce::StringArray& path, std::vector<MenuEntry>& entries)
        {
            // The iterator stays on one level; the recursion below goes into submenus itself, so
            // that the path to each entry is known.
            juce::PopupMenu::MenuItemIterator iterator (menu, false);

            while (iterator.next())
            {
                auto& item = iterator.getItem();

                MenuEntry entry;
                entry.itemID = item.itemID;
                entry.text = item.text;
                entry.shortcutText = item.shortcutKeyDescription;
                entry.isEnabled = item.isEnabled;
                entry.isTicked = item.isTicked;
                entry.isSeparator = item.isSeparator;
                entry.isSectionHeader = item.isSectionHeader;
                entry.hasSubMenu = item.subMenu != nullptr;
                entry.colour = item.colour;
                entry.subMenuDepth = path.size();
                entry.path = path;

                // An item that triggers a command may carry no shortcut text of its own; the first
                // key assigned to the command is used instead.
                if (entry.shortcutText.isEmpty() && item.commandManager != nullptr)
                    if (auto* mappings = item.commandManager->getKeyMappings())
                        if (auto key = mappings->getKeyPressesAssignedToCommand (item.itemID); ! key.isEmpty())
                            entry.shortcutText = key.getReference (0).getTextDescriptionWithIcons();

                entries.push_back (entry);

                if (item.subMenu != nullptr)
                {
                    // A copy, so that the items after this submenu keep the shorter path. Inside
                    // "Insert" > "EQ" an item has the path {"Insert", "EQ"} and depth 2, and it
                    // comes after the entry of its submenu.
                    auto inner = path;
                    inner.add (item.text);
                    walkInto (*item.subMenu, inner, entries);
                }
            }
        }
    }

    std::vector<MenuEntry> walkMenu (const juce::PopupMenu& menu)
    {
        std::vector<MenuEntry> entries;
        walkInto (menu, {}, entries);
        return entries;
    }

    // The first exact match in menu order, at whatever depth; section headers can match too. The
    // result points into entries, so the list must be kept in a variable and left unchanged while
    // it is used.
    const MenuEntry* findMenuEntry (const std::vector<MenuEntry>& entries, const juce::String& text)
    {
        for (auto& entry : entries)
            if (! entry.isSeparator && entry.text == text)
                return &entry;

        return nullptr;
    }

    // ID 0 finds nothing, since JUCE uses it for items that return no result, such as plain
    // submenu titles.
    const MenuEntry* findMenuEntry (const std::vector<MenuEntry>& entries, int itemID)
    {
        for (auto& entry : entries)
            if (! entry.isSeparator && ! entry.isSectionHeader && entry.itemID == itemID && itemID != 0)
                return &entry;

        return nullptr;
    }
}

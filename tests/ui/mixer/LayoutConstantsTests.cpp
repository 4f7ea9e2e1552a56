/*
 * Checks the shared table of layout sizes: its defaults, its reset, and the rules for the
 * listeners that a reset notifies. The difficult cases are listeners that change the list while it
 * is being walked, by removing themselves, deleting another one or adding a new one. The table is
 * a single instance that outlives each test, so listeners on the stack are removed before their
 * test ends. The last test lets several threads ask for the instance at the same moment.
 */
#include "ui/common/LayoutConstants.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace LayoutConstantsTests
{
    // Counts first and then runs the optional hook, so a listener that removes itself or deletes
    // another in the hook has already been counted.
    struct CountingListener : LayoutConstants::Listener
    {
        std::function<void()> onChanged;
        int calls = 0;

        void layoutChanged() override
        {
            ++calls;
            if (onChanged)
                onChanged();
        }
    };

    // Removes itself from the table when it goes, as views must.
    struct RegisteredListener : CountingListener
    {
        // Registers on construction, which fixes its place in the list: ahead of whatever is added
        // later.
        RegisteredListener() { LayoutConstants::getInstance().addListener (this); }
        ~RegisteredListener() override { LayoutConstants::getInstance().removeListener (this); }
    };

    TEST (LayoutConstants, OneInstanceHoldingTheDefaults)
    {
        auto& a = LayoutConstants::getInstance();
        auto& b = LayoutConstants::getInstance();
        EXPECT_EQ (&a, &b);

        EXPECT_EQ (a.channelStrip.stripWidth, 52);
        EXPECT_EQ (a.mainBusStrip.stripWidth, 60);
        EXPECT_EQ (a.fader.thumbSize, 46);
        EXPECT_EQ (a.meterDisplay.meterMinDb, -60);
        EXPECT_EQ (a.meterDisplay.meterMaxDb, 10);
        // Compared as a relation, not a number: the default height is twice the minimum, whatever
        // the minimum is.
        EXPECT_EQ (a.stripBase.defaultFaderHeight, 2 * a.stripBase.minFaderHeight);
        EXPECT_EQ (a.muteSoloButtons.srcMuteLeft, 32);
        EXPECT_EQ (a.muteSoloButtons.srcMuteRight, 138);
        EXPECT_EQ (a.muteSoloButtons.srcSoloLeft, 130);
        EXPECT_EQ (a.muteSoloButtons.srcSoloRight, 240);
        EXPECT_EQ (a.muteSoloButtons.srcButtonTop, 48);
        EXPECT_EQ (a.muteSoloButtons.srcButtonBottom, 200);
        EXPECT_EQ (a.mainComponent.minSidebarWidth, 150);
        EXPECT_EQ (a.mainComponent.maxSidebarWidth, 400);
        EXPECT_EQ (a.insertChain.slotHeight, 14);
    }

    TEST (LayoutConstants, ResetRestoresValuesChangedByHand)
    {
        auto& layout = LayoutConstants::getInstance();
        // The fields are public and take any value, even -1; nothing is checked until the reset
        // writes the defaults back.
        layout.channelStrip.stripWidth = 999;
        layout.routingMatrix.cellSize = -1;
        layout.resetToDefaults();
        EXPECT_EQ (layout.channelStrip.stripWidth, 52);
        EXPECT_EQ (layout.routingMatrix.cellSize, 24);
    }

    TEST (LayoutConstants, ListenerRegistrationRules)
    {
        auto& layout = LayoutConstants::getInstance();
        CountingListener twice, removedUnknown;

        // Added twice but called once per reset, and a null pointer is ignored.
        layout.addListener (&twice);
        layout.addListener (&twice);
        layout.addListener (nullptr);
        layout.removeListener (&removedUnknown); // never added: no effect

        layout.resetToDefaults();
        EXPECT_EQ (twice.calls, 1);
        EXPECT_EQ (removedUnknown.calls, 0);

        // One removal is enough although the listener was added twice; the count stays at 1
        // through the next reset.
        layout.removeListener (&twice);
        layout.resetToDefaults();
        EXPECT_EQ (twice.calls, 1);
    }

    TEST (LayoutConstants, SelfRemovalDoesNotDisturbTheOthers)
    {
        auto& layout = LayoutConstants::getInstance();
        CountingListener first, self, last;
        // The list changes while it is being walked. Without care, last would move into the gap
        // and be skipped, so its count is the one to watch.
        self.onChanged = [&] { layout.removeListener (&self); };

        layout.addListener (&first);
        layout.addListener (&self);
        layout.addListener (&last);
        layout.resetToDefaults();
        EXPECT_EQ (first.calls, 1);
        EXPECT_EQ (self.calls, 1);
        EXPECT_EQ (last.calls, 1);

        // The second reset shows that the removal has lasted: self stays at 1 while last goes on
        // to 2.
        layout.resetToDefaults();
        EXPECT_EQ (self.calls, 1);
        EXPECT_EQ (last.calls, 2);

        // Both live on the stack, and the table would otherwise keep pointers to them after the
        // test.
        layout.removeListener (&first);
        layout.removeListener (&last);
    }

    TEST (LayoutConstants, ListenerDeletedByAnEarlierOneIsNotCalled)
    {
        auto& layout = LayoutConstants::getInstance();
        CountingListener killer;
        // Its constructor has already put it ahead of the killer, which is why it is removed and
        // added again below.
        auto victim = std::make_unique<RegisteredListener>();
        layout.addListener (&killer);
        // Registered after the killer, so it is still ahead in the copy being notified.
        layout.removeListener (victim.get());
        layout.addListener (victim.get());
        // Runs the victim's destructor in the middle of the notification, and with it
        // removeListener().
        killer.onChanged = [&] { victim.reset(); };

        layout.resetToDefaults(); // a call on the freed listener would be reported by AddressSanitizer
        EXPECT_EQ (killer.calls, 1);
        EXPECT_EQ (victim, nullptr);

        layout.removeListener (&killer);
    }

    TEST (LayoutConstants, ListenerAddedDuringNotificationWaitsForTheNextReset)
    {
        auto& layout = LayoutConstants::getInstance();
        CountingListener adder, late;
        // Runs at each reset. The first one adds late, which is not called yet; the second one
        // calls it once, and adding it again then has no effect, so its count is 1.
        adder.onChanged = [&] { layout.addListener (&late); };
        layout.addListener (&adder);

        layout.resetToDefaults();
        EXPECT_EQ (late.calls, 0);
        layout.resetToDefaults();
        EXPECT_EQ (late.calls, 1);

        layout.removeListener (&adder);
        layout.removeListener (&late);
    }

    TEST (LayoutConstants, ConcurrentFirstCallsSeeOneInstance)
    {
        // CTest runs every test in a process of its own, so these are the first calls.
        std::vector<std::thread> threads;
        // One element per thread. The vector is not resized while they run and each thread writes
        // its own element, so no lock is needed.
        std::vector<LayoutConstants*> seen (8, nullptr);
        // Holds the threads back until all of them have been created; otherwise the first could
        // finish its call before the last one exists.
        std::atomic<bool> go { false };
        for (size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back ([&, i]
                                  {
                                      while (! go.load())
                                          std::this_thread::yield();
                                      seen[i] = &LayoutConstants::getInstance();
                                  });
        go = true;
        // Joining comes before reading: it makes the pointers written by the threads visible here.
        for (auto& t : threads)
            t.join();
        for (auto* p : seen)
        {
            EXPECT_EQ (p, seen.front());
            // The instance must also be fully built, with its defaults in place, and not just have
            // the same address for all.
            EXPECT_EQ (p->channelStrip.stripWidth, 52);
        }
    }
} // namespace LayoutConstantsTests

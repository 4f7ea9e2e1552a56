/*
 * Checks that each way of writing a send's level, enabled flag or tap point moves the count kept
 * by LiveSettingChanges, and that constructing an AuxSend moves it too. The helper compares the
 * count before and after a callable, and the test runs it over assignment, store and exchange for
 * each setting. All writes act on one send, so the values compared near the end are those written
 * last.
 */
#include "model/AuxSend.h"
#include "model/LiveSetting.h"

#include <gtest/gtest.h>

namespace
{
    template <typename Write>
    bool advancesTheCount (Write&& write)
    {
        auto const before = Okari::LiveSettingChanges::current();
        write();
        // Asks for a difference and not for a rise by exactly one, so a write may count more than
        // once.
        return Okari::LiveSettingChanges::current() != before;
    }
} // namespace

// The audio thread compares a channel's sends only after the count of live
// setting changes moved: a write that does not move it would go unheard.
TEST (LiveSetting, EveryWriteOfASendSettingAndEveryNewSendAdvanceTheChangeCount)
{
    Okari::AuxSend send ("send", "aux");

    EXPECT_TRUE (advancesTheCount ([&]
                                   { send.sendLevel = -6.0f; }));
    EXPECT_TRUE (advancesTheCount ([&]
                                   { send.sendLevel.store (-7.0f); }));
    EXPECT_TRUE (advancesTheCount ([&]
                                   { send.sendLevel.exchange (-8.0f); }));
    EXPECT_TRUE (advancesTheCount ([&]
                                   { send.sendEnabled = false; }));
    EXPECT_TRUE (advancesTheCount ([&]
                                   { send.sendEnabled.store (true); }));
    EXPECT_TRUE (advancesTheCount ([&]
                                   { send.sendEnabled.exchange (false); }));
    EXPECT_TRUE (advancesTheCount ([&]
                                   { send.tapPoint = Okari::AuxSend::PostFader; }));
    EXPECT_TRUE (advancesTheCount ([&]
                                   { send.tapPoint.store (Okari::AuxSend::PreFader); }));
    EXPECT_TRUE (advancesTheCount ([&]
                                   { send.tapPoint.exchange (Okari::AuxSend::PostFader); }));
    // The exchange above already left the level at -8, so this write changes no value and must
    // still count.
    EXPECT_TRUE (advancesTheCount ([&]
                                   { send.sendLevel = -8.0f; }))
        << "the same value again";
    EXPECT_TRUE (advancesTheCount ([]
                                   { Okari::AuxSend another ("another", "aux"); }))
        << "a new send";

    EXPECT_EQ (send.sendLevel.load(), -8.0f);
    EXPECT_FALSE (send.sendEnabled.load());
    EXPECT_EQ (send.tapPoint.load(), Okari::AuxSend::PostFader);

    // Reading changes nothing.
    EXPECT_FALSE (advancesTheCount ([&]
                                    { EXPECT_EQ (static_cast<float> (send.sendLevel) + send.tapPoint, -7.0f); }));
}

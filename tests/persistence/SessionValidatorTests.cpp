/*
 * Runs SessionValidator::validate on small sessions built in memory and compares the error and
 * warning lists it returns with exact texts. The builders give a session that passes, and a test
 * then breaks chosen fields or adds mixers, channels and routes before validating. Because whole
 * lists are compared, the order of the messages and the absence of further ones are checked too.
 * Errors make a session invalid, while warnings alone leave it valid. Where the logged text
 * matters, a log capture is opened before the validator runs.
 */
#include "SessionFixtures.h"
#include "persistence/SessionValidator.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Okari;
using OkariTest::makeRoute;

namespace
{
    using Lines = std::vector<std::string>;

    /** Named, version 1, pan law -3 dB, 48 kHz, no hardware channels. */
    SessionConfig emptySession()
    {
        // The name has to be set because an empty one draws a warning, which would break the tests
        // that expect an empty warnings list.
        SessionConfig session;
        session.sessionName = "Show";
        return session;
    }

    /** Mixer "mx" ("Main") with the regular channels "ch_a" and "ch_b". */
    SessionConfig oneMixer()
    {
        // New mixer and channel objects are made on each call, so a test holding two of these
        // sessions can change one without touching the other.
        auto session = emptySession();
        auto mixer = std::make_shared<MixerConfig> ("mx", "Main");
        mixer->addChannel (std::make_shared<ChannelConfig> ("ch_a", "A", ChannelConfig::Mono, ChannelConfig::Regular));
        mixer->addChannel (std::make_shared<ChannelConfig> ("ch_b", "B", ChannelConfig::Mono, ChannelConfig::Regular));
        session.mixers.push_back (mixer);
        return session;
    }

    // Refers to the object the session itself holds, so an assignment through it is seen by the
    // next validate. Both indexes must exist and the channel pointer there must not be null.
    ChannelConfig& channel (SessionConfig& session, size_t mixer, size_t index)
    {
        return *session.mixers[mixer]->channels[index];
    }
} // namespace

TEST (SessionValidator, EmptySessionPassesWithoutWarnings)
{
    OkariTest::LogFileCapture log;
    auto const result = SessionValidator::validate (emptySession());

    EXPECT_TRUE (result.valid);
    EXPECT_TRUE (result.errors.empty());
    EXPECT_TRUE (result.warnings.empty());
    EXPECT_EQ (result.errorsText(), "");

    auto const text = log.text();
    EXPECT_NE (text.find ("[INFO]    Validating session: Show\n"), std::string::npos);
    EXPECT_NE (text.find ("[INFO]    Session validation passed with no warnings\n"), std::string::npos);
}

TEST (SessionValidator, IdsAreUniqueAcrossMixersAndChannels)
{
    auto session = oneMixer();
    auto second = std::make_shared<MixerConfig> ("mx2", "Second");
    // Mixers and channels share one set of ids, so repeating "ch_a" from another mixer counts as a
    // duplicate even though the two channels have different parents.
    second->addChannel (std::make_shared<ChannelConfig> ("ch_a", "Copy", ChannelConfig::Mono, ChannelConfig::Regular));
    second->addChannel (std::make_shared<ChannelConfig> ("mx2", "Named like its mixer", ChannelConfig::Mono, ChannelConfig::Regular));
    // An empty id gets its own message and is not reported as a duplicate.
    second->addChannel (std::make_shared<ChannelConfig> ("", "Nameless id", ChannelConfig::Mono, ChannelConfig::Regular));
    session.mixers.push_back (second);

    auto const result = SessionValidator::validate (session);
    EXPECT_FALSE (result.valid);
    // The channel named like its mixer also feeds itself in the routing graph.
    EXPECT_EQ (result.errors, (Lines{ "Duplicate ID found: 'ch_a'", "Duplicate ID found: 'mx2'", "Empty ID found",
                                      "Routing configuration contains circular dependencies" }));
}

TEST (SessionValidator, MixerAndChannelChecks)
{
    auto session = oneMixer();
    auto empty = std::make_shared<MixerConfig> ("mx_empty", "");
    empty->mainBusGainDb = 10.5f;
    session.mixers.push_back (empty);
    // Null entries in either list must be reported and stepped over, and the checks on their
    // neighbours still have to run.
    session.mixers.push_back (nullptr);
    session.mixers[0]->channels.push_back (nullptr);

    auto orphan = std::make_shared<ChannelConfig> ("ch_c", "", ChannelConfig::Mono, ChannelConfig::Regular);
    // Pushed straight into the list, not through addChannel, so that the foreign parent id stays
    // as set here.
    orphan->parentMixerId = "elsewhere";
    session.mixers[0]->channels.push_back (orphan);

    channel (session, 0, 0).gainDb = -95.0f;
    // Half a dB below the lower bound of -100, so this is an error and the "very low gain" warning
    // is not added on top. Channel "A" at -95 is within the range and gets just the warning.
    channel (session, 0, 1).gainDb = -100.5f;
    channel (session, 0, 1).pan = 1.5f;

    auto const result = SessionValidator::validate (session);
    // Messages follow the session's own order: the channels of the first mixer, then the second
    // mixer, then the null one. Within channel "B" the gain comes before the pan, and one bad
    // value does not hide the other.
    EXPECT_EQ (result.errors, (Lines{ "Channel 'B' has gain (-100.500000 dB) outside valid range [-100.000000, 10.000000]",
                                      "Channel 'B' has invalid pan value: 1.500000 (must be in range [-1.0, 1.0])",
                                      "Null channel pointer found in mixer Main",
                                      "Channel '' has invalid parent mixer ID (expected 'mx', got 'elsewhere')",
                                      "Mixer '' has main bus gain (10.500000 dB) outside valid range [-100.000000, 10.000000]",
                                      "Null mixer pointer found in session" }));
    EXPECT_EQ (result.warnings, (Lines{ "Channel 'A' has very low gain: -95.000000 dB",
                                        "Channel with ID 'ch_c' has empty name",
                                        "Mixer with ID 'mx_empty' has empty name",
                                        "Mixer '' has no channels" }));
}

TEST (SessionValidator, RangeBoundsAreInclusive)
{
    auto session = oneMixer();
    session.mixers[0]->mainBusGainDb = 10.0f;
    channel (session, 0, 0).gainDb = -100.0f;
    channel (session, 0, 0).pan = -1.0f;
    channel (session, 0, 1).gainDb = -90.0f;
    channel (session, 0, 1).pan = 1.0f;
    // Lower end of the typical pan law range. A breach would show up as an extra warning in the
    // list below, not as an error.
    session.panLaw = -10.0f;

    auto result = SessionValidator::validate (session);
    EXPECT_TRUE (result.valid);
    // -100 dB is within range but still very low; -90 dB is not.
    EXPECT_EQ (result.warnings, (Lines{ "Channel 'A' has very low gain: -100.000000 dB" }));

    session.panLaw = 0.0f;
    EXPECT_TRUE (SessionValidator::validate (session).valid);
}

TEST (SessionValidator, NumbersThatAreNotFiniteAreErrors)
{
    auto session = oneMixer();
    // NaN compares false with both bounds, so a check written as "below the minimum or above the
    // maximum" would let it through.
    channel (session, 0, 0).gainDb = std::nanf ("");
    channel (session, 0, 1).pan = INFINITY;
    session.mixers[0]->mainBusGainDb = -INFINITY;
    // A finite pan law outside its range is a warning, but one that is not finite is an error and
    // must not add the range warning as well.
    session.panLaw = std::nanf ("");
    session.meterConfig.rmsWindowMs = INFINITY;
    session.routing.connections.push_back (makeRoute (HardwareInput, "hw_in_0", 0, MixerChannel, "ch_a", 0, std::nanf ("")));
    // Gives the session one input channel, so "hw_in_0" exists and the warnings list can stay
    // empty.
    session.hwConfig.inputChannelNames = { "In" };

    auto const result = SessionValidator::validate (session);
    EXPECT_FALSE (result.valid);
    EXPECT_EQ (result.errors, (Lines{ "Mixer 'Main' has main bus gain (-inf dB) outside valid range [-100.000000, 10.000000]",
                                      "Channel 'A' has gain (nan dB) outside valid range [-100.000000, 10.000000]",
                                      "Channel 'B' has invalid pan value: inf (must be in range [-1.0, 1.0])",
                                      "Routing connection from 'hw_in_0' to 'ch_a' has a gain that is not a finite number: nan dB",
                                      "Pan law is not a finite number: nan",
                                      "Meter setting 'rmsWindowMs' is not a finite number: inf" }));
    EXPECT_TRUE (result.warnings.empty());
}

TEST (SessionValidator, SendLevelsHaveTheChannelGainBounds)
{
    auto session = oneMixer();
    // Adding an aux channel gives the mixer's regular channels a send to it, which is why
    // auxSends[0] can be used below without being created here.
    session.mixers[0]->addChannel (std::make_shared<ChannelConfig> ("fx", "FX", ChannelConfig::Stereo, ChannelConfig::Aux));
    channel (session, 0, 0).auxSends[0]->sendLevel = 10.0f;
    channel (session, 0, 1).auxSends[0]->sendLevel = 12.0f;

    auto result = SessionValidator::validate (session);
    EXPECT_EQ (result.errors, (Lines{ "Channel 'B' has aux send level (12.000000 dB) to 'fx' outside valid range [-100.000000, 10.000000]" }));

    // The same session is validated again. The 12 dB error from the first run must be gone, since
    // a result holds the findings of its own run.
    channel (session, 0, 1).auxSends[0]->sendLevel = std::nanf ("");
    channel (session, 0, 0).auxSends[0]->sendLevel = -100.0f;
    result = SessionValidator::validate (session);
    EXPECT_EQ (result.errors, (Lines{ "Channel 'B' has aux send level (nan dB) to 'fx' outside valid range [-100.000000, 10.000000]" }));
}

TEST (SessionValidator, RoutingTypesIdsGainsAndSelfLoops)
{
    auto session = oneMixer();
    session.ipcConfig.setChannelCounts (2, 2);
    session.hwConfig.outputChannelNames = { "L", "R" };
    auto& routes = session.routing.connections;
    routes.push_back (makeRoute (DawReturn, "ipc_out_0", 0, DawSend, "ipc_in_0", 0, 50.0f)); // refused before any other check
    // 7 is no known node type, so it is printed as "Unknown". The route is refused on its types,
    // and the id "x" gets no message of its own.
    routes.push_back (makeRoute (DawReturn, "ipc_out_0", 0, 7, "x", 0));
    routes.push_back (makeRoute (5, "y", 0, MixerChannel, "ch_a", 0));
    // Both ends are looked up, so one route can give two errors, the source first.
    routes.push_back (makeRoute (MixerMainBus, "mx_gone", 0, MixerChannel, "ch_gone", 0));
    // 12 dB on a route is just a warning, whereas the same level on an aux send is an error.
    routes.push_back (makeRoute (MixerMainBus, "mx", 0, HardwareOutput, "hw_out_1", 0, 12.0f));
    routes.push_back (makeRoute (HardwareInput, "loop", 0, HardwareOutput, "loop", 0));
    // The same route twice gives the error twice: self-loops are reported per route, not per node.
    // The ids alone decide, as the two ends differ in type.
    routes.push_back (makeRoute (HardwareInput, "loop", 0, HardwareOutput, "loop", 0));

    auto const result = SessionValidator::validate (session);
    EXPECT_EQ (result.errors, (Lines{ "Cannot route a DAW return directly to a DAW send (inter-DAW routing is not supported)",
                                      "Cannot route from DAW Return to Unknown (incompatible types)",
                                      "Cannot route from Unknown to Mixer Channel (incompatible types)",
                                      "Routing connection references invalid source ID: 'mx_gone'",
                                      "Routing connection references invalid destination ID: 'ch_gone'",
                                      "Routing connection forms a self-loop (source and destination are the same node): 'loop'",
                                      "Routing connection forms a self-loop (source and destination are the same node): 'loop'" }));
    EXPECT_EQ (result.warnings, (Lines{ "Routing connection from 'mx' to 'hw_out_1' has gain outside recommended range: 12.000000 dB" }));
}

TEST (SessionValidator, FeedbackThroughTheMainBusIsACycle)
{
    auto session = oneMixer();
    // No route leads from "ch_a" to "mx", but a channel feeds the mixer it belongs to. The loop is
    // therefore ch_a, mx, ch_a.
    session.routing.connections.push_back (makeRoute (MixerMainBus, "mx", 0, MixerChannel, "ch_a", 0));
    EXPECT_EQ (SessionValidator::validate (session).errors, (Lines{ "Routing configuration contains circular dependencies" }));

    auto crossed = oneMixer();
    auto other = std::make_shared<MixerConfig> ("mx2", "Other");
    other->addChannel (std::make_shared<ChannelConfig> ("ch_x", "X", ChannelConfig::Mono, ChannelConfig::Regular));
    crossed.mixers.push_back (other);
    // One way only: mx feeds ch_x, which feeds mx2, and nothing leads back, so this is valid.
    crossed.routing.connections.push_back (makeRoute (MixerMainBus, "mx", 0, MixerChannel, "ch_x", 0));
    EXPECT_TRUE (SessionValidator::validate (crossed).valid);
    // Closes the loop across both mixers: mx, ch_x, mx2, ch_b, mx.
    crossed.routing.connections.push_back (makeRoute (MixerMainBus, "mx2", 0, MixerChannel, "ch_b", 0));
    crossed.routing.connections.back().enabled = false; // a switched-off route still closes the loop
    EXPECT_EQ (SessionValidator::validate (crossed).errors, (Lines{ "Routing configuration contains circular dependencies" }));
}

TEST (SessionValidator, HardwareReferencesUseTheChannelInTheId)
{
    auto session = oneMixer();
    session.hwConfig.inputChannelNames = { "In 1", "In 2" };
    session.hwConfig.outputChannelNames = { "Out 1", "Out 2" };
    auto& routes = session.routing.connections;
    routes.push_back (makeRoute (HardwareInput, "hw_in_1", 0, MixerChannel, "ch_a", 0));
    // The channel argument is 0, which would be in range. The warning names channel 5, so the
    // number is taken from the id.
    routes.push_back (makeRoute (HardwareInput, "hw_in_5", 0, MixerChannel, "ch_b", 0));
    // The index argument still matters when negative: that is an error, although the id names an
    // existing channel.
    routes.push_back (makeRoute (HardwareInput, "hw_in_0", -1, MixerChannel, "ch_b", 1));
    routes.push_back (makeRoute (MixerMainBus, "mx", 0, HardwareOutput, "hw_out_1", 0));
    // With two outputs the valid numbers are 0 and 1, so 2 is the first one beyond the end.
    routes.push_back (makeRoute (MixerMainBus, "mx", 1, HardwareOutput, "hw_out_2", 0));
    routes.push_back (makeRoute (MixerMainBus, "mx", 1, HardwareOutput, "hw_out_0", -3));
    session.hwConfig.sampleRate = 0;
    // The range warnings still speak of 2 output channels, so that limit comes from the list of
    // names and not from this count.
    session.hwConfig.numOutputChannels = -1;

    auto const result = SessionValidator::validate (session);
    EXPECT_EQ (result.errors, (Lines{ "Routing has a negative hardware input channel index: -1",
                                      "Routing has a negative hardware output channel index: -3",
                                      "Invalid sample rate: 0",
                                      "Invalid hardware channel counts" }));
    EXPECT_EQ (result.warnings, (Lines{ "Routing references hardware input channel 5 beyond the session's 2 input channels",
                                        "Routing references hardware output channel 2 beyond the session's 2 output channels" }));
}

TEST (SessionValidator, DawChannelReferences)
{
    auto session = oneMixer();
    // Inputs come first, then outputs: one channel for sends to the DAW and two for returns from
    // it.
    session.ipcConfig.setChannelCounts (1, 2);
    auto& routes = session.routing.connections;
    routes.push_back (makeRoute (DawReturn, "ipc_out_1", 1, MixerChannel, "ch_a", 0));
    // Unlike hardware routes, the index argument is what counts here. The id is the same as in the
    // route above, yet index 2 is beyond the two outputs while index 1 is not.
    routes.push_back (makeRoute (DawReturn, "ipc_out_1", 2, MixerChannel, "ch_a", 1));
    routes.push_back (makeRoute (DawReturn, "ipc_out_0", -1, MixerChannel, "ch_b", 0));
    routes.push_back (makeRoute (MixerMainBus, "mx", 0, DawSend, "ipc_in_0", 1));
    routes.push_back (makeRoute (MixerMainBus, "mx", 1, DawSend, "ipc_in_0", -2));

    auto const result = SessionValidator::validate (session);
    EXPECT_EQ (result.errors, (Lines{ "Routing has a negative IPC output channel index: -1", "Routing has a negative IPC input channel index: -2" }));
    EXPECT_EQ (result.warnings, (Lines{ "Routing references IPC output channel 2 beyond the session's 2 IPC output channels",
                                        "Routing references IPC input channel 1 beyond the session's 1 IPC input channels" }));
}

TEST (SessionValidator, GlobalSettingsAndTheLoggedVerdict)
{
    auto session = emptySession();
    session.version = 0;
    session.sessionName = "";
    session.panLaw = -12.0f;

    {
        // The inner scope ends this capture before the next one is opened, so the two verdicts are
        // read from separate logs.
        OkariTest::LogFileCapture log;
        auto const result = SessionValidator::validate (session);
        EXPECT_EQ (result.warnings, (Lines{ "Pan law (-12.000000 dB) outside typical range [-10.0, 0.0]", "Session has empty name" }));
        EXPECT_EQ (result.errors, (Lines{ "Invalid session version: 0" }));
        EXPECT_EQ (result.warningsText(), "Pan law (-12.000000 dB) outside typical range [-10.0, 0.0]\nSession has empty name");

        auto const text = log.text();
        EXPECT_NE (text.find ("[ERROR]   Session validation failed with errors:\nInvalid session version: 0\n"), std::string::npos) << text;
        // When there are errors the log lists just those; the warnings are left to the returned
        // result.
        EXPECT_EQ (text.find ("Session has empty name"), std::string::npos);
    }

    // With the version valid again just the two warnings remain, so the session passes and the
    // verdict is logged as a warning that lists them.
    session.version = 1;
    {
        OkariTest::LogFileCapture log;
        EXPECT_TRUE (SessionValidator::validate (session).valid);
        EXPECT_NE (log.text().find ("[WARNING] Session validation passed with warnings:\nPan law (-12.000000 dB) outside typical range [-10.0, 0.0]\nSession has empty name\n"),
                   std::string::npos);
    }
}

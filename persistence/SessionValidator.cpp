/*
 * Checks a whole session in one run and collects the findings as errors, which make it invalid,
 * and warnings, which do not. The run first walks the mixers and their channels, which fills
 * seenIds, and then checks the routes, which look their ids up there, so the walk must stay first.
 * The checks append to one shared result and carry on after a finding, so a single run can report
 * several problems. Float values are tested so that NaN ends as an error instead of slipping
 * through a comparison.
 */
#include "persistence/SessionValidator.h"

#include "logging/ConsoleLogger.h"
#include "model/RoutingGraph.h"
#include "model/RoutingRules.h"

#include <cmath>
#include <cstdio>

namespace
{
    std::string joinLines (const std::vector<std::string>& lines)
    {
        std::string text;

        for (size_t i = 0; i < lines.size(); ++i)
            text += (i > 0 ? "\n" : "") + lines[i];

        return text;
    }

    // Reals in messages read as the C format "%f" writes them.
    std::string real (double value)
    {
        // The callers pass floats, whose longest text is 47 characters (sign, 39 digits, point and
        // 6 decimals), so 64 is enough; snprintf would cut a longer text rather than overrun.
        char buffer[64];
        std::snprintf (buffer, sizeof (buffer), "%f", value);
        return buffer;
    }

    // NaN fails both comparisons, so it counts as outside.
    bool within (float value, float low, float high)
    {
        return value >= low && value <= high;
    }

    std::string gainRange()
    {
        return "[" + real (SessionValidator::minGainDb) + ", " + real (SessionValidator::maxGainDb) + "]";
    }

    /** The n of an endpoint id "<prefix><n>", or -1 when the id has another form. */
    long long endpointNumber (const std::string& id, const std::string& prefix)
    {
        // An id equal to the bare prefix is refused too, so the loop below has at least one
        // character to read: "hw_in_7" gives 7, while "hw_in_" and "hw_in_2b" give -1.
        if (id.size() <= prefix.size() || id.compare (0, prefix.size(), prefix) != 0)
            return -1;

        long long number = 0;

        for (auto i = prefix.size(); i < id.size(); ++i)
        {
            if (id[i] < '0' || id[i] > '9')
                return -1;

            // Anything this large is beyond every list; stop before overflowing.
            if (number > 1000000000LL)
                return number;

            // The largest value multiplied here is 1000000000, so the result stays near ten
            // billion and fits a long long.
            number = number * 10 + (id[i] - '0');
        }

        return number;
    }
} // namespace

std::string ValidationResult::errorsText() const
{
    return joinLines (errors);
}

std::string ValidationResult::warningsText() const
{
    return joinLines (warnings);
}

// The only place that clears valid, so errors must be added through here for the flag and the list
// to agree.
void ValidationResult::addError (std::string text)
{
    valid = false;
    errors.push_back (std::move (text));
}

void ValidationResult::addWarning (std::string text)
{
    warnings.push_back (std::move (text));
}

//==============================================================================
ValidationResult SessionValidator::validate (const Okari::SessionConfig& session)
{
    auto& logger = ConsoleLogger::getInstance();
    logger.log (Info, "Validating session: " + session.sessionName);

    SessionValidator validator (session);

    for (auto const& mixer : session.mixers)
    {
        if (mixer == nullptr)
        {
            validator.result.addError ("Null mixer pointer found in session");
            continue;
        }

        validator.validateIds (mixer->id);
        validator.validateMixers (*mixer);

        for (auto const& channel : mixer->channels)
        {
            if (channel == nullptr)
            {
                validator.result.addError ("Null channel pointer found in mixer " + mixer->name);
                continue;
            }

            // Mixers and channels share one id set, so a channel with the id of a mixer counts as
            // a duplicate.
            validator.validateIds (channel->id);

            if (channel->parentMixerId != mixer->id)
                validator.result.addError ("Channel '" + channel->name + "' has invalid parent mixer ID (expected '" + mixer->id
                                           + "', got '" + channel->parentMixerId + "')");

            validator.validateChannels (*channel, *mixer);
        }
    }

    // From here on seenIds is complete; run earlier, a route to a channel of a later mixer would
    // be reported as invalid.
    validator.validateRouting();
    validator.validateHardwareReferences();
    validator.validateIPCReferences();
    validator.validateGlobalSettings();

    auto& result = validator.result;

    if (! result.valid)
        logger.log (Error, "Session validation failed with errors:\n" + result.errorsText());
    else if (! result.warnings.empty())
        logger.log (Warning, "Session validation passed with warnings:\n" + result.warningsText());
    else
        logger.log (Info, "Session validation passed with no warnings");

    return std::move (result);
}

// An empty id is refused before the insert and so never enters seenIds, which means a route naming
// an empty mixer or channel id fails the lookup in validateRouting. The insert reports false for
// an id already present: an id used three times gives two errors.
bool SessionValidator::validateIds (const std::string& id)
{
    if (id.empty())
    {
        result.addError ("Empty ID found");
        return false;
    }

    if (! seenIds.insert (id).second)
    {
        result.addError ("Duplicate ID found: '" + id + "'");
        return false;
    }

    return true;
}

void SessionValidator::validateMixers (const Okari::MixerConfig& mixer)
{
    auto const gain = mixer.mainBusGainDb.load();

    if (! within (gain, minGainDb, maxGainDb))
        result.addError ("Mixer '" + mixer.name + "' has main bus gain (" + real (gain) + " dB) outside valid range " + gainRange());

    if (mixer.name.empty())
        result.addWarning ("Mixer with ID '" + mixer.id + "' has empty name");

    if (mixer.channels.empty())
        result.addWarning ("Mixer '" + mixer.name + "' has no channels");
}

void SessionValidator::validateChannels (const Okari::ChannelConfig& channel, const Okari::MixerConfig&)
{
    auto const gain = channel.gainDb.load();
    auto const pan = channel.pan.load();

    // The warning sits in the else branch, so a gain draws one finding at most: -100.5 is an
    // error, -100 and -95 are warnings, -90 passes.
    if (! within (gain, minGainDb, maxGainDb))
        result.addError ("Channel '" + channel.name + "' has gain (" + real (gain) + " dB) outside valid range " + gainRange());
    else if (gain < -90.0f)
        result.addWarning ("Channel '" + channel.name + "' has very low gain: " + real (gain) + " dB");

    if (! within (pan, -1.0f, 1.0f))
        result.addError ("Channel '" + channel.name + "' has invalid pan value: " + real (pan) + " (must be in range [-1.0, 1.0])");

    if (channel.name.empty())
        result.addWarning ("Channel with ID '" + channel.id + "' has empty name");

    // Send levels reach the audio thread as they stand, like channel gains.
    for (auto const& send : channel.auxSends)
    {
        if (send == nullptr)
            continue;

        auto const level = send->sendLevel.load();

        if (! within (level, minGainDb, maxGainDb))
            result.addError ("Channel '" + channel.name + "' has aux send level (" + real (level) + " dB) to '" + send->targetAuxId
                             + "' outside valid range " + gainRange());
    }
}

// Builds a graph with mixers, channels and route ends as nodes, then tests it for a cycle. A route
// is added only if its types fit and its two ends differ; an unknown id or a bad gain is reported,
// but the route still enters the graph, so the cycle test covers it as well.
void SessionValidator::validateRouting()
{
    Okari::RoutingGraph graph;

    for (auto const& mixer : session.mixers)
    {
        if (mixer == nullptr)
            continue;

        graph.addNode ({ mixer->id, 5, 2, mixer->name });

        for (auto const& channel : mixer->channels)
        {
            if (channel == nullptr)
                continue;

            // A channel feeds its own mixer.
            graph.addNode ({ channel->id, 4, 1, channel->name });
            // This edge lets a cycle through a mixer show: a route from mixer A back to its own
            // channel c gives A to c, and c to A comes from here.
            graph.addEdge (channel->id, mixer->id, 0.0f);
        }
    }

    for (auto const& connection : session.routing.connections)
    {
        auto const source = connection.sourceType;
        auto const destination = connection.destinationType;

        if (destination < Okari::MixerChannel || destination > Okari::HardwareOutput || ! Okari::isTypeCompatible (source, destination))
        {
            result.addError (Okari::checkTypeCompatibility (source, destination));
            continue;
        }

        // Only mixer bus sources and channel destinations are looked up, because seenIds holds
        // just mixer and channel ids; hardware and DAW ends are judged by the two reference
        // checks.
        if (source == Okari::MixerMainBus && seenIds.count (connection.sourceId) == 0)
            result.addError ("Routing connection references invalid source ID: '" + connection.sourceId + "'");

        if (destination == Okari::MixerChannel && seenIds.count (connection.destinationId) == 0)
            result.addError ("Routing connection references invalid destination ID: '" + connection.destinationId + "'");

        auto const gain = connection.gainDb.load();

        // The finite test must come first: NaN is neither below -100 nor above 10, so the range
        // test would let it pass unnoticed. A finite gain out of range is only a warning here,
        // while for a channel it is an error.
        if (! std::isfinite (gain))
            result.addError ("Routing connection from '" + connection.sourceId + "' to '" + connection.destinationId
                             + "' has a gain that is not a finite number: " + real (gain) + " dB");
        else if (gain < -100.0f || gain > 10.0f)
            result.addWarning ("Routing connection from '" + connection.sourceId + "' to '" + connection.destinationId
                               + "' has gain outside recommended range: " + real (gain) + " dB");

        // The skip keeps the route out of the graph, so it is reported as a self-loop and not seen
        // again by the cycle test.
        if (connection.sourceId == connection.destinationId)
        {
            result.addError ("Routing connection forms a self-loop (source and destination are the same node): '" + connection.sourceId + "'");
            continue;
        }

        graph.addNode ({ connection.sourceId, 4, 1, connection.sourceId });
        graph.addNode ({ connection.destinationId, 4, 1, connection.destinationId });
        graph.addEdge (connection.sourceId, connection.destinationId, gain);
    }

    if (Okari::hasRoutingCycle (graph))
        result.addError ("Routing configuration contains circular dependencies");
}

void SessionValidator::validateHardwareReferences()
{
    auto const& hardware = session.hwConfig;

    // Routes always carry channel index 0 for hardware ends and the channel
    // counts are not stored in the file: the channel is the n of "hw_in_<n>",
    // and what exists is what has a name.
    auto const inputs = (long long)hardware.inputChannelNames.size();
    // Signed, like the input count, because endpointNumber can return -1: compared with an
    // unsigned size, -1 would turn into a huge number and draw a warning.
    auto const outputs = (long long)hardware.outputChannelNames.size();

    for (auto const& connection : session.routing.connections)
    {
        if (connection.sourceType == Okari::HardwareInput)
        {
            // The index is only tested for its sign; the channel comes from the id. With 8 names
            // "hw_in_7" passes and "hw_in_8" warns, and an id of another form gives -1, which is
            // never past the end.
            if (connection.sourceChannelIndex < 0)
                result.addError ("Routing has a negative hardware input channel index: " + std::to_string (connection.sourceChannelIndex));
            else if (auto const n = endpointNumber (connection.sourceId, "hw_in_"); n >= inputs)
                result.addWarning ("Routing references hardware input channel " + std::to_string (n) + " beyond the session's "
                                   + std::to_string (inputs) + " input channels");
        }

        if (connection.destinationType == Okari::HardwareOutput)
        {
            if (connection.destinationChannelIndex < 0)
                result.addError ("Routing has a negative hardware output channel index: " + std::to_string (connection.destinationChannelIndex));
            else if (auto const n = endpointNumber (connection.destinationId, "hw_out_"); n >= outputs)
                result.addWarning ("Routing references hardware output channel " + std::to_string (n) + " beyond the session's "
                                   + std::to_string (outputs) + " output channels");
        }
    }

    if (hardware.sampleRate < 1)
        result.addError ("Invalid sample rate: " + std::to_string (hardware.sampleRate));

    if (hardware.numInputChannels < 0 || hardware.numOutputChannels < 0)
        result.addError ("Invalid hardware channel counts");
}

void SessionValidator::validateIPCReferences()
{
    // The names cross over: a DawSend destination indexes ipcConfig.inputs and a DawReturn source
    // indexes ipcConfig.outputs, so exchanging the two sizes would test each end against the wrong
    // list.
    auto const sends = (long long)session.ipcConfig.inputs.size();
    auto const returns = (long long)session.ipcConfig.outputs.size();

    for (auto const& connection : session.routing.connections)
    {
        if (connection.sourceType == Okari::DawReturn)
        {
            // Unlike for hardware ends, the stored index itself names the channel: with 2 outputs,
            // 0 and 1 pass, 2 warns and -1 is an error.
            if (connection.sourceChannelIndex < 0)
                result.addError ("Routing has a negative IPC output channel index: " + std::to_string (connection.sourceChannelIndex));
            else if (connection.sourceChannelIndex >= returns)
                result.addWarning ("Routing references IPC output channel " + std::to_string (connection.sourceChannelIndex)
                                   + " beyond the session's " + std::to_string (returns) + " IPC output channels");
        }

        if (connection.destinationType == Okari::DawSend)
        {
            if (connection.destinationChannelIndex < 0)
                result.addError ("Routing has a negative IPC input channel index: " + std::to_string (connection.destinationChannelIndex));
            else if (connection.destinationChannelIndex >= sends)
                result.addWarning ("Routing references IPC input channel " + std::to_string (connection.destinationChannelIndex)
                                   + " beyond the session's " + std::to_string (sends) + " IPC input channels");
        }
    }
}

void SessionValidator::validateGlobalSettings()
{
    // As with route gains, NaN has to be caught before the range test. -3 passes, -12 or 0.5 only
    // warns.
    if (! std::isfinite (session.panLaw))
        result.addError ("Pan law is not a finite number: " + real (session.panLaw));
    else if (session.panLaw < -10.0f || session.panLaw > 0.0f)
        result.addWarning ("Pan law (" + real (session.panLaw) + " dB) outside typical range [-10.0, 0.0]");

    if (session.sessionName.empty())
        result.addWarning ("Session has empty name");

    if (session.version <= 0)
        result.addError ("Invalid session version: " + std::to_string (session.version));

    auto const& meter = session.meterConfig;
    // Pairs each value with the name used in its message, so one loop serves all five settings.
    // Only finiteness is required; no range is tested.
    struct Setting
    {
        const char* name;
        float value;
    };

    for (auto const& setting : { Setting{ "peakHoldTimeMs", meter.peakHoldTimeMs }, Setting{ "peakDecayRate", meter.peakDecayRate },
                                 Setting{ "rmsWindowMs", meter.rmsWindowMs }, Setting{ "meterMinDb", meter.meterMinDb },
                                 Setting{ "meterMaxDb", meter.meterMaxDb } })
    {
        if (! std::isfinite (setting.value))
            result.addError (std::string ("Meter setting '") + setting.name + "' is not a finite number: " + real (setting.value));
    }
}

/*
 * Holds the session, the mutable runtime records and the snapshot the audio thread mixes from, and
 * replaces them as the session is edited. An edit takes one of two roads: updateRuntimeState moves
 * the surviving records into a new list and publishes a snapshot of them, while prepareHandOver
 * builds new records and a snapshot beside the running ones, which publishHandedOver and then
 * completeHandOver make current. Both roads share buildSnapshot and computeMixerOrder. Replaced
 * snapshots, sessions and hand-overs wait in retired lists, each with the generation a block must
 * have reported before the object is destroyed. The mutex covers the session, the owning pointers
 * and those lists; the audio side meets the manager through atomics.
 */
#include "engine/RuntimeStateManager.h"

#include "engine/MixerProcessing.h"
#include "logging/AsyncLogger.h"
#include "model/LiveSetting.h"
#include "plugins/InsertChainProcessor.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace
{
    void logRuntimeState (const std::string& message)
    {
        AsyncLogger::getInstance().log (message);
    }

    // Gives every entry of the session's channel list a record, null entries included, because
    // buildSnapshot pairs channels and records by position. A null mixer gets an empty record for
    // the same reason. No insert processors are made here; updateRuntimeState adds them.
    std::unique_ptr<MixerRuntime> makeBlankMixerRuntime (const Okari::MixerConfig* mixer)
    {
        auto runtime = std::make_unique<MixerRuntime>();

        // Named after their channels, so the first rebuild finds them and the
        // strips carry on instead of fading in again.
        if (mixer != nullptr)
        {
            for (auto const& channel : mixer->channels)
            {
                runtime->channels.push_back (std::make_unique<ChannelRuntime>());

                if (channel != nullptr)
                    runtime->channels.back()->channelId = channel->id;
            }
        }

        return runtime;
    }

    // Routing indexes come from session files and are used as buffer offsets
    // by the audio thread: a mono end has channel 0 only, a stereo end and a
    // bus channels 0 and 1.
    int highestChannelIndexOfSource (int sourceType)
    {
        return sourceType == 2 ? 1 : 0;
    }

    // Starts at 1 and falls to 0 as soon as one channel with this id is not stereo, so among
    // duplicate ids the narrowest decides: a mono and a stereo channel of the same id give 0.
    // Destinations other than channels are told apart by the number in their id, which leaves
    // index 0 as the one choice.
    int highestChannelIndexOfDestination (const RuntimeSnapshot& snapshot, int destinationType, const std::string& destinationId)
    {
        if (destinationType != 0)
            return 0;

        auto highest = 1;
        auto found = false;

        for (auto const& mixer : snapshot.mixers)
        {
            for (auto const& channel : mixer.channels)
            {
                if (channel.id == destinationId)
                {
                    found = true;
                    highest = std::min (highest, channel.type == 1 ? 1 : 0);
                }
            }
        }

        // A route to a channel that does not exist feeds nothing; its index
        // cannot reach a buffer.
        return found ? highest : INT_MAX;
    }

    // Needs the snapshot's mixers to be filled in already, since the destination's width is looked
    // up there. A bus source (type 2) with index 1 into index 0 of a mono channel fits; the same
    // source into index 1 of that channel does not, as 1 is above the highest index of 0.
    bool channelIndexesFit (const RuntimeSnapshot& snapshot, const Okari::RoutingConnection& connection)
    {
        return connection.sourceChannelIndex >= 0
               && connection.destinationChannelIndex >= 0
               && connection.sourceChannelIndex <= highestChannelIndexOfSource (connection.sourceType)
               && connection.destinationChannelIndex <= highestChannelIndexOfDestination (snapshot, connection.destinationType, connection.destinationId);
    }

    // Prefix is deduced as a character array, so sizeof counts the closing zero: "hw_in_" has 7
    // bytes and gives a length of 6. A plain pointer passed here would give the size of the
    // pointer instead.
    template <typename Prefix>
    int parseIndex (const std::string& id, const Prefix& prefix)
    {
        return RuntimeStateManager::parseEndpointIndex (id, prefix, sizeof (prefix) - 1);
    }
} // namespace

RuntimeStateManager::~RuntimeStateManager()
{
    shutdown();
    beforeRebuildHook = nullptr;
    afterRebuildHook = nullptr;
}

bool RuntimeStateManager::initialize (const Okari::SessionConfig& newSession)
{
    if (initialized)
    {
        logRuntimeState ("RuntimeStateManager: Already initialized");
        return false;
    }

    logRuntimeState ("RuntimeStateManager: Initializing...");
    std::size_t mixerCount = 0;

    {
        std::lock_guard<std::mutex> lock (mutex);
        // The manager works on a copy of its own; the caller's session is not referred to
        // afterwards.
        session = std::make_unique<Okari::SessionConfig> (newSession);
        runtimeState = std::make_unique<RuntimeState>();
        // The records come before the snapshot, because buildSnapshot stores a raw pointer to each
        // of them.
        buildBlankMixerRuntimes();
        buildAndSwapSnapshotInternal();
        mixerCount = session->mixers.size();
    }

    initialized = true;
    logRuntimeState ("RuntimeStateManager: Initialized successfully with " + std::to_string (mixerCount) + " mixers");
    return true;
}

void RuntimeStateManager::buildBlankMixerRuntimes()
{
    runtimeState->mixers.clear();

    for (auto const& mixer : session->mixers)
        runtimeState->mixers.push_back (makeBlankMixerRuntime (mixer.get()));
}

// The lock covers the reading of the pointer, not the use of the session behind it. setSession
// moves that session to the retired list and shutdown destroys it, so the pointer must be fetched
// again after either.
Okari::SessionConfig* RuntimeStateManager::getSession()
{
    std::lock_guard<std::mutex> lock (mutex);
    return session.get();
}

void RuntimeStateManager::setSession (std::unique_ptr<Okari::SessionConfig> newSession)
{
    std::lock_guard<std::mutex> lock (mutex);

    // The published snapshot still points into the old session and its mixer
    // records, and the audio thread may be mixing from it right now: both are
    // retired like a replaced snapshot instead of being destroyed here.
    auto retired = std::make_unique<RetiredSession>();
    retired->session = std::move (session);
    session = std::move (newSession);

    // fetch_add returns the value before the addition, hence the + 1. With generation 4 the old
    // session waits for 5; the next rebuild or hand-over publishes 6, and the first block that
    // reports 6 lets the session go.
    auto const newGeneration = generation.fetch_add (1) + 1;

    if (session != nullptr && runtimeState != nullptr)
    {
        // The published snapshot holds raw pointers to these records, so they are retired together
        // with their session. The blanks that replace them carry nothing over, even where mixer
        // and channel ids are the same in both sessions.
        retired->mixers = std::move (runtimeState->mixers);
        runtimeState->mixers.clear();
        buildBlankMixerRuntimes();
    }

    reclaimRetiredSessions();

    // No snapshot of this generation is ever published: the rebuild that
    // follows publishes a later one, and only a block mixed from that one
    // (or later) reports a generation this high.
    if (retired->session != nullptr || ! retired->mixers.empty())
        retiredSessions.emplace_back (std::move (retired), newGeneration);
}

// Drops the entries whose number is at or below passed: with entries waiting for 3 and 5 and
// passed at 4, the first goes and the second stays. The objects are destroyed right here, on the
// calling thread, and no lock is taken, so the caller must hold the mutex.
template <typename Object>
void RuntimeStateManager::reclaim (RetiredList<Object>& list, std::uint64_t passed)
{
    list.erase (std::remove_if (list.begin(), list.end(), [passed] (auto const& entry)
                                { return entry.second <= passed; }),
                list.end());
}

// One number serves all four lists, because each entry is filed under the same generation count.
void RuntimeStateManager::reclaimPassed (std::uint64_t passed)
{
    reclaim (retiredChannelRuntimes, passed);
    reclaim (retiredSnapshots, passed);
    reclaim (retiredSessions, passed);
    reclaim (retiredHandOvers, passed);
}

// Visits the insert processors of each mixer's bus and then of its channels, skipping missing
// ones, and stops at the first for which visit returns true. A visitor that has to reach all of
// them must therefore return false each time.
template <typename Visit>
bool RuntimeStateManager::anyProcessor (Visit&& visit) const
{
    if (runtimeState == nullptr)
        return false;

    auto visits = [&visit] (const std::unique_ptr<InsertChainProcessor>& processor)
    { return processor != nullptr && visit (*processor); };

    for (auto const& mixer : runtimeState->mixers)
    {
        if (mixer == nullptr)
            continue;

        if (visits (mixer->busPreInserts) || visits (mixer->busPostInserts))
            return true;

        for (auto const& channel : mixer->channels)
            if (channel != nullptr && (visits (channel->preInserts) || visits (channel->postInserts)))
                return true;
    }

    return false;
}

void RuntimeStateManager::reclaimRetiredSnapshots()
{
    reclaim (retiredSnapshots, observedGeneration.load (std::memory_order_acquire));
}

void RuntimeStateManager::reclaimRetiredChannelRuntimes()
{
    reclaim (retiredChannelRuntimes, observedGeneration.load (std::memory_order_acquire));
}

void RuntimeStateManager::reclaimRetiredSessions()
{
    reclaim (retiredSessions, observedGeneration.load (std::memory_order_acquire));
}

// With a callback running, only what a block has reported counts. Without one, the current
// snapshot's generation stands in: at 8, entries waiting for 8 go even if the last block reported
// 6. A session retired by setSession before its rebuild waits for 9 and stays, as it must, since
// the current snapshot still points into it.
void RuntimeStateManager::collectRetired (bool noBlockRuns)
{
    std::lock_guard<std::mutex> lock (mutex);

    // Without a callback, the published snapshot is as good as mixed.
    auto const passed = noBlockRuns ? (currentSnapshot != nullptr ? currentSnapshot->generation : 0)
                                    : observedGeneration.load (std::memory_order_acquire);

    reclaimPassed (passed);

    // Returning false keeps the walk going, so that every processor drops its own retired objects
    // and not just the first.
    anyProcessor ([noBlockRuns] (InsertChainProcessor& processor)
                  {
                      processor.collectRetired (noBlockRuns);
                      return false; });
}

// Rebuilds from the session while reusing the existing records: each is moved into the new list,
// so its state and processors live on, and whatever is missing is made. Both hooks run outside the
// mutex, so they may call methods that lock it.
void RuntimeStateManager::updateRuntimeState (int blockSize, double sampleRate, bool devicePlaying)
{
    logRuntimeState ("RuntimeStateManager: updateRuntimeState() - starting");

    if (beforeRebuildHook)
        beforeRebuildHook();

    std::size_t mixerCount = 0;

    {
        std::lock_guard<std::mutex> lock (mutex);

        // Under the lock: the retired lists are shared with setSession.
        reclaimPassed (observedGeneration.load (std::memory_order_acquire));

        if (session == nullptr || runtimeState == nullptr)
            return;

        // Read before the generation is raised, so that oldGeneration + 1 names the snapshot
        // published at the end. From 4, that snapshot gets 5 and the channel records left over
        // wait for 5.
        auto const oldGeneration = generation.load();
        mixerCount = session->mixers.size();
        std::vector<std::unique_ptr<MixerRuntime>> newMixers;
        std::vector<std::unique_ptr<ChannelRuntime>> leftovers;
        auto& oldMixers = runtimeState->mixers;

        // Without a playing device and a usable rate and block size, processors are still made and
        // handed their chains, but not prepared.
        auto const shouldPrepare = devicePlaying && sampleRate > 0.0 && blockSize > 0;

        // Both processors of a strip or bus are made when missing and
        // prepared, each for the channels of the buffers it is given, before
        // they are handed their chains.
        auto attachChains = [&] (std::unique_ptr<InsertChainProcessor>& pre, std::unique_ptr<InsertChainProcessor>& post,
                                 const std::shared_ptr<Okari::InsertChain>& preChain, const std::shared_ptr<Okari::InsertChain>& postChain,
                                 int preChannels, int postChannels)
        {
            // The loop goes over the addresses of the two owners, since the owners themselves
            // cannot be copied into a list and a missing processor has to be stored back into the
            // caller's record.
            for (auto* processor : { &pre, &post })
                if (*processor == nullptr)
                    *processor = std::make_unique<InsertChainProcessor>();

            if (shouldPrepare)
            {
                pre->prepare (sampleRate, blockSize, preChannels);
                post->prepare (sampleRate, blockSize, postChannels);
            }

            if (preChain != nullptr)
                pre->setChain (preChain);

            if (postChain != nullptr)
                post->setChain (postChain);
        };

        for (std::size_t i = 0; i < mixerCount; ++i)
        {
            auto const& mixer = session->mixers[i];

            if (mixer == nullptr)
            {
                // An empty record holds the place, so that record i keeps belonging to session
                // mixer i in buildSnapshot and getMixerRuntime.
                newMixers.push_back (std::make_unique<MixerRuntime>());
                continue;
            }

            std::unique_ptr<MixerRuntime> record;

            // Mixers are matched by position here, whereas prepareHandOver matches them by id.
            // Channels are then looked up by id, among the channels of this one record.
            if (i < oldMixers.size() && oldMixers[i] != nullptr)
                record = std::move (oldMixers[i]);
            else
                record = std::make_unique<MixerRuntime>();

            std::vector<std::unique_ptr<ChannelRuntime>> newChannels;

            for (auto const& channel : mixer->channels)
            {
                if (channel == nullptr)
                {
                    newChannels.push_back (std::make_unique<ChannelRuntime>());
                    continue;
                }

                std::unique_ptr<ChannelRuntime> channelRecord;

                for (auto& old : record->channels)
                {
                    if (old != nullptr && old->channelId == channel->id)
                    {
                        // Moving the record out leaves a null behind. A second channel with the
                        // same id therefore finds nothing and gets a record of its own, and the
                        // leftovers loop below can tell taken records from those whose channel is
                        // gone.
                        channelRecord = std::move (old);
                        break;
                    }
                }

                if (channelRecord == nullptr)
                    channelRecord = std::make_unique<ChannelRuntime>();

                channelRecord->channelId = channel->id;
                attachChains (channelRecord->preInserts, channelRecord->postInserts, channel->preFaderInserts, channel->postFaderInserts,
                              preFaderChannels (*channel), postFaderChannels);

                newChannels.push_back (std::move (channelRecord));
            }

            // These must be collected before the channel list is overwritten, which would destroy
            // them while the published snapshot still points to them.
            for (auto& old : record->channels)
                if (old != nullptr)
                    leftovers.push_back (std::move (old));

            record->channels = std::move (newChannels);

            attachChains (record->busPreInserts, record->busPostInserts, mixer->mainBusPreChain, mixer->mainBusPostChain,
                          mainBusChannels, mainBusChannels);

            newMixers.push_back (std::move (record));
        }

        // Records of mixers that are gone go at once, with their channels.
        runtimeState->mixers = std::move (newMixers);

        // Until a block has mixed from the snapshot published below.
        for (auto& leftover : leftovers)
            retiredChannelRuntimes.emplace_back (std::move (leftover), oldGeneration + 1);

        // Raised before the build, because buildAndSwapSnapshotInternal stamps the new snapshot
        // with the generation it finds.
        generation.fetch_add (1);
        buildAndSwapSnapshotInternal();
    }

    logRuntimeState ("RuntimeStateManager: Runtime state updated - " + std::to_string (mixerCount) + " mixers, gen=" + std::to_string (generation.load()));

    if (afterRebuildHook)
        afterRebuildHook();
}

// Makes a new record for every mixer and channel and lists which running record each one succeeds;
// the per-block buffers, the route resolution, the send carries and the scratch pool are left for
// the caller to fill. The generation is read but not raised: at 7 the new snapshot is numbered 8,
// and 7 stands until publishHandedOver. Null means that there is nothing to start from or that the
// edit needs updateRuntimeState.
std::unique_ptr<RuntimeHandOver> RuntimeStateManager::prepareHandOver (int blockSize, double sampleRate, bool devicePlaying)
{
    std::lock_guard<std::mutex> lock (mutex);

    reclaimPassed (observedGeneration.load (std::memory_order_acquire));

    if (session == nullptr || runtimeState == nullptr || currentSnapshot == nullptr)
        return nullptr;

    auto handOver = std::make_unique<RuntimeHandOver>();
    auto& records = handOver->state->mixers;
    auto const shouldPrepare = devicePlaying && sampleRate > 0.0 && blockSize > 0;

    // The records the audio thread mixes now, by id; each carries on at most
    // once. Records of a session that was replaced since are not among the
    // runtime state's: the new session's strips start from silence.
    std::unordered_map<std::string, MixerRuntime*> runningMixers;
    std::unordered_set<const MixerRuntime*> ownRecords;

    for (auto const& record : runtimeState->mixers)
        ownRecords.insert (record.get());

    // The width and kind each running strip is mixed with.
    std::unordered_map<const ChannelRuntime*, std::pair<int, int>> runningShapes;

    for (auto const& mixer : currentSnapshot->mixers)
    {
        if (mixer.runtime == nullptr || ownRecords.count (mixer.runtime) == 0)
            continue;

        // emplace keeps the first entry, so of two running mixers with one id the first carries
        // on. carryOn then takes it out of the map, and a second session mixer with that id starts
        // as a new one.
        runningMixers.emplace (mixer.id, mixer.runtime);

        // The shapes come from the snapshot's own copies of type and role. The channel records are
        // shared with the session and may already hold the edit that is being prepared, which
        // would hide the change of width or kind.
        for (auto const& channel : mixer.channels)
            if (channel.runtime != nullptr)
                runningShapes[channel.runtime] = { channel.type, channel.role };
    }

    // A strip that carries on keeps its processors (moved over as the block
    // takes the hand-over in); one whose chain changed gets a list for the
    // new chain built beside the one in use, which a block takes at its
    // start. A new strip gets its own processors, prepared for the channels
    // of the buffers each is given and handed their chains here, where no
    // block reaches them yet.
    auto chainFollows = [&] (std::unique_ptr<InsertChainProcessor>& processor, InsertChainProcessor* running,
                             const std::shared_ptr<Okari::InsertChain>& chain, int numChannels)
    {
        if (running == nullptr)
        {
            processor = std::make_unique<InsertChainProcessor>();

            if (shouldPrepare)
                processor->prepare (sampleRate, blockSize, numChannels);
        }

        if (chain != nullptr)
            (running != nullptr ? running : processor.get())->setChain (chain);
    };

    auto stripFollows = [&] (std::unique_ptr<InsertChainProcessor>& pre, std::unique_ptr<InsertChainProcessor>& post,
                             InsertChainProcessor* runningPre, InsertChainProcessor* runningPost,
                             const std::shared_ptr<Okari::InsertChain>& preChain,
                             const std::shared_ptr<Okari::InsertChain>& postChain, int preChannels, int postChannels)
    {
        chainFollows (pre, runningPre, preChain, preChannels);
        chainFollows (post, runningPost, postChain, postChannels);
    };

    // The running record of that id, taken out of running so it carries on
    // in one successor only.
    auto carryOn = [] (auto& running, const std::string& id, auto* successor, auto& carries)
    {
        // The successor's pointer type sets the type of the result, so one lambda serves both
        // mixers and channels. Null tells the caller that no record with this id is running.
        decltype (successor) previous = nullptr;

        if (auto found = running.find (id); found != running.end())
        {
            previous = found->second;
            running.erase (found);
            carries.push_back ({ previous, successor });
        }

        return previous;
    };

    for (auto const& mixer : session->mixers)
    {
        auto record = std::make_unique<MixerRuntime>();

        if (mixer == nullptr)
        {
            records.push_back (std::move (record));
            continue;
        }

        auto* const running = carryOn (runningMixers, mixer->id, record.get(), handOver->mixers);

        stripFollows (record->busPreInserts, record->busPostInserts, running != nullptr ? running->busPreInserts.get() : nullptr,
                      running != nullptr ? running->busPostInserts.get() : nullptr, mixer->mainBusPreChain, mixer->mainBusPostChain,
                      mainBusChannels, mainBusChannels);

        std::unordered_map<std::string, ChannelRuntime*> runningChannels;

        // Candidates are the channels of this mixer's running record alone, so a channel moved to
        // another mixer starts there as a new strip.
        if (running != nullptr)
            for (auto const& channel : running->channels)
                if (channel != nullptr)
                    runningChannels.emplace (channel->channelId, channel.get());

        for (auto const& channel : mixer->channels)
        {
            auto channelRecord = std::make_unique<ChannelRuntime>();

            if (channel != nullptr)
            {
                channelRecord->channelId = channel->id;
                auto const runningChannel = runningChannels.find (channel->id);
                auto const shape = runningChannel != runningChannels.end() ? runningShapes.find (runningChannel->second)
                                                                           : runningShapes.end();
                // Worked out before carryOn, which erases the map entry that runningChannel points
                // to. A strip running as {0, 0} (mono, regular) that the session now has as {1, 0}
                // differs and joins restartedChannels. With no known shape the strip counts as
                // unchanged; if nothing is running under its id, carryOn adds no entry to either
                // list.
                auto const sameShape = shape == runningShapes.end()
                                       || shape->second == std::pair<int, int>{ channel->channelType, channel->channelKind };
                auto* const previous = carryOn (runningChannels, channel->id, channelRecord.get(),
                                                sameShape ? handOver->channels : handOver->restartedChannels);
                // This width decides the check that follows. A processor that holds a plug-in and
                // was prepared for 2 channels ends the hand-over when its strip now gives 1; one
                // prepared for 1 whose strip now gives 2 runs on with 1.
                auto const preChannels = preFaderChannels (*channel);

                // A carried processor runs on as it was prepared. One that
                // holds no plug-in takes its strip's new width as it is, so a
                // plug-in added later is set up for the strip's channels.
                // Prepared for more channels than its strip now gives it (a
                // stereo or aux strip made mono), it would no longer run a
                // plug-in that needs them: the paused rebuild prepares it again.
                if (auto* const carried = previous != nullptr ? previous->preInserts.get() : nullptr;
                    shouldPrepare && carried != nullptr && carried->getNumChannels() != preChannels
                    && ! carried->adoptChannelCountWhileEmpty (preChannels) && carried->getNumChannels() > preChannels)
                    return nullptr;

                stripFollows (channelRecord->preInserts, channelRecord->postInserts,
                              previous != nullptr ? previous->preInserts.get() : nullptr,
                              previous != nullptr ? previous->postInserts.get() : nullptr, channel->preFaderInserts,
                              channel->postFaderInserts, preChannels, postFaderChannels);
            }

            // Added for null channels as well, since buildSnapshot finds a channel's record by its
            // position.
            record->channels.push_back (std::move (channelRecord));
        }

        records.push_back (std::move (record));
    }

    handOver->snapshot = buildSnapshot (records, generation.load() + 1);
    // Written into the hand-over's own state, so the order that running blocks follow is not
    // touched.
    computeMixerOrder (*handOver->snapshot, handOver->state->mixerOrder);
    return handOver;
}

// Two atomic stores without lock or allocation, so it suits the audio thread. The pointer goes
// first: whoever reads the new generation with acquire also sees the new snapshot. The snapshot
// must not be null, and the hand-over goes on owning it until completeHandOver, so it has to stay
// alive in between.
void RuntimeStateManager::publishHandedOver (RuntimeSnapshot* snapshot) noexcept
{
    publishedSnapshot.store (snapshot, std::memory_order_release);
    generation.store (snapshot->generation, std::memory_order_release);
}

// Belongs after publishHandedOver: it moves ownership of the snapshot to the manager and retires
// the one it replaces, which would be wrong while that one is still published.
void RuntimeStateManager::completeHandOver (std::unique_ptr<RuntimeHandOver> handOver)
{
    if (handOver == nullptr)
        return;

    std::lock_guard<std::mutex> lock (mutex);
    auto old = std::move (currentSnapshot);
    currentSnapshot = std::move (handOver->snapshot);
    // Read from currentSnapshot because the hand-over's pointer is empty after the move. If the
    // new snapshot is 8, the old snapshot and the hand-over both wait until a block has reported
    // 8.
    auto const keepUntil = currentSnapshot->generation;

    if (old != nullptr)
        retiredSnapshots.emplace_back (std::move (old), keepUntil);

    // The previous records, buffers and resolution the swap left in it.
    retiredHandOvers.emplace_back (std::move (handOver), keepUntil);
}

// The caller holds the mutex and has set the generation the snapshot is to carry.
void RuntimeStateManager::buildAndSwapSnapshotInternal()
{
    if (session == nullptr || runtimeState == nullptr)
        return;

    reclaimRetiredSnapshots();

    auto snapshot = buildSnapshot (runtimeState->mixers, generation.load());
    // old keeps the published snapshot alive past the exchange below. A block may have loaded its
    // pointer just before, so it is then retired under the new generation instead of being
    // destroyed at the end of this method.
    auto old = std::move (currentSnapshot);
    currentSnapshot = std::move (snapshot);
    // The audio thread skips comparing settings while no live setting changed;
    // a new snapshot may hold other channels (their memory perhaps a retired
    // one's), so it counts as a change before the thread can see it.
    Okari::LiveSettingChanges::note();
    publishedSnapshot.exchange (currentSnapshot.get(), std::memory_order_acq_rel);

    if (old != nullptr)
        retiredSnapshots.emplace_back (std::move (old), currentSnapshot->generation);

    computeMixerOrder (*currentSnapshot, runtimeState->mixerOrder);
}

// Null mixers and channels are left out, so positions in the snapshot can differ from those in the
// session, while records are still found by session position: of the mixers A, null, B, the last
// becomes snapshot mixer 1 with records[2]. An entry beyond the end of records gets a null
// runtime. The session must not be null.
std::unique_ptr<RuntimeSnapshot> RuntimeStateManager::buildSnapshot (const std::vector<std::unique_ptr<MixerRuntime>>& records,
                                                                     std::uint64_t snapshotGeneration)
{
    auto snapshot = std::make_unique<RuntimeSnapshot>();
    auto const& meters = session->meterConfig;
    // Copied by position, so the values must stay in the order of MeteringSettings' members. Being
    // copies, changed meter settings reach the audio thread with the next snapshot.
    snapshot->metering = { meters.type, meters.peakHoldTimeMs, meters.peakDecayRate, meters.rmsWindowMs, meters.meterMinDb, meters.meterMaxDb };
    snapshot->generation = snapshotGeneration;
    snapshot->routing = &session->routing;

    for (std::size_t i = 0; i < session->mixers.size(); ++i)
    {
        auto* mixer = session->mixers[i].get();

        if (mixer == nullptr)
            continue;

        auto* mixerRuntime = i < records.size() ? records[i].get() : nullptr;
        snapshot->mixerRecords.push_back (session->mixers[i]);
        SnapshotMixer entry;
        entry.id = mixer->id;
        entry.config = mixer;
        entry.runtime = mixerRuntime;
        entry.panLawDb = session->panLaw;

        for (std::size_t j = 0; j < mixer->channels.size(); ++j)
        {
            auto* channel = mixer->channels[j].get();

            if (channel == nullptr)
                continue;

            snapshot->channelRecords.push_back (mixer->channels[j]);
            entry.channels.push_back ({ channel->id, channel->channelType, channel->channelKind, channel,
                                        mixerRuntime != nullptr && j < mixerRuntime->channels.size() ? mixerRuntime->channels[j].get() : nullptr });
        }

        snapshot->mixers.push_back (std::move (entry));
    }

    auto& connections = session->routing.connections;
    logRuntimeState ("buildAndSwapSnapshotInternal: session->routing.connections.size() = " + std::to_string (connections.size()));

    for (auto& connection : connections)
    {
        // Checked after the mixers are in, since the check reads the channels' widths from this
        // snapshot. A route left out here also shifts the positions of those after it compared
        // with the session's list.
        if (! channelIndexesFit (*snapshot, connection))
        {
            logRuntimeState ("RuntimeStateManager: Ignoring route " + connection.sourceId + " -> " + connection.destinationId
                 + " with channel indexes " + std::to_string (connection.sourceChannelIndex) + " -> "
                 + std::to_string (connection.destinationChannelIndex) + " that do not fit its ends");
            continue;
        }

        SnapshotConnection entry;
        entry.sourceType = connection.sourceType;
        entry.sourceId = connection.sourceId;
        entry.sourceChannelIndex = connection.sourceChannelIndex;
        entry.destinationType = connection.destinationType;
        entry.destinationId = connection.destinationId;
        entry.destinationChannelIndex = connection.destinationChannelIndex;
        // Points at the session's own entry, which therefore has to stay where it is for as long
        // as a block may mix from this snapshot.
        entry.live = &connection;

        // Hardware and DAW ends get the number from their id: "hw_in_3" gives 3. Buses and
        // channels are found by id and keep -1, as does an end whose id does not parse; its route
        // stays in the list.
        if (connection.sourceType == 0)
            entry.sourceIndex = parseIndex (connection.sourceId, "hw_in_");
        else if (connection.sourceType == 1)
            entry.sourceIndex = parseIndex (connection.sourceId, "ipc_out_");

        if (connection.destinationType == 2)
            entry.destinationIndex = parseIndex (connection.destinationId, "hw_out_");
        else if (connection.destinationType == 1)
            entry.destinationIndex = parseIndex (connection.destinationId, "ipc_in_");

        snapshot->connections.push_back (std::move (entry));
    }

    logRuntimeState ("buildAndSwapSnapshotInternal: newSnapshot->mixers.size() = " + std::to_string (snapshot->mixers.size())
         + ", newSnapshot->connections.size() = " + std::to_string (snapshot->connections.size()));

    return snapshot;
}

// Orders the mixers so that each comes after those whose buses feed its channels, by repeatedly
// taking one that waits for no other. If mixer 2 feeds mixer 0 and mixer 1 stands alone, the stack
// starts as 1, 2; taking 2 frees 0, and the order becomes 2, 0, 1.
void RuntimeStateManager::computeMixerOrder (const RuntimeSnapshot& snapshot, std::vector<std::uint64_t>& order)
{
    auto const count = snapshot.mixers.size();
    order.clear();
    order.reserve (count);

    if (count == 0)
        return;

    std::unordered_map<std::string, std::size_t> mixerIndexById;
    std::unordered_map<std::string, std::size_t> mixerIndexByChannelId;

    for (std::size_t i = 0; i < count; ++i)
    {
        // Assignment replaces an earlier entry, so among duplicate ids the last mixer or channel
        // decides the order.
        mixerIndexById[snapshot.mixers[i].id] = i;

        for (auto const& channel : snapshot.mixers[i].channels)
            mixerIndexByChannelId[channel.id] = i;
    }

    std::vector<std::vector<std::size_t>> successors (count);
    std::vector<std::size_t> inDegree (count, 0);

    // Disabled routes order the mixers too: enabling one must not reorder.
    for (auto const& connection : snapshot.connections)
    {
        if (connection.sourceType != 2 || connection.destinationType != 0)
            continue;

        auto const from = mixerIndexById.find (connection.sourceId);
        auto const to = mixerIndexByChannelId.find (connection.destinationId);

        // A bus routed back into its own mixer must not count: that mixer would wait for itself,
        // and the whole list would fall back to sequential order.
        if (from == mixerIndexById.end() || to == mixerIndexByChannelId.end() || from->second == to->second)
            continue;

        // Several routes between the same two mixers, such as a left and a right one, add an entry
        // and a count each. The loop below takes the counts down once per entry, so the two stay
        // in balance.
        successors[from->second].push_back (to->second);
        ++inDegree[to->second];
    }

    std::vector<std::size_t> stack;

    for (std::size_t i = 0; i < count; ++i)
        if (inDegree[i] == 0)
            stack.push_back (i);

    while (! stack.empty())
    {
        auto const index = stack.back();
        stack.pop_back();
        order.push_back (index);

        for (auto const next : successors[index])
            if (--inDegree[next] == 0)
                stack.push_back (next);
    }

    // Mixers on a cycle, and those fed by one, are not freed and so are missing from the order. If
    // 0 and 1 feed each other and 2 stands alone, just 2 has been placed, and the order becomes 0,
    // 1, 2.
    if (order.size() < count)
    {
        logRuntimeState ("RuntimeStateManager: Detected routing cycle, using sequential mixer order");
        order.clear();

        for (std::size_t i = 0; i < count; ++i)
            order.push_back (i);
    }
}

// Returns the number after the prefix, or -1 unless one or more digits and nothing else follow it.
// The length test also refuses the bare prefix, which would otherwise come out as index 0. Leading
// zeros are accepted: "hw_in_007" gives 7.
int RuntimeStateManager::parseEndpointIndex (const std::string& id, const char* prefix, std::size_t prefixLength)
{
    if (prefix == nullptr || id.size() <= prefixLength || id.compare (0, prefixLength, prefix, prefixLength) != 0)
        return -1;

    long long value = 0;

    for (auto i = prefixLength; i < id.size(); ++i)
    {
        auto const c = id[i];

        if (c < '0' || c > '9')
            return -1;

        // For "hw_in_12" value goes from 0 to 1 to 12. Testing the limit after each digit keeps
        // value below about ten times INT_MAX, which a long long holds, so a digit string of any
        // length cannot overflow it.
        value = value * 10 + (c - '0');

        if (value > INT_MAX)
            return -1;
    }

    return static_cast<int> (value);
}

void RuntimeStateManager::shutdown()
{
    if (! initialized)
        return;

    logRuntimeState ("RuntimeStateManager: Shutting down...");

    {
        std::lock_guard<std::mutex> lock (mutex);
        // Withdrawn before the snapshot behind it is destroyed. The retired lists are then emptied
        // whatever their generations, so no block may still be mixing when this runs.
        publishedSnapshot.store (nullptr, std::memory_order_release);
        currentSnapshot.reset();
        runtimeState.reset();
        session.reset();
        retiredChannelRuntimes.clear();
        retiredSnapshots.clear();
        retiredSessions.clear();
        retiredHandOvers.clear();
        // Both counters restart together. An observed generation left at 9 would make objects
        // retired under the low numbers of the next session look passed at once.
        generation.store (0);
        observedGeneration.store (0);
    }

    initialized = false;
    logRuntimeState ("RuntimeStateManager: Shutdown complete");
}

bool RuntimeStateManager::isPluginInstanceActive (const juce::AudioPluginInstance* instance)
{
    if (instance == nullptr)
        return false;

    std::lock_guard<std::mutex> lock (mutex);

    // Looks at the runtime state's present records. An instance that lives on in a retired record
    // or hand-over alone counts as inactive, even though it has not been destroyed yet.
    return anyProcessor ([instance] (InsertChainProcessor& processor)
                         {
                             for (std::size_t i = 0; i < processor.getNumSlots(); ++i)
                                 if (auto* slot = processor.getSlot (i); slot != nullptr && slot->instance.get() == instance)
                                     return true;

                             return false; });
}

// The index is a position in the session's mixer list, null entries included, and not one in the
// snapshot. No lock is taken, and the record remains the manager's: a rebuild or hand-over can
// replace it, so the pointer is not to be kept across one.
MixerRuntime* RuntimeStateManager::getMixerRuntime (std::size_t mixerIndex) const
{
    if (runtimeState == nullptr || mixerIndex >= runtimeState->mixers.size())
        return nullptr;

    return runtimeState->mixers[mixerIndex].get();
}

ChannelRuntime* RuntimeStateManager::getChannelRuntime (std::size_t mixerIndex, std::size_t channelIndex) const
{
    auto* mixer = getMixerRuntime (mixerIndex);

    if (mixer == nullptr || channelIndex >= mixer->channels.size())
        return nullptr;

    return mixer->channels[channelIndex].get();
}

// Null for an index out of range, and also for a record whose processors have not been made yet,
// as after initialize or setSession until the next rebuild.
InsertChainProcessor* RuntimeStateManager::getMainBusPreChain (std::size_t mixerIndex) const
{
    auto* mixer = getMixerRuntime (mixerIndex);
    return mixer != nullptr ? mixer->busPreInserts.get() : nullptr;
}

InsertChainProcessor* RuntimeStateManager::getMainBusPostChain (std::size_t mixerIndex) const
{
    auto* mixer = getMixerRuntime (mixerIndex);
    return mixer != nullptr ? mixer->busPostInserts.get() : nullptr;
}

InsertChainProcessor* RuntimeStateManager::getChannelPreFaderChain (std::size_t mixerIndex, std::size_t channelIndex) const
{
    auto* channel = getChannelRuntime (mixerIndex, channelIndex);
    return channel != nullptr ? channel->preInserts.get() : nullptr;
}

InsertChainProcessor* RuntimeStateManager::getChannelPostFaderChain (std::size_t mixerIndex, std::size_t channelIndex) const
{
    auto* channel = getChannelRuntime (mixerIndex, channelIndex);
    return channel != nullptr ? channel->postInserts.get() : nullptr;
}

// Includes entries whose generation has already passed, since a list shrinks when a reclaim or
// shutdown runs and not when a block reports its generation.
std::size_t RuntimeStateManager::getNumRetiredSnapshots() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return retiredSnapshots.size();
}

std::size_t RuntimeStateManager::getNumRetiredChannelRuntimes() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return retiredChannelRuntimes.size();
}

std::size_t RuntimeStateManager::getNumRetiredSessions() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return retiredSessions.size();
}

std::size_t RuntimeStateManager::getNumRetiredHandOvers() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return retiredHandOvers.size();
}

#include "plugins/InsertChainProcessor.h"

#include "logging/AsyncLogger.h"
#include "model/LiveSetting.h"
#include "model/PluginSlot.h"
#include "plugins/PluginChannelLayout.h"
#include "plugins/PluginInstanceNotice.h"
#include "plugins/PluginManager.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace
{
    constexpr double chainFallbackSampleRate = 44100.0;
    constexpr int chainFallbackBlockSize = 512;

    // A buffer view of up to this many channels keeps its channel table inside
    // the buffer object; more would allocate on the audio thread.
    constexpr int maxViewChannels = 31;

    void resizeAndClear (juce::AudioBuffer<float>& buffer, int channels, int samples)
    {
        if (buffer.getNumChannels() != channels || buffer.getNumSamples() != samples)
            buffer = juce::AudioBuffer<float> (channels, samples);

        buffer.clear();
    }

    void logInsertChain (const std::string& text)
    {
        AsyncLogger::getInstance().log (text);
    }

    bool holdsState (const SlotStateList* list, const SlotState* state) noexcept
    {
        if (list != nullptr)
            for (std::size_t i = 0; i < list->size(); ++i)
                if (list->get (i) == state)
                    return true;

        return false;
    }

    /** Many plug-ins take their editor's edits in only with a block that has samples. */
    void runSilentSample (juce::AudioPluginInstance& instance)
    {
        juce::AudioBuffer<float> silence (std::max ({ 1, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels() }), 1);
        silence.clear();
        juce::MidiBuffer midi;
        instance.processBlock (silence, midi);
    }

    /** Each state of the list in use and of a published one, once: the
        published list shares the states that carry on. */
    template <typename Function>
    void forEachState (const SlotStateList* active, const SlotStateList* pending, Function&& function)
    {
        for (const auto* list : { active, pending })
            if (list != nullptr)
                for (std::size_t i = 0; i < list->size(); ++i)
                    if (auto* state = list->get (i); state != nullptr && (list == active || ! holdsState (active, state)))
                        function (*state);
    }
} // namespace

//==============================================================================
SlotState::~SlotState()
{
    if (instance != nullptr)
        PluginInstanceNotice::aboutToDestroy (*instance);
}

void SlotState::adoptInstance (std::unique_ptr<juce::AudioPluginInstance> newInstance)
{
    jassert (instance == nullptr);
    instance = std::move (newInstance);
    editWatch = instance != nullptr ? PluginEditWatch::attachTo (*instance) : nullptr;
}

void SlotState::prepare (double newSampleRate, int newBlockSize, int numChannels)
{
    resizeAndClear (dryBuffer, numChannels, newBlockSize);

    if (instance != nullptr)
    {
        const PluginEditWatch::ProgramChange byTheDevice (editWatch.get());
        instance->prepareToPlay (newSampleRate, newBlockSize);
        latency = instance->getLatencySamples();
        prepared = true;
    }
    else
    {
        latency = 0;
        prepared = false;
    }

    prepareChannelBuffer (numChannels, newBlockSize);
    wet = target;
    loan.restart();
}

void SlotState::prepareChannelBuffer (int numChannels, int newBlockSize)
{
    if (instance != nullptr)
    {
        // A plug-in runs on as many channels as it has: the host clears any
        // channel beyond its inputs, so a mono plug-in given a stereo strip
        // would silence the right channel. Channels beyond it pass through.
        const int pluginChannels = std::max (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
        const int n = pluginChannels > 0 ? pluginChannels : numChannels;
        processingChannels = n;

        if (numChannels < n)
            resizeAndClear (adapterBuffer, n, newBlockSize);
        else
            adapterBuffer = juce::AudioBuffer<float>();
    }
    else
    {
        processingChannels = numChannels;
        adapterBuffer = juce::AudioBuffer<float>();
    }
}

void SlotState::release()
{
    if (instance != nullptr && prepared)
    {
        const PluginEditWatch::ProgramChange byTheDevice (editWatch.get());
        instance->releaseResources();
    }

    dryBuffer = juce::AudioBuffer<float>();
    adapterBuffer = juce::AudioBuffer<float>();
    prepared = false;
    latency = 0;
}

//==============================================================================
SlotStateList::SlotStateList (std::uint64_t listEpoch, std::size_t numStates)
    : states (numStates)
    , epoch (listEpoch)
    , owners (numStates)
{
    for (auto& entry : states)
        entry.store (nullptr, std::memory_order_relaxed);
}

SlotStateList::~SlotStateList()
{
    clear();
}

SlotState* SlotStateList::get (std::size_t index) const noexcept
{
    return index < states.size() ? states[index].load (std::memory_order_acquire) : nullptr;
}

std::shared_ptr<SlotState> SlotStateList::share (std::size_t index) const
{
    return index < owners.size() ? owners[index] : nullptr;
}

void SlotStateList::set (std::size_t index, std::shared_ptr<SlotState> state)
{
    states[index].store (state.get(), std::memory_order_release);
    owners[index] = std::move (state);
}

void SlotStateList::clear()
{
    for (auto& entry : states)
        entry.store (nullptr, std::memory_order_release);

    states.clear();
    owners.clear();
}

//==============================================================================
InsertChainProcessor::InsertChainProcessor()
{
    slotStates.store (new SlotStateList (0, 0));
}

InsertChainProcessor::~InsertChainProcessor()
{
    releaseResources();

    std::lock_guard<std::mutex> lock (mutex);
    delete slotStates.exchange (nullptr);
    delete pendingSlotStates.exchange (nullptr);

    for (auto& entry : retireRing)
        delete entry.exchange (nullptr);

    for (auto* list = parkedOverflow.exchange (nullptr); list != nullptr;)
        delete std::exchange (list, list->nextParked);

    retired.clear();
}

bool InsertChainProcessor::holdsChainLocked (const std::shared_ptr<Okari::InsertChain>& chain) const
{
    std::size_t n = 0;

    if (auto* pending = pendingSlotStates.load())
        n = pending->size();
    else if (auto* active = slotStates.load())
        n = active->size();

    const bool same = chain != nullptr && chain->getNumSlots() == n;

    // Structure is judged by the chain object and its slot count only; a
    // bypass change is heard through the crossfade without a rebuild.
    return same && ((chain == activeChainOwner && pendingChainOwner == nullptr) || chain == pendingChainOwner);
}

bool InsertChainProcessor::holdsChain (const std::shared_ptr<Okari::InsertChain>& chain)
{
    std::lock_guard<std::mutex> lock (mutex);
    return holdsChainLocked (chain);
}

void InsertChainProcessor::setChain (std::shared_ptr<Okari::InsertChain> chain)
{
    std::lock_guard<std::mutex> lock (mutex);
    takeOverAdoptedChain();

    if (holdsChainLocked (chain))
        return;

    pendingChainOwner = chain;
    rebuildFromChain();
    pendingChain.store (chain.get());
    wakeAudioThread();
}

void InsertChainProcessor::rebuildFromChain()
{
    // A null chain publishes nothing (the audio thread keeps the chain it has),
    // so its rebuild must not take plug-ins out of the list still in use.
    const auto chain = pendingChainOwner;

    if (chain == nullptr)
    {
        delete pendingSlotStates.exchange (new SlotStateList (++epochCounter, 0));
        return;
    }

    // Slots that carry on share their state with the list in use, which the
    // audio thread may be running right now: nothing of it is moved or
    // changed, the new list only holds it too.
    std::unordered_map<std::string, std::shared_ptr<SlotState>> reusable;

    if (auto* active = slotStates.load())
        for (std::size_t i = 0; i < active->size(); ++i)
            if (auto state = active->share (i); state != nullptr && state->instance != nullptr && ! state->slotId.empty())
                reusable.emplace (state->slotId, std::move (state));

    const bool prepared = isPrepared.load();
    auto list = std::make_unique<SlotStateList> (++epochCounter, chain->slots.size());
    list->chain = chain;
    list->slots = chain->slots;

    for (std::size_t i = 0; i < chain->slots.size(); ++i)
    {
        const auto& slot = chain->slots[i];

        if (slot != nullptr)
        {
            if (auto found = reusable.find (slot->slotId); found != reusable.end())
            {
                list->set (i, std::move (found->second));
                reusable.erase (found);
                continue;
            }
        }

        auto state = std::make_unique<SlotState>();

        if (slot == nullptr)
        {
            if (prepared)
                state->prepare (sampleRate, blockSize, numChannels);
        }
        else
        {
            state->slotId = slot->slotId;
            auto& manager = PluginManager::getInstance();

            // A slot whose plug-in is not a known one stays empty: its
            // description may come from a foreign session file.
            if (slot->hasPlugin() && manager.getState() == static_cast<int> (PluginManagerState::ready)
                && manager.isKnownPlugin (slot->description))
            {
                juce::String ignored;
                auto instance = manager.createPluginInstance (slot->description,
                                                              sampleRate > 0.0 ? sampleRate : chainFallbackSampleRate,
                                                              blockSize > 0 ? blockSize : chainFallbackBlockSize,
                                                              ignored);

                if (instance != nullptr)
                {
                    if (slot->pluginState.getSize() > 0)
                        instance->setStateInformation (slot->pluginState.getData(), (int)slot->pluginState.getSize());

                    if (prepared && sampleRate > 0.0 && blockSize > 0)
                        instance->prepareToPlay (sampleRate, blockSize);

                    state->adoptInstance (std::move (instance));
                    state->latency = state->instance->getLatencySamples();
                }
            }

            if (prepared)
                state->prepare (sampleRate, blockSize, numChannels);

            state->wet = state->target = slot->isBypassed() ? 0.0f : 1.0f;
        }

        list->set (i, std::move (state));
    }

    // A list still pending here was never taken by the audio thread.
    delete pendingSlotStates.exchange (list.release());
}

//==============================================================================
void InsertChainProcessor::wakeAudioThread() noexcept
{
    wakeCount.fetch_add (1, std::memory_order_release);

    // A woken processor may start running: mixing that took every channel's
    // road as noted, without asking the processors, looks again.
    Okari::LiveSettingChanges::note();
}

void InsertChainProcessor::goIdle (std::uint64_t wakesSeen) noexcept
{
    idleAtWake.store (wakesSeen, std::memory_order_relaxed);
}

void InsertChainProcessor::parkReplacedList (SlotStateList* list) noexcept
{
    if (list == nullptr)
        return;

    const auto write = ringWrite.load (std::memory_order_relaxed);
    const auto next = (write + 1) % retireRingSize;

    if (next != ringRead.load (std::memory_order_acquire))
    {
        retireRing[write].store (list, std::memory_order_relaxed);
        ringWrite.store (next, std::memory_order_release);
        return;
    }

    // Ring full: push onto the overflow stack, which needs no memory of its own.
    list->nextParked = parkedOverflow.load (std::memory_order_relaxed);

    while (! parkedOverflow.compare_exchange_weak (list->nextParked, list, std::memory_order_release, std::memory_order_relaxed))
    {
    }
}

void InsertChainProcessor::process (juce::AudioBuffer<float>& buffer)
{
    noMidi.clear();
    process (buffer, noMidi);
}

void InsertChainProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Before anything published is read: whatever is published later wakes
    // the processor again.
    auto const wakesSeen = wakeCount.load (std::memory_order_acquire);

    if (auto* taken = pendingChain.exchange (nullptr, std::memory_order_acq_rel))
    {
        if (auto* list = pendingSlotStates.exchange (nullptr, std::memory_order_acq_rel))
        {
            // The message thread may have installed a newer list directly in
            // the meantime; that one wins and the pending one is parked.
            auto* previous = slotStates.load (std::memory_order_acquire);

            if (slotStates.compare_exchange_strong (previous, list, std::memory_order_acq_rel))
            {
                parkReplacedList (previous);
                audioChain.store (taken, std::memory_order_release);
            }
            else
            {
                parkReplacedList (list);
            }
        }
        else
        {
            audioChain.store (taken, std::memory_order_release);
        }
    }

    auto* list = slotStates.load (std::memory_order_acquire);

    // Whatever this block does with the list, it reads no list replaced
    // before it any more.
    if (list != nullptr)
        observedEpoch.store (list->epoch, std::memory_order_release);

    // Nothing to run until a publication or prepare wakes the audio thread.
    if (list == nullptr || list->slots.empty() || list->chain == nullptr || ! isPrepared.load (std::memory_order_acquire))
    {
        goIdle (wakesSeen);
        return;
    }

    // A bypass is switched without a publication: stay awake for it.
    if (list->chain->isBypassed())
        return;

    // A block larger than the one prepared for would overrun the plug-ins'
    // and the slots' buffers: it passes through untouched.
    if (buffer.getNumSamples() > blockSize)
        return;

    auto anyPlugin = false;

    for (std::size_t i = 0; i < list->slots.size() && ! anyPlugin; ++i)
        if (auto* state = list->get (i); state != nullptr && state->instance != nullptr)
            anyPlugin = true;

    if (! anyPlugin)
    {
        goIdle (wakesSeen);
        return;
    }

    for (std::size_t i = 0; i < list->slots.size(); ++i)
    {
        auto* state = list->get (i);
        const auto* slot = list->slots[i].get();

        if (state != nullptr && slot != nullptr)
            processSlot (*state, *slot, buffer, midi);
    }
}

void InsertChainProcessor::processSlot (SlotState& state, const Okari::PluginSlot& slot, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    state.target = slot.isBypassed() ? 0.0f : 1.0f;
    const float wetBefore = state.wet;

    if (std::abs (state.wet - state.target) > crossfadeSnap)
    {
        state.wet += (state.target - state.wet) * crossfadeRate;

        if (std::abs (state.wet - state.target) < crossfadeSnap)
            state.wet = state.target;
    }

    if ((state.wet < crossfadeSnap && state.target < crossfadeSnap) || state.instance == nullptr || ! state.prepared)
    {
        state.loan.passBy();
        return;
    }

    const bool inPlace = state.wet > 1.0f - crossfadeSnap && state.target > 1.0f - crossfadeSnap;
    const int channels = buffer.getNumChannels();
    const int samples = buffer.getNumSamples();

    // The dry copy lives in memory sized when the slot was prepared.
    if (! inPlace && (channels > state.dryBuffer.getNumChannels() || samples > state.dryBuffer.getNumSamples()))
        return;

    // Lent to the message thread: the block passes dry and the fade waits.
    if (! state.loan.enterBlock())
    {
        state.wet = wetBefore;
        return;
    }

    if (inPlace)
    {
        adaptChannelsAndProcess (state, buffer, midi);
        state.loan.leaveBlock();
        return;
    }

    for (int ch = 0; ch < channels; ++ch)
    {
        if (buffer.hasBeenCleared())
            juce::FloatVectorOperations::clear (state.dryBuffer.getWritePointer (ch), samples);
        else
            juce::FloatVectorOperations::copy (state.dryBuffer.getWritePointer (ch), buffer.getReadPointer (ch), samples);
    }

    adaptChannelsAndProcess (state, buffer, midi);
    state.loan.leaveBlock();
    const float wet = state.wet;

    // Channels the plug-in does not run on stay as they came, bit for bit.
    const int mixed = state.processingChannels > 0 ? std::min (channels, state.processingChannels) : channels;

    for (int ch = 0; ch < mixed; ++ch)
    {
        auto* out = buffer.getWritePointer (ch);
        juce::FloatVectorOperations::multiply (out, wet, samples);
        juce::FloatVectorOperations::addWithMultiply (out, state.dryBuffer.getReadPointer (ch), 1.0f - wet, samples);
    }
}

void InsertChainProcessor::adaptChannelsAndProcess (SlotState& state, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int c = buffer.getNumChannels();
    const int n = state.processingChannels;
    const int samples = buffer.getNumSamples();

    if (n < 1 || n == c)
    {
        state.instance->processBlock (buffer, midi);
    }
    else if (n < c)
    {
        if (n > maxViewChannels)
            return;

        juce::AudioBuffer<float> firstChannels (buffer.getArrayOfWritePointers(), n, samples);
        state.instance->processBlock (firstChannels, midi);
    }
    else if (n <= maxViewChannels && state.adapterBuffer.getNumChannels() >= n && state.adapterBuffer.getNumSamples() >= samples)
    {
        auto& adapter = state.adapterBuffer;

        for (int ch = 0; ch < c; ++ch)
            juce::FloatVectorOperations::copy (adapter.getWritePointer (ch), buffer.getReadPointer (ch), samples);

        for (int ch = c; ch < n; ++ch)
            juce::FloatVectorOperations::clear (adapter.getWritePointer (ch), samples);

        juce::AudioBuffer<float> view (adapter.getArrayOfWritePointers(), n, samples);
        state.instance->processBlock (view, midi);

        for (int ch = 0; ch < c; ++ch)
            juce::FloatVectorOperations::copy (buffer.getWritePointer (ch), adapter.getReadPointer (ch), samples);
    }
}

//==============================================================================
void InsertChainProcessor::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    std::lock_guard<std::mutex> lock (mutex);
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    numChannels = newNumChannels;

    // A published list too: a block takes it in as it is, and plug-ins made
    // for it while the device was stopped are not prepared yet.
    forEachState (slotStates.load(), pendingSlotStates.load(), [this] (SlotState& state)
                  { state.prepare (sampleRate, blockSize, numChannels); });

    isPrepared.store (true, std::memory_order_release);
    wakeAudioThread();
}

void InsertChainProcessor::releaseResources()
{
    std::lock_guard<std::mutex> lock (mutex);

    // The plug-ins stay, with what the user set in them and with their
    // editors: the device's next start prepares them at its rate and size.
    forEachState (slotStates.load(), pendingSlotStates.load(), [] (SlotState& state)
                  { state.release(); });

    isPrepared.store (false, std::memory_order_release);
}

void InsertChainProcessor::handOverPendingEdits (std::size_t index, bool noBlockRuns)
{
    std::lock_guard<std::mutex> lock (mutex);
    auto* active = slotStates.load();
    auto* state = active != nullptr ? active->get (index) : nullptr;

    if (state == nullptr || state->instance == nullptr)
        return;

    auto& instance = *state->instance;
    const PluginEditWatch::ProgramChange handOver (state->editWatch.get());

    // The audio thread runs a plug-in only while it and the processor are
    // prepared; both flags change only under this mutex.
    if (state->prepared && isPrepared.load() && ! noBlockRuns)
    {
        handOverBesideTheBlocks (*active, index, *state);
        return;
    }

    auto const released = ! state->prepared;

    // An inactive plug-in ignores a block, and a VST3 plug-in's setup must run
    // on this thread.
    if (released)
        instance.prepareToPlay (sampleRate > 0.0 ? sampleRate : chainFallbackSampleRate,
                                blockSize > 0 ? blockSize : chainFallbackBlockSize);

    runSilentSample (instance);

    // Nothing the sample moved (a delay line, an envelope) may be heard when
    // audio starts again: the reset clears it, as the next start's
    // preparation does for a plug-in released again.
    if (released)
        instance.releaseResources();
    else
        instance.reset();
}

void InsertChainProcessor::handOverBesideTheBlocks (const SlotStateList& active, std::size_t index, SlotState& state)
{
    // Bypass switches come from this thread, so none comes during the loan.
    auto const* slot = index < active.slots.size() ? active.slots[index].get() : nullptr;
    auto const chainBypassed = active.chain != nullptr && active.chain->isBypassed();
    auto borrowedFrom = PluginLoan::passedBy;

    // A block that began before the chain's bypass may still be inside.
    if (chainBypassed)
        borrowedFrom = state.loan.borrowBetweenBlocks();
    else if (slot == nullptr || ! slot->isBypassed() || ! state.loan.borrowIfPassedBy())
        return;

    runSilentSample (*state.instance);

    // Nothing the sample moved may be heard when the bypass comes off.
    state.instance->reset();
    state.loan.giveBack (borrowedFrom);
}

void InsertChainProcessor::retire (SlotStateList* list, std::uint64_t retireEpoch)
{
    if (list != nullptr)
        retired.push_back ({ std::unique_ptr<SlotStateList> (list), retireEpoch });
}

void InsertChainProcessor::forceApplyPendingChain()
{
    std::lock_guard<std::mutex> lock (mutex);
    applyPendingChain();

    // Also when a block took the chain first: the lists it replaced are
    // freed once the audio thread is past them.
    reclaimRetired();
}

void InsertChainProcessor::collectRetired (bool noBlockRuns)
{
    std::lock_guard<std::mutex> lock (mutex);

    if (noBlockRuns)
    {
        applyPendingChain();
        reclaimRetired();
        retired.clear();
        return;
    }

    reclaimRetired();
}

void InsertChainProcessor::applyPendingChain()
{
    // Taken whole: when the audio thread has just taken it, the active list
    // already serves that chain.
    auto* chain = pendingChain.exchange (nullptr);

    if (chain == nullptr)
        return;

    activeChainOwner = pendingChainOwner;
    audioChain.store (activeChainOwner.get());
    pendingChainOwner.reset();

    if (auto* list = pendingSlotStates.exchange (nullptr))
    {
        const auto epoch = list->epoch;
        retire (slotStates.exchange (list), epoch);
    }

    wakeAudioThread();
}

void InsertChainProcessor::addSlotWithInstance (std::shared_ptr<Okari::InsertChain> chain, std::unique_ptr<juce::AudioPluginInstance> instance)
{
    std::lock_guard<std::mutex> lock (mutex);

    logInsertChain ("InsertChainProcessor::addSlotWithInstance called, chain=" + std::to_string (chain != nullptr ? 1 : 0)
         + ", instance=" + std::to_string (instance != nullptr ? 1 : 0)
         + ", activeChainOwner was " + std::to_string (activeChainOwner != nullptr ? 1 : 0));

    takeOverAdoptedChain();

    if (chain != nullptr && chain != activeChainOwner)
    {
        activeChainOwner = chain;
        audioChain.store (chain.get());
        logInsertChain ("InsertChainProcessor: activeChainOwner updated");
    }

    auto state = std::make_shared<SlotState>();

    if (chain != nullptr && ! chain->slots.empty() && chain->slots.back() != nullptr)
    {
        state->slotId = chain->slots.back()->slotId;
        logInsertChain ("InsertChainProcessor: state slotId set to " + state->slotId);
    }

    const bool withInstance = instance != nullptr;
    takeInstance (*state, std::move (instance));

    if (isPrepared.load())
        logInsertChain ("InsertChainProcessor: state prepared at " + juce::String::formatted ("%f", sampleRate).toStdString() + " Hz");

    if (withInstance)
        logInsertChain ("InsertChainProcessor: instance set, latency=" + std::to_string (state->latency));

    state->wet = state->target = 1.0f;

    // The states of slots that stay are shared with the new list: the list
    // in use keeps them as they are for a block that may be running it.
    auto* active = slotStates.load();
    std::vector<std::shared_ptr<SlotState>> keep;

    if (active != nullptr && chain != nullptr)
    {
        for (std::size_t i = 0; i < active->size(); ++i)
        {
            auto existing = active->share (i);

            if (existing == nullptr)
                continue;

            const bool inChain = std::any_of (chain->slots.begin(), chain->slots.end(), [&existing] (const auto& slot)
                                              { return slot != nullptr && slot->slotId == existing->slotId; });

            if (inChain)
                keep.push_back (std::move (existing));
        }
    }

    keep.push_back (std::move (state));

    // The new list serves the chain the audio thread is on.
    auto list = std::make_unique<SlotStateList> (++epochCounter, keep.size());
    list->chain = chain != nullptr ? chain : (active != nullptr && active->chain != nullptr ? active->chain : activeChainOwner);

    if (list->chain != nullptr)
        list->slots = list->chain->slots;

    for (std::size_t i = 0; i < keep.size(); ++i)
        list->set (i, std::move (keep[i]));

    logInsertChain ("InsertChainProcessor: slotStates size now " + std::to_string (list->size()));
    install (std::move (list));
}

void InsertChainProcessor::takeInstance (SlotState& state, std::unique_ptr<juce::AudioPluginInstance> instance)
{
    // Sized while no instance is set, so the caller's own preparation of the
    // plug-in stands.
    if (isPrepared.load())
        state.prepare (sampleRate, blockSize, numChannels);

    if (instance == nullptr)
        return;

    state.adoptInstance (std::move (instance));
    state.prepared = true;
    state.latency = state.instance->getLatencySamples();

    // A plug-in with more channels than the strip must get its adapter:
    // handed a shorter buffer it would read channels that do not exist.
    if (isPrepared.load())
        state.prepareChannelBuffer (numChannels, blockSize);
}

void InsertChainProcessor::install (std::unique_ptr<SlotStateList> list)
{
    // Withdraw a pending list first, so the audio thread cannot adopt it over
    // the one installed here.
    pendingChain.store (nullptr);
    delete pendingSlotStates.exchange (nullptr);
    pendingChainOwner.reset();

    const auto epoch = list->epoch;
    retire (slotStates.exchange (list.release()), epoch);
    wakeAudioThread();
    reclaimRetired();
}

bool InsertChainProcessor::bringUpSlot (std::size_t index, std::unique_ptr<juce::AudioPluginInstance> instance)
{
    std::lock_guard<std::mutex> lock (mutex);
    applyPendingChain();

    auto* active = slotStates.load();

    if (instance == nullptr || active == nullptr || index >= active->size() || index >= active->slots.size()
        || active->slots[index] == nullptr)
        return false;

    if (auto* running = active->get (index); running != nullptr && running->instance != nullptr)
        return false;

    auto state = std::make_shared<SlotState>();
    state->slotId = active->slots[index]->slotId;
    takeInstance (*state, std::move (instance));
    state->wet = state->target = active->slots[index]->isBypassed() ? 0.0f : 1.0f;

    // Beside the list in use: the others' states are shared, this slot's
    // empty state stays where a running block may read it.
    auto list = std::make_unique<SlotStateList> (++epochCounter, active->size());
    list->chain = active->chain;
    list->slots = active->slots;

    for (std::size_t i = 0; i < active->size(); ++i)
        list->set (i, i == index ? state : active->share (i));

    install (std::move (list));
    return true;
}

void InsertChainProcessor::reclaimRetired()
{
    const auto write = ringWrite.load (std::memory_order_acquire);
    auto read = ringRead.load (std::memory_order_relaxed);

    for (; read != write; read = (read + 1) % retireRingSize)
        retire (retireRing[read].exchange (nullptr, std::memory_order_relaxed), epochCounter.load());

    ringRead.store (read, std::memory_order_release);

    for (auto* list = parkedOverflow.exchange (nullptr, std::memory_order_acquire); list != nullptr;)
        retire (std::exchange (list, list->nextParked), epochCounter.load());

    const auto observed = observedEpoch.load (std::memory_order_acquire);
    retired.erase (std::remove_if (retired.begin(), retired.end(), [observed] (const RetiredList& entry)
                                   { return entry.retireEpoch <= observed; }),
                   retired.end());
}

SlotState* InsertChainProcessor::getSlot (std::size_t index)
{
    std::lock_guard<std::mutex> lock (mutex);
    auto* active = slotStates.load();
    return active != nullptr ? active->get (index) : nullptr;
}

void InsertChainProcessor::takeOverAdoptedChain()
{
    auto* current = audioChain.load();

    if (current != activeChainOwner.get() && current == pendingChainOwner.get())
    {
        activeChainOwner = pendingChainOwner;
        pendingChainOwner.reset();
    }
}

std::size_t InsertChainProcessor::getNumSlots()
{
    std::lock_guard<std::mutex> lock (mutex);
    takeOverAdoptedChain();
    auto* current = audioChain.load();
    return current != nullptr ? current->getNumSlots() : 0;
}

int InsertChainProcessor::getNumChannels()
{
    std::lock_guard<std::mutex> lock (mutex);
    return numChannels;
}

bool InsertChainProcessor::adoptChannelCountWhileEmpty (int newNumChannels)
{
    std::lock_guard<std::mutex> lock (mutex);

    // The audio thread never reads the count; it reads what a prepared
    // state was sized for, and no state here runs a plug-in.
    for (auto* list : { slotStates.load(), pendingSlotStates.load() })
        if (list != nullptr)
            for (std::size_t i = 0; i < list->size(); ++i)
                if (auto* state = list->get (i); state != nullptr && state->instance != nullptr)
                    return false;

    numChannels = newNumChannels;
    return true;
}

//==============================================================================
std::shared_ptr<Okari::PluginSlot> addPluginToInsertChain (std::shared_ptr<Okari::InsertChain> chain,
                                                           InsertChainProcessor* processor,
                                                           const juce::PluginDescription& description,
                                                           double sampleRate,
                                                           int blockSize,
                                                           juce::String* errorMessage)
{
    auto fail = [errorMessage] (const juce::String& text) -> std::shared_ptr<Okari::PluginSlot>
    {
        if (errorMessage != nullptr)
            *errorMessage = text;

        return {};
    };

    if (chain == nullptr)
        return fail ("No insert chain specified");

    if (description.name.isEmpty())
        return fail ("No plugin description specified");

    // The audio thread reads the slot records through the lists the processor
    // publishes, never through this vector, so appending here is safe.
    auto slot = std::make_shared<Okari::PluginSlot> (Okari::makeJuceUuidDigits(), description, 0);
    chain->addSlot (slot);

    juce::String error;
    auto instance = PluginManager::getInstance().createPluginInstance (description, sampleRate, blockSize, error);

    if (instance == nullptr)
    {
        chain->removeSlot (slot->slotId);
        return fail (error);
    }

    if (processor != nullptr)
    {
        configurePluginChannelLayout (*instance, processor->getNumChannels());
        instance->prepareToPlay (sampleRate, blockSize);
        instance->getStateInformation (slot->pluginState);
        processor->addSlotWithInstance (chain, std::move (instance));
    }
    else
    {
        instance->getStateInformation (slot->pluginState);
    }

    return slot;
}

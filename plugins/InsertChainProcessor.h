#pragma once

#include "model/InsertChain.h"
#include "plugins/PluginEditWatch.h"
#include "plugins/PluginLoan.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/** The running side of one insert slot: its plug-in instance and the
    buffers and crossfade position the audio thread uses. */
struct SlotState
{
    SlotState() = default;
    /** Gives the destruction notice for a plug-in instance still held. */
    ~SlotState();

    std::string slotId;
    // Declared before the instance, so it goes after it: the plug-in may
    // report to it until it is destroyed.
    std::shared_ptr<PluginEditWatch> editWatch;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    bool prepared = false;
    juce::AudioBuffer<float> dryBuffer;
    int processingChannels = 0;
    juce::AudioBuffer<float> adapterBuffer;
    float wet = 0.0f;
    float target = 0.0f;
    int latency = 0;
    PluginLoan loan;

    /** Takes the plug-in, its state loaded and prepared by the caller, and
        watches it for the user's edits from now on. */
    void adoptInstance (std::unique_ptr<juce::AudioPluginInstance> newInstance);

    /** Sizes the dry buffer, prepares the plug-in and reads its latency;
        leaves no fade pending. */
    void prepare (double sampleRate, int blockSize, int numChannels);

    /** Chooses the channel count the plug-in runs with and keeps an adapter
        buffer only when that is more than the strip has. */
    void prepareChannelBuffer (int numChannels, int blockSize);

    /** Releases what the plug-in holds for playing and the buffers; the
        plug-in stays, with its settings, for the next prepare. */
    void release();

    JUCE_LEAK_DETECTOR (SlotState)
};

/**
    One published list of slot states. The audio thread reads it lock-free;
    it also holds the chain and the slot records it was built from, so the
    flags the audio thread reads live as long as the list, whatever the
    message thread does to the chain's own slot vector meanwhile. A state is
    owned by every list that holds it, so a successor list carries a running
    plug-in on without taking it out of the list a block may be reading.
*/
class SlotStateList
{
public:
    SlotStateList (std::uint64_t epoch, std::size_t numStates);
    ~SlotStateList();

    std::size_t size() const noexcept { return states.size(); }
    SlotState* get (std::size_t index) const noexcept;

    /** Message thread: the state at index, for a successor list to hold too. */
    std::shared_ptr<SlotState> share (std::size_t index) const;

    /** Message thread, on a list no block reads yet. */
    void set (std::size_t index, std::shared_ptr<SlotState> state);

    /** Lets go of every state (the last list holding one destroys it) and
        leaves no entries. */
    void clear();

    // Entries are whole pointers, owned by the list.
    std::vector<std::atomic<SlotState*>> states;
    const std::uint64_t epoch;

    std::shared_ptr<Okari::InsertChain> chain;
    std::vector<std::shared_ptr<Okari::PluginSlot>> slots;

    // Link in the audio thread's overflow stack of replaced lists.
    SlotStateList* nextParked = nullptr;

private:
    // The owners behind the entries; only the message thread touches them.
    std::vector<std::shared_ptr<SlotState>> owners;

    SlotStateList (const SlotStateList&) = delete;
    SlotStateList& operator= (const SlotStateList&) = delete;
};

/**
    Runs one insert chain of plug-ins inside the audio callback. The message
    thread builds lists of slot states under the mutex and publishes them
    through atomic pointers; the audio thread adopts a published list at the
    start of a block and parks the replaced one in a fixed ring. Replaced
    lists are freed on the message thread once the audio thread's epoch shows
    it no longer reads them: after the next publication, or when the engine
    collects (collectRetired). Every operation except process runs on the
    message thread.
*/
class InsertChainProcessor
{
public:
    static constexpr std::size_t retireRingSize = 64;
    static constexpr float crossfadeRate = 0.02f;
    static constexpr float crossfadeSnap = 0.0001f;

    InsertChainProcessor();
    ~InsertChainProcessor();

    /** Builds a list for the chain when the chain object or its slot count
        differs from the one in use, and publishes it for the next block:
        slots that carry on keep their running state, new slots get their
        plug-ins made and prepared here. Safe while blocks run. */
    void setChain (std::shared_ptr<Okari::InsertChain> chain);

    /** Whether setChain (chain) would leave the processor as it is. */
    bool holdsChain (const std::shared_ptr<Okari::InsertChain>& chain);

    void addSlotWithInstance (std::shared_ptr<Okari::InsertChain> chain, std::unique_ptr<juce::AudioPluginInstance> instance);

    /** Makes a published chain the one in use now, without waiting for a block. */
    void forceApplyPendingChain();

    /** Runs the instance, prepared by the caller in the running format, in
        the slot at index of the chain in use, which has none: a new list
        with it is published in one step, the other slots' states carried on.
        False (the instance dropped) when there is no such empty slot. */
    bool bringUpSlot (std::size_t index, std::unique_ptr<juce::AudioPluginInstance> instance);

    /** Prepares every plug-in of the list in use and of a published one at
        these values. Only while no block runs. */
    void prepare (double sampleRate, int blockSize, int numChannels);

    /** The device stopped: every plug-in releases its resources and stays
        where it is, with its settings, until prepare runs it again. */
    void releaseResources();

    /** For a capture: a setting made in a plug-in's editor reaches its
        processing side, and so its saved state, only with a block. Hands the
        plug-in at index one sample of silence when no block of the audio
        thread runs it: a released plug-in is prepared for it here and
        released again, so the device's next start prepares it as before; one
        that blocks pass by (its slot or chain bypassed) is borrowed from them
        for it. A plug-in that blocks run takes its edits from them, unless
        noBlockRuns says no callback mixes; so does one still fading out. */
    void handOverPendingEdits (std::size_t index, bool noBlockRuns);

    /** Frees the replaced lists, and the plug-ins only they held, that the
        audio thread has moved past. With noBlockRuns (no callback can run
        until the caller publishes again) a published list is taken in here,
        since no block will take it, and every replaced list goes. */
    void collectRetired (bool noBlockRuns);

    /** Audio thread: no lock, no allocation. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    /** Audio thread: the chain with no MIDI in. The plug-ins get an empty
        MIDI buffer the processor keeps, since making one on the audio thread
        can allocate (a debug build's leak counter registers itself at exit
        the first time). */
    void process (juce::AudioBuffer<float>& buffer);

    /** Audio thread: false while process would leave every buffer as it is,
        because the list in use holds no plug-in and no list waits to be
        taken. A caller may then skip process and the copies around it.
        Always inlined: every channel asks it in every block. */
    [[gnu::always_inline]] bool needsProcessing() const noexcept
    {
        return wakeCount.load (std::memory_order_acquire) != idleAtWake.load (std::memory_order_relaxed);
    }

    SlotState* getSlot (std::size_t index);
    std::size_t getNumSlots();

    /** The channel count the processor runs its plug-ins with. */
    int getNumChannels();

    /** Safe while blocks run: takes numChannels as that count when no list
        holds a plug-in, so plug-ins added later are prepared for it; nothing
        running is prepared again. False, and nothing changed, when a plug-in
        is held: only prepare (with blocks kept out) changes its count then. */
    bool adoptChannelCountWhileEmpty (int numChannels);

private:
    juce::MidiBuffer noMidi; // emptied before each block: a plug-in may have written into it
    struct RetiredList
    {
        std::unique_ptr<SlotStateList> list;
        std::uint64_t retireEpoch;
    };

    void rebuildFromChain();
    void applyPendingChain();
    /** Sizes the state's buffers and gives it the instance. */
    void takeInstance (SlotState& state, std::unique_ptr<juce::AudioPluginInstance> instance);
    /** Puts the list in use in one step, withdrawing a pending one. */
    void install (std::unique_ptr<SlotStateList> list);
    bool holdsChainLocked (const std::shared_ptr<Okari::InsertChain>& chain) const;
    /** Once the audio thread has taken the published chain, it is the one in use. */
    void takeOverAdoptedChain();
    void reclaimRetired();
    void retire (SlotStateList* list, std::uint64_t retireEpoch);
    void parkReplacedList (SlotStateList* list) noexcept;
    /** Message thread, after publishing a list or a chain. */
    void wakeAudioThread() noexcept;
    /** Audio thread: idle until the next wake after wakesSeen. */
    void goIdle (std::uint64_t wakesSeen) noexcept;
    /** The running device's part of handOverPendingEdits, under the mutex. */
    void handOverBesideTheBlocks (const SlotStateList& active, std::size_t index, SlotState& state);
    void processSlot (SlotState& state, const Okari::PluginSlot& slot, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;
    static void adaptChannelsAndProcess (SlotState& state, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    std::atomic<Okari::InsertChain*> audioChain{ nullptr };
    std::shared_ptr<Okari::InsertChain> activeChainOwner;
    std::atomic<Okari::InsertChain*> pendingChain{ nullptr };
    std::shared_ptr<Okari::InsertChain> pendingChainOwner;
    std::atomic<SlotStateList*> slotStates{ nullptr };
    std::atomic<SlotStateList*> pendingSlotStates{ nullptr };
    std::vector<RetiredList> retired;
    std::atomic<std::uint64_t> epochCounter{ 0 };
    std::atomic<std::uint64_t> observedEpoch{ 0 };
    std::array<std::atomic<SlotStateList*>, retireRingSize> retireRing{};
    std::atomic<std::uint64_t> ringWrite{ 0 };
    std::atomic<std::uint64_t> ringRead{ 0 };
    // Replaced lists that met a full ring wait here; pushed by the audio
    // thread, taken whole by the message thread.
    std::atomic<SlotStateList*> parkedOverflow{ nullptr };
    double sampleRate = 44100.0;
    int blockSize = 512;
    int numChannels = 2;
    std::atomic<bool> isPrepared{ false };
    // Counted up by the message thread after each publication. The audio
    // thread reads it before anything published and, finding nothing to do,
    // notes the count it read: a later publication always differs from it.
    std::atomic<std::uint64_t> wakeCount{ 0 };
    std::atomic<std::uint64_t> idleAtWake{ 0 };
    std::mutex mutex;

    static_assert (std::atomic<std::uint64_t>::is_always_lock_free);
    static_assert (std::atomic<SlotStateList*>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InsertChainProcessor)
};

/** Adds a slot for the described plug-in to the chain and creates its
    instance; with a processor the instance is prepared and handed to it,
    without one only its initial state is kept in the slot. Empty on failure,
    with errorMessage (when given) set and the chain as it was. */
std::shared_ptr<Okari::PluginSlot> addPluginToInsertChain (std::shared_ptr<Okari::InsertChain> chain,
                                                           InsertChainProcessor* processor,
                                                           const juce::PluginDescription& description,
                                                           double sampleRate,
                                                           int blockSize,
                                                           juce::String* errorMessage);

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <utility>

class ChannelStrip;
class InsertChainComponent;
class InsertChainProcessor;
class PluginEditorWindow;
class PluginSelectorWindow;

namespace Okari
{
    class UIBridge;
    class InsertChain;
} // namespace Okari

/**
    What a channel strip's insert chains do: add a plug-in through the
    selector, open its editor, the slot menu with bypass and removal, and
    reordering of the pre-fader chain. Bound to the channel by ids: every
    result, however late, finds the channel and the slot again or is dropped.
*/
class ChannelInsertWiring : public std::enable_shared_from_this<ChannelInsertWiring>
{
public:
    enum SlotMenuItem
    {
        openEditorItem = 1,
        bypassItem = 2,
        removeItem = 3
    };

    ChannelInsertWiring (Okari::UIBridge& bridge, ChannelStrip* strip, size_t mixerIndex, size_t channelIndex);

    /** Installs the callbacks; the post-fader chain gets no reorder. */
    void install (InsertChainComponent* pre, InsertChainComponent* post);

    static juce::String editorKey (bool isPre, int slotIndex);
    static juce::PopupMenu buildSlotMenu (bool hasInstance, bool bypassed);

    PluginSelectorWindow* showSelector (bool isPre);
    bool addPlugin (bool isPre, const juce::PluginDescription& description);
    PluginEditorWindow* openEditor (bool isPre, int slotIndex);
    bool setSlotBypass (bool isPre, int slotIndex, bool bypassed);
    bool moveInsert (int from, int to);
    void showSlotMenu (bool isPre, int slotIndex, const juce::MouseEvent& event);
    void handleSlotMenuResult (bool isPre, const juce::String& slotId, int itemId);
    bool removePlugin (bool isPre, const juce::String& slotId);

private:
    std::optional<std::pair<size_t, size_t>> locate() const;
    std::shared_ptr<Okari::InsertChain> chainOf (size_t mixer, size_t channel, bool isPre) const;
    InsertChainProcessor* processorOf (size_t mixer, size_t channel, bool isPre) const;
    void chainChanged (bool isPre);

    juce::WeakReference<Okari::UIBridge> bridge;
    juce::Component::SafePointer<juce::Component> strip;
    juce::String mixerId, channelId;

    JUCE_DECLARE_NON_COPYABLE (ChannelInsertWiring)
};

#pragma once

#include "ui/inserts/InsertChainComponent.h"

#include <functional>
#include <memory>

namespace Okari
{
    struct MixerConfig;
}

/** The insert section of a main bus strip: the bus's pre-fader chain above
    its post-fader chain. Every callback of either chain is forwarded with a
    leading flag telling which chain it came from (true for pre-fader). */
class MainBusInsertChainComponent : public juce::Component
{
public:
    explicit MainBusInsertChainComponent (std::shared_ptr<Okari::MixerConfig> mixerToShow);

    /** Hands the existing chain components the mixer's chains; the owner
        calls refresh next. */
    void setMixer (std::shared_ptr<Okari::MixerConfig> newMixer);

    void refresh();

    /** Space reserved for each chain so that the insert sections of a tab line up. */
    void setMinHeights (int pre, int post);

    int getPreferredHeight() const;

    InsertChainComponent* getPreChain() const noexcept { return preChain.get(); }
    InsertChainComponent* getPostChain() const noexcept { return postChain.get(); }

    void resized() override;

    std::function<void()> onAddPrePlugin;
    std::function<void()> onAddPostPlugin;
    std::function<void (bool isPre, int slotIndex)> onSlotClicked;
    std::function<void (bool isPre, int slotIndex, const juce::MouseEvent&)> onSlotMenu;
    std::function<void (bool isPre, int slotIndex, bool bypassed)> onSlotBypassChanged;
    std::function<void (bool isPre, bool bypassed)> onChainBypassChanged;
    std::function<void (bool isPre, int from, int to)> onSlotMoved;

private:
    void wire (InsertChainComponent& chain, bool isPre);

    std::shared_ptr<Okari::MixerConfig> mixer;
    std::unique_ptr<InsertChainComponent> preChain;
    std::unique_ptr<InsertChainComponent> postChain;
    int preMinHeight = 0;
    int postMinHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainBusInsertChainComponent)
};

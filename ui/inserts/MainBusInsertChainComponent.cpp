/*
 * Shows a main bus's two insert chains one above the other and passes their events on to the
 * owner's callbacks, tagged with the side they came from. The child components are made once, in
 * the constructor, for the chains present at that time; setMixer hands these children new chains
 * but creates and drops none. The owner reads the wanted height from getPreferredHeight, and
 * resized places the children by the same minimum heights and 8-pixel gaps, so the two have to be
 * changed together.
 */
#include "ui/inserts/MainBusInsertChainComponent.h"

#include "model/MixerConfig.h"

MainBusInsertChainComponent::MainBusInsertChainComponent (std::shared_ptr<Okari::MixerConfig> mixerToShow)
    : mixer (std::move (mixerToShow))
{
    // A null mixer or a missing chain leaves that side's component null for good, which is why the
    // other methods test each side before using it.
    if (mixer != nullptr && mixer->mainBusPreChain != nullptr)
    {
        preChain = std::make_unique<InsertChainComponent> (mixer->mainBusPreChain, InsertChainComponent::preFader);
        addAndMakeVisible (*preChain);
    }

    if (mixer != nullptr && mixer->mainBusPostChain != nullptr)
    {
        postChain = std::make_unique<InsertChainComponent> (mixer->mainBusPostChain, InsertChainComponent::postFader);
        addAndMakeVisible (*postChain);
    }

    if (preChain != nullptr)
        wire (*preChain, true);

    if (postChain != nullptr)
        wire (*postChain, false);
}

// The lambdas look up the public callbacks when an event arrives, not here, so the owner may
// assign or replace them after construction. Capturing this is sound because this component owns
// the chains that hold the lambdas.
void MainBusInsertChainComponent::wire (InsertChainComponent& chain, bool isPre)
{
    chain.setOnAddPlugin ([this, isPre]
                          {
                              auto& target = isPre ? onAddPrePlugin : onAddPostPlugin;

                              if (target != nullptr)
                                  target(); });
    chain.setOnChainBypassChanged ([this, isPre] (bool bypassed)
                                   {
                                       if (onChainBypassChanged != nullptr)
                                           onChainBypassChanged (isPre, bypassed); });
    chain.setOnSlotBypassChanged ([this, isPre] (int slotIndex, bool bypassed)
                                  {
                                      if (onSlotBypassChanged != nullptr)
                                          onSlotBypassChanged (isPre, slotIndex, bypassed); });
    chain.setOnSlotClicked ([this, isPre] (int slotIndex)
                            {
                                if (onSlotClicked != nullptr)
                                    onSlotClicked (isPre, slotIndex); });
    chain.setOnSlotMenu ([this, isPre] (int slotIndex, const juce::MouseEvent& e)
                         {
                             if (onSlotMenu != nullptr)
                                 onSlotMenu (isPre, slotIndex, e); });
    chain.setOnSlotMoved ([this, isPre] (int from, int to)
                          {
                              if (onSlotMoved != nullptr)
                                  onSlotMoved (isPre, from, to); });
}

void MainBusInsertChainComponent::setMixer (std::shared_ptr<Okari::MixerConfig> newMixer)
{
    mixer = std::move (newMixer);

    if (preChain != nullptr && mixer != nullptr && mixer->mainBusPreChain != nullptr)
        preChain->setChain (mixer->mainBusPreChain);

    if (postChain != nullptr && mixer != nullptr && mixer->mainBusPostChain != nullptr)
        postChain->setChain (mixer->mainBusPostChain);
}

void MainBusInsertChainComponent::refresh()
{
    if (preChain != nullptr)
        preChain->refresh();

    if (postChain != nullptr)
        postChain->refresh();

    // The children's preferred heights may have changed while this component's own size has not,
    // and JUCE calls resized by itself only on a size change.
    resized();
}

void MainBusInsertChainComponent::setMinHeights (int pre, int post)
{
    pre = juce::jmax (0, pre);
    post = juce::jmax (0, post);

    // Compared after clamping, so a repeated -5 counts as the stored 0 and causes no new layout.
    if (pre == preMinHeight && post == postMinHeight)
        return;

    preMinHeight = pre;
    postMinHeight = post;
    resized();
}

int MainBusInsertChainComponent::getPreferredHeight() const
{
    // The minimum counts only for a side that exists. With a pre chain wanting 40 under a minimum
    // of 60 and a post chain wanting 30 with no minimum, the result is 60 + 8 + 30 + 8 = 106.
    const auto p = preChain != nullptr ? juce::jmax (preMinHeight, preChain->getPreferredHeight()) : 0;
    const auto q = postChain != nullptr ? juce::jmax (postMinHeight, postChain->getPreferredHeight()) : 0;

    if (preChain != nullptr && postChain != nullptr)
        return p + 8 + q + 8;

    if (preChain != nullptr)
        return p + 8;

    if (postChain != nullptr)
        return 8 + q;

    return 8;
}

void MainBusInsertChainComponent::resized()
{
    // Leaves 4 pixels on each side; the clamp matters before the first layout, when a width of 0
    // would give -8.
    const auto w = juce::jmax (0, getWidth() - 8);
    const auto h = juce::jmax (0, getHeight() - 8);
    auto postY = 4;

    if (preChain != nullptr)
    {
        const auto preferred = preChain->getPreferredHeight();
        // The pre chain gets only the height it wants; what the minimum reserves beyond that stays
        // blank below it.
        preChain->setBounds (4, 4, w, juce::jmax (0, preferred));

        // Capped at h, so the gap below cannot turn negative. At a height of 106 with 60 reserved,
        // h is 98, the gap 8 and postY 72; at a height of 58, h is 50, so 50 is reserved, the gap
        // is 0 and postY is 54.
        const auto reserved = juce::jmin (h, juce::jmax (preMinHeight, preferred));
        const auto gap = juce::jmin (8, h - reserved);
        postY = 4 + reserved + gap;
    }

    if (postChain != nullptr)
        postChain->setBounds (4, postY, w, juce::jmax (0, postChain->getPreferredHeight()));
}

#pragma once

#include "ui/controls/AuxSendsPanel.h"
#include "ui/inserts/InsertChainComponent.h"
#include "ui/mixer/SharedScrollManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The middle of a channel strip: its pre- and post-fader insert chains and
    its aux send knobs in a vertical viewport. All sections of a tab scroll
    together through the tab's SharedScrollManager, and the tab gives them
    common minimum heights so that post chains and send knobs start at the
    same height in every strip. */
class ChannelScrollableSection : public juce::Component,
                                 public SharedScrollManager::Listener,
                                 public juce::ScrollBar::Listener
{
public:
    class ContentContainer : public juce::Component
    {
    public:
        void resized() override;

        std::unique_ptr<InsertChainComponent> preInserts;
        std::unique_ptr<InsertChainComponent> postInserts;
        std::unique_ptr<AuxSendsPanel> auxSends;
        int minPreHeight = 0;
        int minPostHeight = 0;
    };

    static constexpr int pixelsPerWheelUnit = 50;

    explicit ChannelScrollableSection (SharedScrollManager& manager);
    ~ChannelScrollableSection() override;

    /** Takes ownership of the chains (either may be null), replacing the current ones. */
    void setSections (std::unique_ptr<InsertChainComponent> pre, std::unique_ptr<InsertChainComponent> post);
    void setAuxSendsPanel (std::unique_ptr<AuxSendsPanel> panel);

    void setMinimumSectionHeights (int pre, int post);

    int getContentHeight() const;
    void updateContentSize();

    InsertChainComponent* getPreInserts() const noexcept { return content.preInserts.get(); }
    InsertChainComponent* getPostInserts() const noexcept { return content.postInserts.get(); }
    AuxSendsPanel* getAuxSendsPanel() const noexcept { return content.auxSends.get(); }
    ContentContainer& getContent() noexcept { return content; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    int getMinPreHeight() const noexcept { return content.minPreHeight; }
    int getMinPostHeight() const noexcept { return content.minPostHeight; }

    void resized() override;
    void paint (juce::Graphics&) override {}
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;
    void scrollPositionChanged (int newPosition) override;

private:
    SharedScrollManager& scrollManager;
    ContentContainer content;
    juce::Viewport viewport;
    bool updatingFromManager = false;
    /** Where the view landed the last time the shared position was applied;
        the scroll bar reports that move later, and it must not go back to
        the manager (a short section clamped at its end would drag the rest). */
    int appliedPosition = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelScrollableSection)
};

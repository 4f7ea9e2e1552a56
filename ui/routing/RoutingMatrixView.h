#pragma once

#include "ui/routing/RoutingColumnHeaders.h"
#include "ui/routing/RoutingMatrixGrid.h"
#include "ui/routing/RoutingRowHeaders.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstddef>
#include <vector>

class AudioEngine;

namespace Okari
{
    class UIBridge;
}

/** The routing matrix: every source (hardware inputs, DAW returns, mixer bus
    sides) against the destinations (hardware outputs, DAW sends, the channels
    of one mixer). A click on a cell makes, removes or replaces a route in one
    undo step; the matrix follows the live session tree. */
class RoutingMatrixView : public juce::Component, public juce::ValueTree::Listener, public juce::ScrollBar::Listener, private juce::AsyncUpdater
{
public:
    static constexpr int toolbarHeight = 28;

    /** The bridge outlives the view; without one the lists stay empty and
        clicks do nothing. */
    RoutingMatrixView (AudioEngine& engine, Okari::UIBridge* bridge);
    ~RoutingMatrixView() override;

    //==============================================================================
    /** Recomputes endpoints, filters, cells and headers from the session,
        shown or not; a call from inside a rebuild returns at once. Tree
        changes rebuild only a shown matrix (see isStale). */
    void rebuild();

    /** Shows the channels of another mixer; rebuilds only when it changed,
        and while hidden only marks the matrix stale. */
    void setMixerIndex (size_t newIndex);
    size_t getMixerIndex() const noexcept { return mixerIndex; }

    /** The grid's click: turns the pair and its state into route commands. */
    void cellClicked (const RoutingEndpoint& source, const RoutingEndpoint& destination, RoutingCellState state);

    /** The grid's hover: highlights the row and the column (-1 clears). */
    void highlightCrosshair (int row, int column);

    /** Carries the viewport's scroll position into the headers. */
    void syncHeaderScroll();

    //==============================================================================
    std::vector<RoutingEndpoint> buildSources() const;
    std::vector<RoutingEndpoint> buildDestinations() const;
    std::vector<RoutingEndpoint> filterByKind (const std::vector<RoutingEndpoint>& endpoints, bool hardware, bool daw,
                                               bool channels, bool buses) const;
    void collectActiveConnections (juce::StringArray& activeSources, juce::StringArray& activeDestinations) const;
    std::vector<RoutingEndpoint> filterActiveOnly (const std::vector<RoutingEndpoint>& endpoints, const juce::StringArray& activeKeys) const;
    RoutingCellState computeCellState (const RoutingEndpoint& source, const RoutingEndpoint& destination, juce::String& reason) const;
    bool wouldCreateCycle (const RoutingEndpoint& source, const RoutingEndpoint& destination) const;

    //==============================================================================
    RoutingMatrixGrid& getGrid() noexcept { return grid; }
    RoutingRowHeaders& getRowHeaders() noexcept { return rowHeaders; }
    RoutingColumnHeaders& getColumnHeaders() noexcept { return columnHeaders; }
    juce::Viewport& getViewport() noexcept { return viewport; }

    /** "Active only", "HW", "DAW", "Channels", "Buses", in toolbar order. */
    std::array<juce::ToggleButton*, 5> getFilterButtons() noexcept;

    /** True while tree changes arrived that a hidden matrix has not shown
        yet; it rebuilds when it is shown again. */
    bool isStale() const noexcept { return stale; }

    /** How many rebuilds have run to the end since construction. */
    int getRebuildCount() const noexcept { return rebuildCount; }

    /** How many refreshes were asked for (tree changes and clicks), each of
        which joins the one pending rebuild. */
    int getRefreshRequestCount() const noexcept { return refreshRequestCount; }

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;

    void scrollBarMoved (juce::ScrollBar* scrollBar, double newRangeStart) override;

private:
    void createFilterButtons();
    void postRebuild (bool followActiveMixer);
    bool isShownInParent() const;
    RoutingMatrixGrid::IndexedStateCallback makeCellStateIndex (const std::vector<RoutingEndpoint>& sources,
                                                                const std::vector<RoutingEndpoint>& destinations) const;
    void handleAsyncUpdate() override;

    AudioEngine& engine;
    Okari::UIBridge* bridge = nullptr;

    RoutingRowHeaders rowHeaders;
    RoutingColumnHeaders columnHeaders;
    juce::Viewport viewport;
    RoutingMatrixGrid grid;

    juce::ToggleButton activeOnlyButton{ "Active only" };
    juce::ToggleButton hardwareButton{ "HW" };
    juce::ToggleButton dawButton{ "DAW" };
    juce::ToggleButton channelsButton{ "Channels" };
    juce::ToggleButton busesButton{ "Buses" };

    bool activeOnly = false;
    bool showHardware = true;
    bool showDaw = true;
    bool showChannels = true;
    bool showBuses = true;

    size_t mixerIndex = 0;
    bool isRebuilding = false;

    juce::ValueTree sessionRoot;
    bool followActiveMixerPending = false;
    bool stale = false;
    int rebuildCount = 0;
    int refreshRequestCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutingMatrixView)
};

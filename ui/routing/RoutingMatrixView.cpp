/*
 * Shows which sources feed which destinations and lets a click create, delete or replace a route.
 * A rebuild reads the session and its tree into two endpoint lists, filters them, gives them to
 * grid and headers, and computes every cell's state from one prepared index. Clicks become
 * undoable commands; tree changes come back through the listener and ask for a later rebuild, so
 * many changes lead to one. While hidden, the view just marks itself stale and catches up when
 * shown. Scrolling moves the headers and the grid's visible window together.
 */
#include "ui/routing/RoutingMatrixView.h"

#include "commands/CreateRouteCommand.h"
#include "commands/DeleteRouteCommand.h"
#include "commands/RoutingCycleCheck.h"
#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "model/RoutingRules.h"
#include "model/SessionIdentifiers.h"
#include "ui/common/LayoutConstants.h"
#include "ui/routing/RoutingColours.h"

#include <unordered_map>
#include <unordered_set>

namespace IDs = Okari::IDs;

namespace
{
    /** Clears a flag when the scope ends, also by an exception. */
    struct FlagReset
    {
        explicit FlagReset (bool& flagToClear)
            : flag (flagToClear)
        {
        }
        ~FlagReset() { flag = false; }
        bool& flag;
    };

    // A missing property gives the default. Callers pass -1 where absence must not match, since
    // types and channel numbers start at 0.
    int intOf (const juce::ValueTree& node, const juce::Identifier& property, int defaultValue)
    {
        return static_cast<int> (node.getProperty (property, defaultValue));
    }

    juce::String textOf (const juce::ValueTree& node, const juce::Identifier& property)
    {
        return node.getProperty (property, juce::String()).toString();
    }

    // A missing node gives 0, whose zero alpha makes the column headers leave out the colour
    // stripe.
    std::uint32_t colourOf (const juce::ValueTree& node, const juce::Identifier& property)
    {
        return node.isValid() ? RoutingEndpoint::parseColour (textOf (node, property)) : 0u;
    }

    /** The first child of a type whose "index" is the channel number. */
    juce::ValueTree findIndexedChild (const juce::ValueTree& parent, const juce::Identifier& type, int channelNumber)
    {
        for (const auto& child : parent)
            if (child.hasType (type) && intOf (child, IDs::index, -1) == channelNumber)
                return child;

        return {};
    }

    /** The first "Route" into the destination, in child order. */
    juce::ValueTree findFirstRouteInto (const juce::ValueTree& routing, const RoutingEndpoint& destination)
    {
        // Id, type and channel must all agree. A route without a type reads as -1 and matches no
        // destination, while one without a channel counts as channel 0.
        auto const destinationType = RoutingEndpoint::toDestinationType (destination.kind);

        for (const auto& route : routing)
            if (route.hasType (IDs::Route)
                && textOf (route, IDs::destinationId) == destination.id
                && intOf (route, IDs::destinationType, -1) == destinationType
                && intOf (route, IDs::destinationChannelIndex, 0) == destination.channel)
                return route;

        return {};
    }

    /** The first route into one destination, as the cells of its column see it. */
    struct RouteInto
    {
        // Stays false when no route leads to the destination; the other fields then keep defaults
        // that are not looked at.
        bool exists = false;
        juce::String sourceId;
        int sourceType = -1;
        int sourceChannel = 0;
        juce::String reason;
    };

    // Copies the properties out of the tree once, so that the cells of a column compare plain
    // values instead of looking up properties.
    RouteInto describeRoute (const juce::ValueTree& route)
    {
        RouteInto into;

        if (! route.isValid())
            return into;

        into.exists = true;
        into.sourceId = textOf (route, IDs::sourceId);
        into.sourceType = intOf (route, IDs::sourceType, -1);
        into.sourceChannel = intOf (route, IDs::sourceChannelIndex, 0);
        into.reason = into.sourceId;

        // The suffix follows the channel number alone: source "m1" on channel 1 reads "m1 R", and
        // a hardware input on channel 0 reads "hw_in_0 L". Other channels get no suffix.
        if (into.sourceChannel == 0)
            into.reason << " L";
        else if (into.sourceChannel == 1)
            into.reason << " R";

        return into;
    }

    /** The text by which the first route into a destination is indexed. */
    std::string destinationKey (const juce::String& id, int type, int channel)
    {
        // Unlike RoutingEndpoint::getKey this includes the type, as in "hw_out_3|2|0", so that a
        // lookup by it applies the same three conditions as findFirstRouteInto.
        return (id + "|" + juce::String (type) + "|" + juce::String (channel)).toStdString();
    }

    /** What a row or a column brings to every cell of it, computed once. */
    struct EndpointFacts
    {
        // Has to be kept apart from modelType, because the type conversion maps unknown kinds to
        // ordinary type numbers as well.
        bool validKind = false;
        int modelType = 0;
        std::string id;
        std::string mixerId;
    };

    EndpointFacts sourceFacts (const RoutingEndpoint& source)
    {
        // The values follow the order in which EndpointFacts declares its members; two strings
        // swapped here would still build.
        return { RoutingEndpoint::isSourceKind (source.kind), RoutingEndpoint::toSourceType (source.kind), source.id.toStdString(),
                 source.mixerId.toStdString() };
    }

    EndpointFacts destinationFacts (const RoutingEndpoint& destination)
    {
        return { RoutingEndpoint::isDestinationKind (destination.kind), RoutingEndpoint::toDestinationType (destination.kind),
                 destination.id.toStdString(), destination.mixerId.toStdString() };
    }

    /** The state of one pair: the routing rules, then the first route into the
        destination (none without a tree), then the cycle test. */
    template <typename CycleTest>
    RoutingCellState decideCellState (const RoutingEndpoint& source, const EndpointFacts& sourceFact, const EndpointFacts& destinationFact,
                                      const RouteInto* into, CycleTest&& closesCycle, juce::String& reason)
    {
        // Comes first because the type numbers of an invalid kind would look acceptable to the
        // rules below.
        if (! sourceFact.validKind || ! destinationFact.validKind)
            return RoutingCellState::Incompatible;

        // Mixers are compared by id: two mixers may share a name.
        auto const check = Okari::validateConnection (sourceFact.modelType, sourceFact.id, destinationFact.modelType, destinationFact.id,
                                                      sourceFact.mixerId, destinationFact.mixerId);

        if (! check.valid)
            return RoutingCellState::Incompatible;

        if (into != nullptr && into->exists)
        {
            // Connected needs the same id, type and channel: if "m1" channel 0 feeds the
            // destination, the row for "m1" channel 1 becomes AvailableReplaces instead.
            if (into->sourceId == source.id && into->sourceType == sourceFact.modelType && into->sourceChannel == source.channel)
                return RoutingCellState::Connected;

            // The one path that sets a reason; for all other results the caller's text is left as
            // it was.
            reason = into->reason;
            return RoutingCellState::AvailableReplaces;
        }

        // The cycle test runs last and just for a destination nothing feeds yet. A pair that would
        // replace a route is not tested here, so cellClicked tests it before it deletes the old
        // route.
        return closesCycle() ? RoutingCellState::WouldCreateCycle : RoutingCellState::Available;
    }

    // Describes a route at 0 dB and enabled. The same form serves to propose a route, create it
    // and name the one to delete; the source type is passed separately because an existing route
    // brings its own.
    RoutingConnection makeConnection (int sourceType, const juce::String& sourceId, int sourceChannel, const RoutingEndpoint& destination)
    {
        RoutingConnection connection;
        connection.sourceType = sourceType;
        connection.sourceId = sourceId.toStdString();
        connection.sourceChannelIndex = sourceChannel;
        connection.destinationType = RoutingEndpoint::toDestinationType (destination.kind);
        connection.destinationId = destination.id.toStdString();
        connection.destinationChannelIndex = destination.channel;
        connection.gainDb = 0.0f;
        connection.enabled = true;
        return connection;
    }

    // Makes one endpoint per configured channel, in channel order. The label comes from the tree
    // if it has a name, else from the configuration, else it is numbered from 1: channel 0 becomes
    // "HW In 1", while its id stays "hw_in_0".
    std::vector<RoutingEndpoint> buildHardwareEndpoints (const Okari::SessionConfig* session, const juce::ValueTree& hardware, bool inputs)
    {
        std::vector<RoutingEndpoint> result;

        if (session == nullptr)
            return result;

        auto const& config = session->hwConfig;
        auto const count = inputs ? config.numInputChannels : config.numOutputChannels;
        auto const& names = inputs ? config.inputChannelNames : config.outputChannelNames;

        for (int n = 0; n < count; ++n)
        {
            RoutingEndpoint endpoint;
            endpoint.kind = inputs ? RoutingEndpointKind::HardwareIn : RoutingEndpointKind::HardwareOut;
            endpoint.index = n;
            endpoint.channel = 0;
            endpoint.id = juce::String (inputs ? "hw_in_" : "hw_out_") + juce::String (n);

            // The list of names may be shorter than the channel count, so the index is checked
            // before it is used.
            juce::String fallback = static_cast<size_t> (n) < names.size() ? juce::String (names[(size_t)n]) : juce::String();

            if (fallback.isEmpty())
                fallback = juce::String (inputs ? "HW In " : "HW Out ") + juce::String (n + 1);

            endpoint.label = fallback;
            // Nodes are found by their index property and not by position, so their order in the
            // tree does not matter.
            auto const node = findIndexedChild (hardware, inputs ? IDs::HardwareInput : IDs::HardwareOutput, n);

            if (node.isValid())
            {
                endpoint.label = node.getProperty (IDs::name, fallback).toString();
                endpoint.colour = colourOf (node, IDs::hwChannelColour);
            }

            result.push_back (endpoint);
        }

        return result;
    }

    // Here the tree decides which endpoints exist and the session just supplies names, so without
    // a session the entries still appear with numbered labels.
    std::vector<RoutingEndpoint> buildDawEndpoints (const Okari::SessionConfig* session, const juce::ValueTree& ipc, bool returns)
    {
        std::vector<RoutingEndpoint> result;
        auto const& type = returns ? IDs::IPCOutput : IDs::IPCInput;
        int position = 0;

        for (const auto& child : ipc)
        {
            // Counts children of every type, before the type test. It stands in for a missing
            // index: in the order input, input, output, an output without an index gets 2.
            auto const childPosition = position++;

            if (! child.hasType (type))
                continue;

            RoutingEndpoint endpoint;
            endpoint.kind = returns ? RoutingEndpointKind::DawReturn : RoutingEndpointKind::DawSend;
            endpoint.channel = 0;
            endpoint.index = intOf (child, IDs::index, childPosition);
            endpoint.id = juce::String (returns ? "ipc_out_" : "ipc_in_") + juce::String (endpoint.index);

            juce::String fallback;

            if (session != nullptr)
            {
                // Looked up by the endpoint's index, which comes from the tree and may be negative
                // or past the end, hence both checks below.
                auto const& list = returns ? session->ipcConfig.outputs : session->ipcConfig.inputs;

                if (endpoint.index >= 0 && static_cast<size_t> (endpoint.index) < list.size())
                    fallback = juce::String (list[(size_t)endpoint.index].name);
            }

            if (fallback.isEmpty())
                fallback = juce::String (returns ? "DAW Return " : "DAW Send ") + juce::String (endpoint.index + 1);

            endpoint.label = child.getProperty (IDs::name, fallback).toString();
            endpoint.colour = colourOf (child, IDs::ipcChannelColour);
            result.push_back (endpoint);
        }

        return result;
    }
} // namespace

//==============================================================================
RoutingMatrixView::RoutingMatrixView (AudioEngine& engineToUse, Okari::UIBridge* bridgeToUse)
    : engine (engineToUse)
    , bridge (bridgeToUse)
{
    setName ("Routing Matrix View");

    addAndMakeVisible (rowHeaders);
    addAndMakeVisible (columnHeaders);

    // The false keeps ownership here: the grid is a member, and the viewport must not delete it.
    viewport.setViewedComponent (&grid, false);
    viewport.setScrollBarsShown (true, true);
    addAndMakeVisible (viewport);
    // The scroll bars are listened to so that the headers and the grid's window follow every
    // scroll, whatever caused it.
    viewport.getVerticalScrollBar().addListener (this);
    viewport.getHorizontalScrollBar().addListener (this);

    grid.onCellClicked = [this] (const RoutingEndpoint& source, const RoutingEndpoint& destination, RoutingCellState state)
    { cellClicked (source, destination, state); };
    grid.onCellHover = [this] (int row, int column)
    { highlightCrosshair (row, column); };

    createFilterButtons();

    if (bridge != nullptr && bridge->getSessionTree() != nullptr)
    {
        // The tree is kept in a member because JUCE attaches listeners to the ValueTree object
        // they were added to; a temporary would take the registration with it.
        sessionRoot = bridge->getSessionTree()->root;
        sessionRoot.addListener (this);
    }

    rebuild();
}

RoutingMatrixView::~RoutingMatrixView()
{
    // A pending update must not arrive while the view is being destroyed, and the scroll bars and
    // tree must not call a listener that is gone.
    cancelPendingUpdate();
    viewport.getVerticalScrollBar().removeListener (this);
    viewport.getHorizontalScrollBar().removeListener (this);
    sessionRoot.removeListener (this);
}

void RoutingMatrixView::createFilterButtons()
{
    struct Filter
    {
        juce::ToggleButton& button;
        bool& flag;
    };

    for (auto filter : { Filter{ activeOnlyButton, activeOnly }, Filter{ hardwareButton, showHardware },
                         Filter{ dawButton, showDaw }, Filter{ channelsButton, showChannels }, Filter{ busesButton, showBuses } })
    {
        // Pointers to the members are taken out because the loop variable ends with each pass,
        // while the click handler below outlives it.
        auto* button = &filter.button;
        auto* flag = &filter.flag;
        button->setToggleState (*flag, juce::dontSendNotification);
        button->onClick = [this, button, flag]
        {
            *flag = button->getToggleState();
            rebuild();
        };
        addAndMakeVisible (*button);
    }
}

// In the order in which resized places them, left to right.
std::array<juce::ToggleButton*, 5> RoutingMatrixView::getFilterButtons() noexcept
{
    return { &activeOnlyButton, &hardwareButton, &dawButton, &channelsButton, &busesButton };
}

//==============================================================================
void RoutingMatrixView::paint (juce::Graphics& g)
{
    g.fillAll (RoutingColours::background (*this));
}

void RoutingMatrixView::resized()
{
    auto const& sizes = LayoutConstants::getInstance().routingMatrix;
    auto const w = getWidth();
    auto const h = getHeight();
    // A view lower than the toolbar gives it all its height; the button height is then kept from
    // falling below zero.
    auto const t = juce::jmin (h, toolbarHeight);
    auto const buttonHeight = juce::jmax (0, t - 4);

    // Widths are cut to what is left of the toolbar, so a narrow view gives
    // the later toggles no room at all.
    auto remaining = juce::jmax (0, w - 8);
    auto x = 4;
    // Hands out toolbar width from left to right. At a view width of 200 there are 192 to share:
    // 90, then the gap of 16, then 56, which leaves 30 of the 60 wanted by the DAW button and 0
    // for the last two.
    auto const take = [&remaining, &x] (int wanted)
    {
        auto const given = juce::jmin (wanted, remaining);
        remaining -= given;
        auto const start = x;
        x += given;
        return std::make_pair (start, given);
    };

    auto const place = [&] (juce::ToggleButton& button, int wanted)
    {
        auto const [start, given] = take (wanted);
        button.setBounds (start, 2, given, buttonHeight);
    };

    place (activeOnlyButton, 90);
    // Just advances the position, leaving a gap between the active-only toggle and the kind
    // filters.
    take (16);
    place (hardwareButton, 56);
    place (dawButton, 60);
    place (channelsButton, 92);
    place (busesButton, 70);

    // The column headers share their left edge with the viewport and the row headers their top
    // edge. The headers draw at the grid's scroll offset, so labels and cells line up only while
    // these edges agree.
    columnHeaders.setBounds (sizes.headerWidth, t, w - sizes.headerWidth, sizes.headerHeight);
    rowHeaders.setBounds (0, t + sizes.headerHeight, sizes.headerWidth, h - t - sizes.headerHeight);
    viewport.setBounds (sizes.headerWidth, t + sizes.headerHeight, w - sizes.headerWidth, h - t - sizes.headerHeight);

    // A new size changes what can be seen even if the position stays, so the grid needs its window
    // again.
    syncHeaderScroll();
}

//==============================================================================
void RoutingMatrixView::rebuild()
{
    // A call that arrives while a rebuild is running is dropped, because the lists and cells are
    // in the middle of being replaced.
    if (isRebuilding)
        return;

    isRebuilding = true;
    FlagReset const reset (isRebuilding);

    auto const numMixers = bridge != nullptr && bridge->getSessionTree() != nullptr ? bridge->getSessionTree()->getNumMixers() : 0;

    // Pulls the index back into range before any list is built: index 5 with 2 mixers becomes 1,
    // and with no mixers it becomes 0.
    if (numMixers == 0 || mixerIndex >= numMixers)
        mixerIndex = numMixers == 0 ? 0 : numMixers - 1;

    auto sources = filterByKind (buildSources(), showHardware, showDaw, showChannels, showBuses);
    auto destinations = filterByKind (buildDestinations(), showHardware, showDaw, showChannels, showBuses);

    // Applied after the kind filters, so an endpoint of a hidden kind does not come back because
    // it has a route.
    if (activeOnly)
    {
        juce::StringArray activeSources, activeDestinations;
        collectActiveConnections (activeSources, activeDestinations);
        sources = filterActiveOnly (sources, activeSources);
        destinations = filterActiveOnly (destinations, activeDestinations);
    }

    stale = false;
    // This has to come before the states, as it resets each pair to Available. The index is built
    // from the same two filtered lists, so its rows and columns are those of the grid.
    grid.setEndpoints (sources, destinations);
    grid.updateCellStatesByIndex (makeCellStateIndex (sources, destinations));

    rowHeaders.setEndpoints (sources);
    columnHeaders.setEndpoints (destinations);
    rowHeaders.repaint();
    columnHeaders.repaint();

    // The new grid size may have moved the view position, so the headers take it over once they
    // hold the new lists.
    syncHeaderScroll();
    ++rebuildCount;
}

// Takes the index unchecked, since rebuild brings it into range. A hidden view puts the work off
// until it is shown.
void RoutingMatrixView::setMixerIndex (size_t newIndex)
{
    if (newIndex == mixerIndex)
        return;

    mixerIndex = newIndex;

    if (isShownInParent())
        rebuild();
    else
        stale = true;
}

bool RoutingMatrixView::isShownInParent() const
{
    // The views of the main window hide by their own visibility; no window
    // is needed, so a view that is not on screen yet still counts as shown
    // when nothing above it is hidden.
    for (auto* component = static_cast<const juce::Component*> (this); component != nullptr; component = component->getParentComponent())
        if (! component->isVisible())
            return false;

    return true;
}

void RoutingMatrixView::visibilityChanged()
{
    // Goes through handleAsyncUpdate instead of rebuild, so that a change of the active mixer
    // noted while hidden is picked up first.
    if (stale && isShownInParent())
        handleAsyncUpdate();
}

void RoutingMatrixView::syncHeaderScroll()
{
    // The view area is in the grid's coordinates, as setVisibleArea expects; this call creates and
    // deletes cells when the window has moved.
    grid.setVisibleArea (viewport.getViewArea());
    auto const position = viewport.getViewPosition();
    rowHeaders.setScrollOffset (position.y);
    columnHeaders.setScrollOffset (position.x);
}

// The grid reports -1 for both when the pointer leaves a cell, which matches no entry and so
// clears the highlight.
void RoutingMatrixView::highlightCrosshair (int row, int column)
{
    rowHeaders.setHighlightedIndex (row);
    columnHeaders.setHighlightedIndex (column);
}

void RoutingMatrixView::scrollBarMoved (juce::ScrollBar*, double)
{
    syncHeaderScroll();
}

//==============================================================================
std::vector<RoutingEndpoint> RoutingMatrixView::buildSources() const
{
    std::vector<RoutingEndpoint> result;

    if (bridge == nullptr || bridge->getSessionTree() == nullptr)
        return result;

    auto const& tree = *bridge->getSessionTree();
    auto const* session = engine.getSession();

    // Hardware, DAW and buses are appended in blocks, so that a kind separator appears just once
    // between two neighbouring kinds.
    for (auto& endpoint : buildHardwareEndpoints (session, tree.getHardwareTree(), true))
        result.push_back (std::move (endpoint));

    for (auto& endpoint : buildDawEndpoints (session, tree.getIPCTree(), true))
        result.push_back (std::move (endpoint));

    if (session == nullptr)
        return result;

    // Buses of all mixers are offered as sources, whereas buildDestinations lists the channels of
    // the selected mixer alone.
    for (size_t m = 0; m < session->mixers.size(); ++m)
    {
        auto const& mixer = session->mixers[m];

        // A null entry is skipped but still counted, so m remains the mixer's position, which the
        // tree lookup below relies on.
        if (mixer == nullptr)
            continue;

        RoutingEndpoint endpoint;
        endpoint.kind = RoutingEndpointKind::MixerBus;
        endpoint.id = juce::String (mixer->id);
        endpoint.mixerId = endpoint.id;
        endpoint.group = juce::String (mixer->name);
        endpoint.index = static_cast<int> (m);
        endpoint.colour = colourOf (tree.getMixerTree (m), IDs::mixerColour);

        // One endpoint is filled once and pushed twice with a different label and channel. The
        // vector stores copies, so changing it for the right side leaves the left one as it was.
        endpoint.label = endpoint.group + " Bus L";
        endpoint.channel = 0;
        result.push_back (endpoint);

        endpoint.label = endpoint.group + " Bus R";
        endpoint.channel = 1;
        result.push_back (endpoint);
    }

    return result;
}

std::vector<RoutingEndpoint> RoutingMatrixView::buildDestinations() const
{
    std::vector<RoutingEndpoint> result;

    if (bridge == nullptr || bridge->getSessionTree() == nullptr)
        return result;

    auto const& tree = *bridge->getSessionTree();
    auto const* session = engine.getSession();

    for (auto& endpoint : buildHardwareEndpoints (session, tree.getHardwareTree(), false))
        result.push_back (std::move (endpoint));

    for (auto& endpoint : buildDawEndpoints (session, tree.getIPCTree(), false))
        result.push_back (std::move (endpoint));

    // Without a usable mixer the matrix still shows hardware and DAW destinations, just no channel
    // columns.
    if (session == nullptr || mixerIndex >= session->mixers.size() || session->mixers[mixerIndex] == nullptr)
        return result;

    auto const& mixer = *session->mixers[mixerIndex];

    for (size_t k = 0; k < mixer.channels.size(); ++k)
    {
        auto const& channel = mixer.channels[k];

        // Aux channels get no column. As with mixers, k goes on counting over skipped entries,
        // because it is also the position used to find the channel's tree.
        if (channel == nullptr || channel->channelKind == Okari::ChannelConfig::Aux)
            continue;

        RoutingEndpoint endpoint;
        endpoint.kind = RoutingEndpointKind::MixerChannel;
        endpoint.id = juce::String (channel->id);
        endpoint.group = juce::String (mixer.name);
        endpoint.mixerId = juce::String (mixer.id);
        endpoint.index = static_cast<int> (k);
        endpoint.colour = colourOf (tree.getChannelTree (mixerIndex, k), IDs::channelColour);
        auto const name = juce::String (channel->name);

        // A stereo channel becomes two columns with the same id, told apart by channel 0 and 1;
        // any other type gets a single column on channel 0.
        if (channel->channelType == Okari::ChannelConfig::Stereo)
        {
            endpoint.label = name + " L";
            endpoint.channel = 0;
            result.push_back (endpoint);
            endpoint.label = name + " R";
            endpoint.channel = 1;
            result.push_back (endpoint);
        }
        else
        {
            endpoint.label = name;
            endpoint.channel = 0;
            result.push_back (endpoint);
        }
    }

    return result;
}

std::vector<RoutingEndpoint> RoutingMatrixView::filterByKind (const std::vector<RoutingEndpoint>& endpoints, bool hardware, bool daw,
                                                              bool channels, bool buses) const
{
    std::vector<RoutingEndpoint> result;

    for (const auto& endpoint : endpoints)
    {
        bool keep = true;

        switch (endpoint.kind)
        {
            case RoutingEndpointKind::HardwareIn:
            case RoutingEndpointKind::HardwareOut: keep = hardware; break;
            case RoutingEndpointKind::DawSend:
            case RoutingEndpointKind::DawReturn: keep = daw; break;
            case RoutingEndpointKind::MixerChannel: keep = channels; break;
            case RoutingEndpointKind::MixerBus: keep = buses; break;
            // Kinds outside the known range are kept whatever the filters say; decideCellState
            // then reports their pairs as Incompatible.
            default: break;
        }

        if (keep)
            result.push_back (endpoint);
    }

    return result;
}

// Appends the key of each route end to the two arrays, once per key. Entries the caller already
// put there count as seen and are not added again.
void RoutingMatrixView::collectActiveConnections (juce::StringArray& activeSources, juce::StringArray& activeDestinations) const
{
    if (bridge == nullptr || bridge->getSessionTree() == nullptr)
        return;

    // Sets beside the arrays keep this linear in the routes.
    std::unordered_set<juce::String> seenSources (activeSources.begin(), activeSources.end());
    std::unordered_set<juce::String> seenDestinations (activeDestinations.begin(), activeDestinations.end());

    auto const addOnce = [] (juce::StringArray& keys, std::unordered_set<juce::String>& seen, const juce::String& key)
    {
        if (seen.insert (key).second)
            keys.add (key);
    };

    for (const auto& route : bridge->getSessionTree()->getRoutingTree())
    {
        if (! route.hasType (IDs::Route))
            continue;

        // These keys must have the form that getKey gives an endpoint, since filterActiveOnly
        // compares the two texts; a missing channel is therefore read as 0, not -1.
        addOnce (activeSources, seenSources, RoutingEndpoint::makeKey (textOf (route, IDs::sourceId), intOf (route, IDs::sourceChannelIndex, 0)));
        addOnce (activeDestinations, seenDestinations,
                 RoutingEndpoint::makeKey (textOf (route, IDs::destinationId), intOf (route, IDs::destinationChannelIndex, 0)));
    }
}

// Keeps the endpoints' own order; the order of the keys has no influence. Without any routes the
// result is empty.
std::vector<RoutingEndpoint> RoutingMatrixView::filterActiveOnly (const std::vector<RoutingEndpoint>& endpoints, const juce::StringArray& activeKeys) const
{
    std::vector<RoutingEndpoint> result;
    std::unordered_set<juce::String> const keys (activeKeys.begin(), activeKeys.end());

    for (const auto& endpoint : endpoints)
        if (keys.count (endpoint.getKey()) > 0)
            result.push_back (endpoint);

    return result;
}

// Answers for one pair straight from the current tree, searching the routes on each call.
// makeCellStateIndex answers for the whole matrix; both end in decideCellState, so they apply the
// same rules in the same order.
RoutingCellState RoutingMatrixView::computeCellState (const RoutingEndpoint& source, const RoutingEndpoint& destination, juce::String& reason) const
{
    RouteInto into;
    auto const hasTree = bridge != nullptr && bridge->getSessionTree() != nullptr;

    // For kinds that decideCellState refuses anyway, the search through the routes is spared.
    if (hasTree && RoutingEndpoint::isSourceKind (source.kind) && RoutingEndpoint::isDestinationKind (destination.kind))
        into = describeRoute (findFirstRouteInto (bridge->getSessionTree()->getRoutingTree(), destination));

    // Passed as a callable so that the cycle search runs just for pairs that get as far as needing
    // it.
    auto const closesCycle = [&]
    { return wouldCreateCycle (source, destination); };

    return decideCellState (source, sourceFacts (source), destinationFacts (destination), hasTree ? &into : nullptr, closesCycle, reason);
}

RoutingMatrixGrid::IndexedStateCallback RoutingMatrixView::makeCellStateIndex (const std::vector<RoutingEndpoint>& sources,
                                                                               const std::vector<RoutingEndpoint>& destinations) const
{
    // Everything a cell needs is read once per row, per column and per
    // route here, so deciding all cells is linear in their number.
    struct Index
    {
        std::vector<RoutingEndpoint> sources;
        std::vector<RoutingEndpoint> destinations;
        std::vector<EndpointFacts> rows, columns;
        std::vector<RouteInto> firstRouteInto;
        bool hasTree = false;
        std::unique_ptr<Okari::RouteCycleIndex> cycles;
    };

    // Shared because std::function needs a callable it can copy, and Index cannot be copied with
    // the unique_ptr in it. It also keeps the data alive as long as the returned callback exists.
    auto index = std::make_shared<Index>();
    // The callback keeps its own copies, so it does not depend on the caller's lists after this
    // method returns.
    index->sources = sources;
    index->destinations = destinations;

    for (auto const& source : sources)
        index->rows.push_back (sourceFacts (source));

    for (auto const& destination : destinations)
        index->columns.push_back (destinationFacts (destination));

    index->hasTree = bridge != nullptr && bridge->getSessionTree() != nullptr;
    // One entry per column; those without a route keep exists at false and so count as free.
    index->firstRouteInto.resize (destinations.size());

    if (index->hasTree)
    {
        auto const& tree = *bridge->getSessionTree();
        std::unordered_map<std::string, juce::ValueTree> firstRoutes;

        // emplace leaves an existing key alone, so of several routes into one destination the
        // first in child order wins, just as in findFirstRouteInto.
        for (const auto& route : tree.getRoutingTree())
            if (route.hasType (IDs::Route))
                firstRoutes.emplace (destinationKey (textOf (route, IDs::destinationId), intOf (route, IDs::destinationType, -1),
                                                     intOf (route, IDs::destinationChannelIndex, 0)),
                                     route);

        for (std::size_t j = 0; j < destinations.size(); ++j)
        {
            auto const& destination = destinations[j];
            auto const found = firstRoutes.find (destinationKey (destination.id, RoutingEndpoint::toDestinationType (destination.kind), destination.channel));

            if (found != firstRoutes.end())
                index->firstRouteInto[j] = describeRoute (found->second);
        }

        // Without a session no cycle index is made and the test below answers false, as
        // wouldCreateCycle does.
        if (engine.getSession() != nullptr)
            index->cycles = std::make_unique<Okari::RouteCycleIndex> (tree);
    }

    // The routes into each destination were read when the index was built, so after a change to
    // the tree a new callback has to be made.
    return [index] (std::size_t row, std::size_t column, juce::String& reason)
    {
        auto const& source = index->sources[row];
        auto const& destination = index->destinations[column];

        auto const closesCycle = [&]
        {
            // Only a bus side feeding a channel side can close a loop between mixers.
            if (index->cycles == nullptr || source.kind != RoutingEndpointKind::MixerBus || destination.kind != RoutingEndpointKind::MixerChannel)
                return false;

            return index->cycles->closesCycle (makeConnection (Okari::MixerMainBus, source.id, source.channel, destination));
        };

        return decideCellState (source, index->rows[row], index->columns[column], index->hasTree ? &index->firstRouteInto[column] : nullptr,
                                closesCycle, reason);
    };
}

bool RoutingMatrixView::wouldCreateCycle (const RoutingEndpoint& source, const RoutingEndpoint& destination) const
{
    if (source.kind != RoutingEndpointKind::MixerBus || destination.kind != RoutingEndpointKind::MixerChannel)
        return false;

    if (bridge == nullptr || bridge->getSessionTree() == nullptr || engine.getSession() == nullptr)
        return false;

    // The same test the route command refuses by, disabled routes included,
    // so a cell never offers a route the command would turn down.
    auto const proposed = makeConnection (Okari::MixerMainBus, source.id, source.channel, destination);
    // findRouteCycle returns the cycle it found; an empty result means the route would close none.
    return ! Okari::findRouteCycle (*bridge->getSessionTree(), proposed).empty();
}

//==============================================================================
void RoutingMatrixView::cellClicked (const RoutingEndpoint& clickedSource, const RoutingEndpoint& clickedDestination, RoutingCellState state)
{
    // The endpoints belong to the clicked cell, which the next rebuild deletes.
    auto const source = clickedSource;
    auto const destination = clickedDestination;

    if (bridge == nullptr)
        return;

    auto* session = engine.getSession();
    auto* tree = bridge->getSessionTree();
    auto* dispatcher = bridge->getCommandDispatcher();
    auto* undoManager = bridge->getUndoManager();

    // Commands need all four, so if one is missing the click has no effect, not even a new undo
    // transaction.
    if (session == nullptr || tree == nullptr || dispatcher == nullptr || undoManager == nullptr)
        return;

    // Started once per click and ahead of the switch, so that replacing a route does not begin a
    // second transaction between its delete and its create.
    undoManager->beginNewTransaction (juce::String());

    // One record serves both directions: it describes the route to create for a free pair and the
    // route to delete for a connected one.
    auto const record = makeConnection (RoutingEndpoint::toSourceType (source.kind), source.id, source.channel, destination);

    switch (state)
    {
        case RoutingCellState::Available:
            dispatcher->execute (Okari::makeCreateRouteCommand (*tree, *session, *undoManager, record));
            break;

        case RoutingCellState::Connected:
            dispatcher->execute (std::make_unique<Okari::DeleteRouteCommand> (*tree, *session, *undoManager, record));
            break;

        case RoutingCellState::AvailableReplaces:
        {
            // The old route goes only when the new one will be taken: the
            // route command refuses a cycle, which would leave the
            // destination unfed. The old route feeds the destination's own
            // mixer, so it takes no part in such a cycle.
            if (! Okari::findRouteCycle (*tree, record).empty())
                break;

            // Looked up again in the tree instead of taken from the cell, which holds just a text
            // about the old route. If it has gone in the meantime, the new route is simply
            // created.
            auto const existing = findFirstRouteInto (tree->getRoutingTree(), destination);

            if (existing.isValid())
            {
                // Source type, id and channel come from the old route itself, since it is usually
                // fed from another row than the clicked one; the destination is the same for both.
                auto const old = makeConnection (intOf (existing, IDs::sourceType, 0), textOf (existing, IDs::sourceId),
                                                 intOf (existing, IDs::sourceChannelIndex, 0), destination);
                dispatcher->execute (std::make_unique<Okari::DeleteRouteCommand> (*tree, *session, *undoManager, old));
            }

            // Comes after the delete, so the destination has lost its old source by the time the
            // new route is made.
            dispatcher->execute (Okari::makeCreateRouteCommand (*tree, *session, *undoManager, record));
            break;
        }

        case RoutingCellState::Incompatible:
        case RoutingCellState::WouldCreateCycle:
        default:
            break;
    }

    // Not at once: the rebuild deletes every cell, the clicked one included,
    // whose mouse handler is still running.
    postRebuild (false);
}

//==============================================================================
void RoutingMatrixView::postRebuild (bool followActiveMixer)
{
    // Set but not cleared here: a later request with false must not cancel an earlier one that
    // asked to follow the active mixer.
    if (followActiveMixer)
        followActiveMixerPending = true;

    ++refreshRequestCount;

    // A hidden matrix only remembers that it is behind; it catches up when shown.
    if (! isShownInParent())
    {
        // The follow flag stays set as well, so the catch-up also picks up the active mixer.
        stale = true;
        return;
    }

    // One pending rebuild at a time; it reads the tree when it runs.
    triggerAsyncUpdate();
}

void RoutingMatrixView::handleAsyncUpdate()
{
    // The view may have been hidden between the request and this call, so visibility is tested
    // again. The return comes before the follow flag is cleared, which keeps that request for
    // later.
    if (! isShownInParent())
    {
        stale = true;
        return;
    }

    // The active mixer is read now and not when the request was made, so after several switches in
    // a row just the last one counts.
    if (followActiveMixerPending && bridge != nullptr)
        mixerIndex = bridge->getActiveMixerIndex();

    followActiveMixerPending = false;
    rebuild();
}

void RoutingMatrixView::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    // The one property change that also moves the matrix to another mixer; all others leave
    // mixerIndex to the caller or to the range check in rebuild.
    if (property == IDs::activeMixerIndex)
    {
        postRebuild (true);
        return;
    }

    auto const isHardwareOrDawChannel = node.hasType (IDs::HardwareInput) || node.hasType (IDs::HardwareOutput)
                                        || node.hasType (IDs::IPCInput) || node.hasType (IDs::IPCOutput);
    auto const isDawChannel = node.hasType (IDs::IPCInput) || node.hasType (IDs::IPCOutput);

    // Any property of a Route or Routing node counts, whereas for mixers and channels just what is
    // displayed does: names, colours and whether a channel has one or two columns. Other edits
    // pass without the cost of a rebuild.
    auto const matters = node.hasType (IDs::Route) || node.hasType (IDs::Routing)
                         || (property == IDs::name && (node.hasType (IDs::Mixer) || node.hasType (IDs::Channel) || isHardwareOrDawChannel))
                         || (property == IDs::channelType && node.hasType (IDs::Channel))
                         || (property == IDs::mixerColour && node.hasType (IDs::Mixer))
                         || (property == IDs::channelColour && node.hasType (IDs::Channel))
                         || (property == IDs::ipcChannelColour && isDawChannel);

    if (matters)
        postRebuild (false);
}

namespace
{
    // Lists the node types whose arrival or removal can change rows, columns or routes. Containers
    // such as Routing and IPC are included because they can come or go with all their children in
    // one event.
    bool isStructuralChild (const juce::ValueTree& child)
    {
        // Holds addresses so that building the list does not copy the identifiers.
        for (auto const* type : { &IDs::Route, &IDs::Routing, &IDs::Mixer, &IDs::Channel, &IDs::IPC, &IDs::IPCInput,
                                  &IDs::IPCOutput, &IDs::Hardware, &IDs::HardwareInput, &IDs::HardwareOutput })
            if (child.hasType (*type))
                return true;

        return false;
    }
} // namespace

// Adding many nodes in a row calls this for each of them, yet the requests join into one pending
// rebuild.
void RoutingMatrixView::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child)
{
    if (isStructuralChild (child))
        postRebuild (false);
}

// The child is already out of the tree here, so it is judged by its own type and not by its place.
void RoutingMatrixView::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int)
{
    if (isStructuralChild (child))
        postRebuild (false);
}

void RoutingMatrixView::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    // Just a reorder among the direct children of the Session node asks for a rebuild; moves
    // inside other nodes are passed over.
    if (parent.hasType (IDs::Session))
        postRebuild (false);
}

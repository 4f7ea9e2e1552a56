/*
 * Turns the bridge's list of input sources into the choices a channel is offered, and a choice
 * back into route commands. The list passes from getAvailableSources through buildOfferedSources,
 * and the chosen entry goes to applyInputSource. A stereo pair travels as one id, two source ids
 * joined by "+", which is built in appendPairs and split again when applied. Deleting and creating
 * routes both run through the bridge's command dispatcher, so a replacement can be undone as a
 * whole.
 */
#include "ui/mixer/ChannelInputRouting.h"

#include "commands/CreateRouteCommand.h"
#include "commands/DeleteRouteCommand.h"
#include "model/SessionIdentifiers.h"
#include "ui/shell/NotificationManager.h"

namespace
{
    namespace IDs = Okari::IDs;

    const juce::String busPrefix ("mixer_");

    juce::String afterLastSpace (const juce::String& name)
    {
        // "Input 2" gives "2"; a name without a space comes back whole.
        return name.containsChar (' ') ? name.fromLastOccurrenceOf (" ", false, false) : name;
    }

    /** Sources paired first with second, third with fourth; an odd last one is left out. */
    template <typename MakeName>
    void appendPairs (std::vector<InputSource>& offered, const std::vector<Okari::InputSourceInfo>& sources, int kind,
                      MakeName makeName)
    {
        // Testing i + 1 instead of size() - 1 keeps an empty list from wrapping below zero. Three
        // sources give one pair.
        for (size_t i = 0; i + 1 < sources.size(); i += 2)
        {
            const auto& a = sources[i];
            const auto& b = sources[i + 1];
            // Sources "a" and "b" become the id "a+b", the form applyInputSource takes apart.
            offered.push_back ({ kind, a.id + "+" + b.id, makeName (a.displayName, b.displayName) });
        }
    }
} // namespace

int ChannelInputRouting::kindFromCategory (const juce::String& category)
{
    if (category == "Hardware")
        return 1;

    if (category == "IPC")
        return 2;

    if (category == "Mixer")
        return 3;

    return 0;
}

namespace
{
    // The innermost living list; each one remembers the list before it, so they form a stack.
    ChannelInputRouting::SharedSourceList* sharedList = nullptr;
    int listsRead = 0;

    std::vector<Okari::InputSourceInfo> readSources (Okari::UIBridge& bridge)
    {
        ++listsRead;
        auto sources = bridge.getAvailableInputSources();

        // Cuts "mixer_ab" down to "ab", the form in which routes and ownBusId name a bus. Without
        // this, neither the own-bus test nor the lookup of a stored id would match.
        for (auto& source : sources)
            if (source.category == "Mixer" && source.id.startsWith (busPrefix))
                source.id = source.id.substring (busPrefix.length());

        return sources;
    }
} // namespace

// The list is read before this object becomes the shared one. Nested lists must end in the reverse
// order of their making, as local variables do, or the destructor would restore a pointer to a
// list that is gone.
ChannelInputRouting::SharedSourceList::SharedSourceList (Okari::UIBridge& bridgeToRead)
    : bridge (bridgeToRead)
    , sources (readSources (bridgeToRead))
    , previous (sharedList)
{
    JUCE_ASSERT_MESSAGE_THREAD
    sharedList = this;
}

ChannelInputRouting::SharedSourceList::~SharedSourceList()
{
    sharedList = previous;
}

int ChannelInputRouting::SharedSourceList::getNumListsRead() noexcept
{
    return listsRead;
}

std::vector<Okari::InputSourceInfo> ChannelInputRouting::getAvailableSources (Okari::UIBridge& bridge)
{
    // Only the innermost list is looked at. If it belongs to another bridge, this bridge's list is
    // read afresh.
    if (sharedList != nullptr && &sharedList->bridge == &bridge)
        return sharedList->sources;

    return readSources (bridge);
}

std::vector<InputSource> ChannelInputRouting::buildOfferedSources (const std::vector<Okari::InputSourceInfo>& available,
                                                                   const juce::String& ownBusId, bool stereo)
{
    std::vector<InputSource> offered{ { 0, {}, "No Input" } };

    // Compares bare mixer ids, so the available list has to come from getAvailableSources and not
    // straight from the bridge.
    auto isOwnBus = [&ownBusId] (const Okari::InputSourceInfo& s)
    { return s.category == "Mixer" && s.id == ownBusId; };

    if (! stereo)
    {
        for (auto& source : available)
            if (! isOwnBus (source))
                offered.push_back ({ kindFromCategory (source.category), source.id, source.displayName });

        return offered;
    }

    // Indexed by kind - 1: hardware 0, DAW returns 1, buses 2. Sources of kind 0 have no place
    // here and are left out for stereo, though mono offers them.
    std::vector<Okari::InputSourceInfo> byKind[3];

    for (auto& source : available)
        if (const auto kind = kindFromCategory (source.category); kind != 0 && ! isOwnBus (source))
            byKind[kind - 1].push_back (source);

    // "Input 1" and "Input 2" are shown as "Input 1/2".
    appendPairs (offered, byKind[0], 1, [] (const juce::String& a, const juce::String& b)
                 { return a + "/" + afterLastSpace (b); });
    appendPairs (offered, byKind[1], 2, [] (const juce::String& a, const juce::String& b)
                 { return "DAW Return " + afterLastSpace (a) + "/" + afterLastSpace (b); });

    // A bus is offered under its single id, not as a pair, so applying it makes one route even for
    // a stereo channel.
    for (auto& bus : byKind[2])
        offered.push_back ({ 3, bus.id, bus.displayName });

    return offered;
}

InputSource ChannelInputRouting::findShownSource (const juce::String& sourceId, const std::vector<InputSource>& offered,
                                                  const std::vector<Okari::InputSourceInfo>& available, bool stereo)
{
    if (sourceId.isEmpty())
        return { 0, {}, "No Input" };

    // The offered entries come first because only they hold the pair ids and pair names.
    for (auto& source : offered)
        if (source.sourceId == sourceId)
            return source;

    // Reached when the stored source is no longer on offer, for instance a single hardware input
    // on a channel that is now stereo; it still shows under its own name.
    for (auto& source : available)
        if (source.id == sourceId)
            return { kindFromCategory (source.category), source.id, source.displayName };

    // Nothing known has this id. The entry keeps it, so the stored value is not lost, but kind 0
    // means that applying the entry creates no route.
    return { 0, sourceId, stereo ? juce::String ("Mixed") : sourceId };
}

std::vector<RoutingConnection> ChannelInputRouting::findRoutesInto (const juce::ValueTree& routingTree, const juce::String& channelId)
{
    std::vector<RoutingConnection> routes;

    // A route without a destination id reads as an empty string and would otherwise match an empty
    // channel id.
    if (channelId.isEmpty())
        return routes;

    for (const auto& route : routingTree)
    {
        // The default of -1 keeps a route without a destination type from being read as type 0.
        if (! route.hasType (IDs::Route) || route[IDs::destinationId].toString() != channelId
            || (int)route.getProperty (IDs::destinationType, -1) != Okari::MixerChannel)
            continue;

        RoutingConnection connection;
        connection.sourceType = (int)route[IDs::sourceType];
        connection.sourceId = route[IDs::sourceId].toString().toStdString();
        connection.sourceChannelIndex = (int)route[IDs::sourceChannelIndex];
        connection.destinationType = Okari::MixerChannel;
        connection.destinationId = channelId.toStdString();
        connection.destinationChannelIndex = (int)route[IDs::destinationChannelIndex];
        connection.enabled = true;
        routes.push_back (connection);
    }

    return routes;
}

void ChannelInputRouting::deleteRoutesInto (Okari::UIBridge& bridge, const juce::String& channelId)
{
    auto* tree = bridge.getSessionTree();
    auto* session = bridge.getSession();
    auto* dispatcher = bridge.getCommandDispatcher();
    auto* undoManager = bridge.getUndoManager();

    if (tree == nullptr || session == nullptr || dispatcher == nullptr || undoManager == nullptr)
        return;

    // The routes are gathered into a vector first, so the commands can change the routing tree
    // without disturbing this loop.
    for (auto& route : findRoutesInto (tree->getRoutingTree(), channelId))
        dispatcher->execute (std::make_unique<Okari::DeleteRouteCommand> (*tree, *session, *undoManager, route));
}

// False means either that the bridge lacks a needed part or that the command was refused. It opens
// no transaction, so the route joins the one already begun.
bool ChannelInputRouting::createRoute (Okari::UIBridge& bridge, int sourceType, const juce::String& sourceId,
                                       const juce::String& channelId, int destinationChannel)
{
    auto* tree = bridge.getSessionTree();
    auto* session = bridge.getSession();
    auto* dispatcher = bridge.getCommandDispatcher();
    auto* undoManager = bridge.getUndoManager();

    if (tree == nullptr || session == nullptr || dispatcher == nullptr || undoManager == nullptr)
        return false;

    RoutingConnection connection;
    connection.sourceType = sourceType;
    connection.sourceId = sourceId.toStdString();
    connection.sourceChannelIndex = 0;
    connection.destinationType = Okari::MixerChannel;
    connection.destinationId = channelId.toStdString();
    connection.destinationChannelIndex = destinationChannel;
    connection.gainDb = 0.0f;
    connection.enabled = true;
    return dispatcher->execute (Okari::makeCreateRouteCommand (*tree, *session, *undoManager, connection));
}

bool ChannelInputRouting::applyInputSource (Okari::UIBridge& bridge, size_t mixerIndex, size_t channelIndex,
                                            const InputSource& source)
{
    auto* dispatcher = bridge.getCommandDispatcher();
    auto* tree = bridge.getSessionTree();

    if (dispatcher == nullptr || tree == nullptr)
        return false;

    // Has to come before the first edit: the deletions and creations then share one undo step, and
    // the rollback below reaches no further back than this change.
    dispatcher->beginNewTransaction();

    auto handle = bridge.getChannelHandle (mixerIndex, channelIndex);
    const auto channelId = tree->getChannelTree (mixerIndex, channelIndex)[IDs::uniqueId].toString();

    if (! handle.isValid() || channelId.isEmpty())
    {
        handle.setInputSourceId (source.sourceId);
        return true;
    }

    if (bridge.getSession() == nullptr)
        return true;

    deleteRoutesInto (bridge, channelId);

    // "No Input" ends here: the old routes are gone, none replaces them, and that counts as
    // success.
    if (source.kind < 1 || source.kind > 3 || source.sourceId.isEmpty())
        return true;

    // Route source types start at 0 and kinds at 1, so hardware goes from 1 to 0 and a bus from 3
    // to 2.
    const auto sourceType = source.kind - 1;
    bool created = true;

    // For "a+b", "a" feeds destination channel 0 and "b" channel 1. If the first route fails, the
    // second is not tried and the rollback below removes whatever was done.
    if (handle.isStereo() && source.sourceId.containsChar ('+'))
    {
        created = createRoute (bridge, sourceType, source.sourceId.upToFirstOccurrenceOf ("+", false, false), channelId, 0)
                  && createRoute (bridge, sourceType, source.sourceId.fromFirstOccurrenceOf ("+", false, false), channelId, 1);

        // Each route wrote its own source id; the channel is fed by the pair.
        if (created)
            handle.setInputSourceId (source.sourceId);
    }
    else
    {
        created = createRoute (bridge, sourceType, source.sourceId, channelId, 0);
    }

    if (created)
        return true;

    // Half a change would leave the channel silent without a word.
    if (auto* undoManager = bridge.getUndoManager())
        undoManager->undoCurrentTransactionOnly();

    Okari::NotificationManager::getInstance().post (Okari::Warning, "Input not changed",
                                                    "The route from " + source.displayName + " could not be created.");
    return false;
}

void ChannelInputRouting::clearRouting (Okari::UIBridge& bridge, size_t mixerIndex, size_t channelIndex)
{
    if (auto* tree = bridge.getSessionTree())
        deleteRoutesInto (bridge, tree->getChannelTree (mixerIndex, channelIndex)[IDs::uniqueId].toString());
}

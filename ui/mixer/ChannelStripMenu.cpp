/*
 * Builds the context menu of a mixer strip and carries out the item chosen from it. A snapshot of
 * the session and selection is read first, the PopupMenu is made from that snapshot alone, and the
 * chosen item id is later mapped back to an edit. Since the menu and its dialogs answer after a
 * delay, the object remembers the unique ids of its mixer and channel and looks up their present
 * indices before it edits. Edits go through a channel handle, the bridge or the command
 * dispatcher, mostly inside an undo transaction opened here.
 */
#include "ui/mixer/ChannelStripMenu.h"

#include "commands/ChannelHandle.h"
#include "commands/CommandDispatcher.h"
#include "commands/DeleteChannelCommand.h"
#include "commands/DuplicateChannelsToMixerCommand.h"
#include "commands/MixerHandle.h"
#include "commands/MoveChannelsToMixerCommand.h"
#include "commands/RenameChannelCommand.h"
#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "logging/AsyncLogger.h"
#include "model/SessionConfig.h"
#include "model/SessionIdentifiers.h"
#include "model/SessionTree.h"
#include "ui/mixer/ChannelInputRouting.h"
#include "ui/mixer/ChannelStrip.h"
#include "ui/mixer/ColourPickerContent.h"
#include "ui/mixer/RenumberChannelsDialog.h"

namespace
{
    namespace IDs = Okari::IDs;

    // Start colour of the picker for a channel that has no colour yet.
    constexpr juce::uint32 defaultPickerColour = 0xFF6495ED;

    void logStripMenu (const juce::String& text)
    {
        AsyncLogger::getInstance().log (text.toStdString());
    }

    // Writes the full ARGB value as hex text, so 0xFF6495ED becomes "ff6495ed". The cast to int
    // keeps the bit pattern, and showCustomColourPicker parses the same form back.
    juce::String colourText (juce::Colour colour)
    {
        return juce::String::toHexString ((int)colour.getARGB());
    }
} // namespace

//==============================================================================
ChannelStripMenu::Contents ChannelStripMenu::readContents (Okari::UIBridge& bridge, size_t mixerIndex, size_t channelIndex,
                                                           std::vector<Okari::PaletteColour> palette)
{
    Contents contents;
    auto handle = bridge.createChannelHandle (mixerIndex, channelIndex);
    // Without a handle both flags stay false and the menu is built as for a mono regular channel.
    // The aux flag must be known before the next lines, because the selection is asked for by
    // kind.
    contents.aux = handle != nullptr && handle->isAux();
    contents.stereo = handle != nullptr && handle->isStereo();
    contents.selectionCount = bridge.getSelectionManager().getSelection (mixerIndex, contents.aux).size();
    contents.settingsCopied = bridge.hasCopiedChannelSettings();

    // Without a session hasSession keeps its initial value, and build leaves out both mixer
    // submenus when that is false.
    if (auto* session = bridge.getSession())
    {
        contents.hasSession = true;

        for (size_t m = 0; m < session->mixers.size(); ++m)
        {
            // Skipped mixers leave gaps but do not renumber the rest: m is stored as it is,
            // because the item ids carry the mixer's real index.
            if (m == mixerIndex || session->mixers[m] == nullptr)
                continue;

            const juce::String name (session->mixers[m]->name);
            // An unnamed mixer is shown by its one-based position, so index 2 reads "Mixer 3".
            contents.otherMixers.emplace_back (m, name.isNotEmpty() ? name : "Mixer " + juce::String (m + 1));
        }
    }

    // The cap bounds the ids counted up from paletteBase, which handleMenuResult tells apart from
    // the mixer items by range alone.
    if (palette.size() > maxPaletteItems)
        palette.resize (maxPaletteItems);

    contents.palette = std::move (palette);
    return contents;
}

// Depends on nothing but the snapshot. Aux channels get the short menu and return early; regular
// channels get the type, settings, routing and mixer items too.
juce::PopupMenu ChannelStripMenu::build (const Contents& c)
{
    juce::PopupMenu colours;

    // The palette index travels inside the item id, and handleMenuResult subtracts paletteBase to
    // find the colour again.
    for (size_t i = 0; i < c.palette.size(); ++i)
        colours.addColouredItem (paletteBase + (int)i, c.palette[i].name, c.palette[i].colour);

    colours.addSeparator();
    colours.addItem (customColourItem, "Custom Colour...");
    colours.addSeparator();
    colours.addItem (clearColourItem, "Clear Colour");

    const auto n = c.selectionCount;
    juce::PopupMenu menu;

    if (c.aux)
    {
        menu.addItem (renameItem, "Rename Aux Channel...");
        menu.addSeparator();
        // A count of 0 or 1 gives the singular text, since an empty selection means the menu's own
        // channel; 3 gives "Delete 3 Aux Channels".
        menu.addItem (deleteItem, n < 2 ? juce::String ("Delete Aux Channel") : "Delete " + juce::String (n) + " Aux Channels");
        menu.addSeparator();
        menu.addItem (resetItem, "Reset to Default");
        menu.addSeparator();
        menu.addSubMenu ("Set Colour", colours);
        return menu;
    }

    menu.addItem (renameItem, "Rename Channel...");
    menu.addItem (renumberItem, "Renumber Channels...");
    menu.addSeparator();
    // Both settings items call the bridge without naming a channel, so they are enabled only while
    // something is selected; pasting also needs settings copied earlier.
    menu.addItem (copySettingsItem, "Copy Channel Settings", n > 0);
    menu.addItem (pasteSettingsItem, "Paste Channel Settings", c.settingsCopied && n > 0);
    menu.addSeparator();
    // The last argument is the tick, so exactly one of the two types is marked.
    menu.addItem (monoItem, "Channel Type: Mono", true, ! c.stereo);
    menu.addItem (stereoItem, "Channel Type: Stereo", true, c.stereo);
    menu.addSeparator();
    menu.addItem (duplicateItem, "Duplicate Channel");

    if (c.hasSession)
    {
        juce::PopupMenu moveMenu, duplicateMenu;

        for (const auto& [index, name] : c.otherMixers)
        {
            moveMenu.addItem (moveToMixerBase + (int)index, name);
            duplicateMenu.addItem (duplicateToMixerBase + (int)index, name);
        }

        // With no other mixer the submenus still appear, but disabled.
        const bool others = ! c.otherMixers.empty();
        menu.addSubMenu ("Move to Mixer", moveMenu, others);
        menu.addSubMenu ("Duplicate to Mixer", duplicateMenu, others);
    }

    menu.addItem (deleteItem, n < 2 ? juce::String ("Delete Channel") : "Delete " + juce::String (n) + " Channels");
    menu.addSeparator();
    menu.addItem (resetItem, "Reset to Default");
    menu.addItem (clearRoutingItem, "Clear Routing");
    menu.addSeparator();
    menu.addSubMenu ("Set Colour", colours);
    return menu;
}

//==============================================================================
ChannelStripMenu::ChannelStripMenu (Okari::UIBridge& b, ChannelStrip* s, size_t mixerIndex, size_t channelIndex, Contents c)
    : bridge (&b)
    , strip (s)
    , contents (std::move (c))
{
    // The indices are turned into ids here, while they still match the strip. Without a session
    // tree the ids stay empty, the lookups find nothing, and handleMenuResult drops the choice.
    if (auto* tree = b.getSessionTree())
    {
        mixerId = tree->getMixerTree (mixerIndex)[IDs::uniqueId].toString();
        channelId = tree->getChannelTree (mixerIndex, channelIndex)[IDs::uniqueId].toString();
    }
}

// May return null, as the strip can be destroyed while the menu or a dialog is open; callers that
// use the strip check for it.
ChannelStrip* ChannelStripMenu::getStrip() const
{
    return dynamic_cast<ChannelStrip*> (strip.getComponent());
}

std::optional<size_t> ChannelStripMenu::currentMixer() const
{
    // An empty id is refused outright, because a mixer node without an id also reads as empty text
    // and would match.
    if (bridge == nullptr || bridge->getSessionTree() == nullptr || mixerId.isEmpty())
        return std::nullopt;

    auto* tree = bridge->getSessionTree();

    for (size_t m = 0; m < tree->getNumMixers(); ++m)
        if (tree->getMixerTree (m)[IDs::uniqueId].toString() == mixerId)
            return m;

    return std::nullopt;
}

// Needs a valid bridge and session tree and checks neither. Callers pass a mixer that came from
// currentMixer, which has tested both.
std::optional<size_t> ChannelStripMenu::findChannel (size_t mixer, const juce::String& id) const
{
    auto* tree = bridge->getSessionTree();

    for (size_t c = 0; c < tree->getNumChannels (mixer); ++c)
        if (tree->getChannelTree (mixer, c)[IDs::uniqueId].toString() == id)
            return c;

    return std::nullopt;
}

// Searches only the menu's own mixer, so a channel moved to another mixer counts as gone.
std::optional<size_t> ChannelStripMenu::currentChannel() const
{
    if (auto mixer = currentMixer(); mixer && channelId.isNotEmpty())
        return findChannel (*mixer, channelId);

    return std::nullopt;
}

// Reads the selection as it is now, not as it was when the menu opened; only the kind, aux or
// regular, comes from the snapshot.
std::set<size_t> ChannelStripMenu::currentSelection() const
{
    if (auto mixer = currentMixer())
        return bridge->getSelectionManager().getSelection (*mixer, contents.aux);

    return {};
}

//==============================================================================
void ChannelStripMenu::handleMenuResult (int itemId)
{
    // JUCE reports 0 when the menu is dismissed without a choice.
    if (itemId == 0 || bridge == nullptr)
        return;

    // Besides dropping late results, this check is what lets clearRoutingOfChannel, resetChannel
    // and deleteChannels dereference currentMixer and currentChannel without testing them.
    if (! currentChannel())
    {
        logStripMenu ("ChannelStripMenu: channel " + channelId + " is gone, menu result " + juce::String (itemId) + " dropped");
        return;
    }

    auto* undo = bridge->getUndoManager();

    switch (itemId)
    {
        case renameItem:
            if (auto* s = getStrip())
                s->showNameEditor();
            return;
        case monoItem:
        case stereoItem:
            changeType (itemId == stereoItem);
            return;
        case duplicateItem:
            duplicateChannel();
            return;
        case deleteItem:
            deleteChannels();
            return;
        case resetItem:
            resetChannel();
            return;
        case clearRoutingItem:
            // Its own step, never joined to whatever edit came before.
            if (undo != nullptr)
                undo->beginNewTransaction();

            clearRoutingOfChannel();
            return;
        case copySettingsItem:
            bridge->invokeCopyChannelSettings();
            return;
        case pasteSettingsItem:
            bridge->invokePasteChannelSettings();
            return;
        case renumberItem:
            showRenumberDialog();
            return;
        case customColourItem:
            showCustomColourPicker();
            return;
        case clearColourItem:
            clearColourOfSelection();
            return;
        default:
            break;
    }

    // The ranges are open upwards, so they are tested from the highest base down; the id
    // duplicateToMixerBase + 2 must be caught as a duplicate to mixer 2 before the move test sees
    // it. Palette ids come last and are checked against the number of colours in the snapshot.
    if (itemId >= duplicateToMixerBase)
        moveOrDuplicateToMixer ((size_t)(itemId - duplicateToMixerBase), true);
    else if (itemId >= moveToMixerBase)
        moveOrDuplicateToMixer ((size_t)(itemId - moveToMixerBase), false);
    else if (itemId >= paletteBase && (size_t)(itemId - paletteBase) < contents.palette.size())
        applyColourToSelection (contents.palette[(size_t)(itemId - paletteBase)].colour);
}

// Opens no transaction itself, so the caller decides the undo step: the menu item makes it a step
// of its own, changeType joins it to the type switch. The channel must still exist.
void ChannelStripMenu::clearRoutingOfChannel()
{
    const auto mixer = *currentMixer();
    const auto channel = *currentChannel();

    // The strip, when it still shows this channel, also resets its input display.
    if (auto* s = getStrip(); s != nullptr && s->getChannelIndex() == channel && s->getMixerIndex() == (int)mixer)
        s->clearRouting();
    else
        ChannelInputRouting::clearRouting (*bridge, mixer, channel);
}

void ChannelStripMenu::changeType (bool toStereo)
{
    auto mixer = currentMixer();
    auto channel = currentChannel();

    if (! mixer || ! channel)
        return;

    auto handle = bridge->createChannelHandle (*mixer, *channel);

    // Choosing the type already set ends here, before the routing is touched or a transaction
    // opened.
    if (handle == nullptr || ! handle->isValid() || handle->isStereo() == toStereo)
        return;

    // One transaction is opened for both the cleared routing and the new type.
    bridge->getUndoManager()->beginNewTransaction();
    clearRoutingOfChannel();
    handle->setChannelType (toStereo ? 1 : 0);

    if (auto* s = getStrip())
        s->refreshInputSources();
}

// Resets gain, pan, mute and solo of the menu's channel alone, whatever is selected; name, colour
// and routing are left as they are.
void ChannelStripMenu::resetChannel()
{
    auto handle = bridge->createChannelHandle (*currentMixer(), *currentChannel());

    if (handle == nullptr || ! handle->isValid())
        return;

    bridge->getUndoManager()->beginNewTransaction();
    handle->setGain (0.0f);
    handle->setPan (0.0f);
    handle->setMute (false);
    handle->setSolo (false);
}

void ChannelStripMenu::duplicateChannel()
{
    // The Edit menu's copy, through the same road: one undo step.
    if (const auto mixer = currentMixer(), channel = currentChannel(); mixer && channel)
        bridge->duplicateChannels (*mixer, { *channel });
}

// Works on the present selection, and falls back to the menu's own channel when nothing is
// selected.
void ChannelStripMenu::deleteChannels()
{
    auto* session = bridge->getSession();
    auto* tree = bridge->getSessionTree();
    auto* undo = bridge->getUndoManager();

    if (session == nullptr)
        return;

    const auto mixer = *currentMixer();
    auto selected = currentSelection();
    // Must be read before the fallback channel is inserted, after which the set is never empty.
    const bool alone = selected.empty();

    if (alone)
        selected.insert (*currentChannel());

    bool anyDeleted = false;

    // Highest first, so the lower indices stay valid.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it)
    {
        undo->beginNewTransaction ("Delete Channel");
        // Has to run before the delete command, while the index still names this channel.
        bridge->captureChannelPluginStates (mixer, *it);

        if (bridge->getCommandDispatcher()->execute (Okari::makeDeleteChannelCommand (*tree, *session, *undo, mixer, *it)))
            anyDeleted = true;
    }

    // The selection holds channel indices, which the deletions have made stale.
    if (! alone)
        bridge->getSelectionManager().clearSelection (mixer);

    if (! alone || anyDeleted)
        bridge->markSessionModified();
}

//==============================================================================
void ChannelStripMenu::setColourOfSelection (const juce::String& text)
{
    const auto mixer = currentMixer();

    if (! mixer)
        return;

    auto selected = currentSelection();

    if (selected.empty())
        if (auto channel = currentChannel())
            selected.insert (*channel);

    // The valid handles are gathered first, so that no transaction is opened when there is nothing
    // to colour, and all the channels then share one.
    std::vector<std::unique_ptr<Okari::ChannelHandle>> handles;

    for (auto index : selected)
        if (auto handle = bridge->createChannelHandle (*mixer, index); handle != nullptr && handle->isValid())
            handles.push_back (std::move (handle));

    if (handles.empty())
        return;

    bridge->getUndoManager()->beginNewTransaction();

    for (auto& handle : handles)
        handle->setChannelColour (text);
}

void ChannelStripMenu::applyColourToSelection (juce::Colour colour)
{
    // The colour picker calls this long after the menu closed, so the bridge is tested again here.
    if (bridge != nullptr)
        setColourOfSelection (colourText (colour));
}

void ChannelStripMenu::clearColourOfSelection()
{
    if (bridge != nullptr)
        setColourOfSelection ({});
}

void ChannelStripMenu::showCustomColourPicker()
{
    auto mixer = currentMixer();
    auto channel = currentChannel();

    if (! mixer || ! channel)
        return;

    auto initial = juce::Colour (defaultPickerColour);

    // Reads back the hex text that colourText wrote: "ff6495ed" gives 0xFF6495ED.
    if (auto handle = bridge->createChannelHandle (*mixer, *channel); handle != nullptr && handle->getChannelColour().isNotEmpty())
        initial = juce::Colour ((juce::uint32)handle->getChannelColour().getHexValue64());

    // The result applies by ids, on whatever channels they still name.
    auto target = std::make_shared<ChannelStripMenu> (*bridge, getStrip(), *mixer, *channel, contents);
    // The callback shares ownership of the target, which therefore lives as long as the picker
    // holds the callback, whatever happens to this object.
    Okari::ColourPickerContent::launch (initial, [target] (juce::Colour colour)
                                        { target->applyColourToSelection (colour); });
}

// Gives the ids to renumber: the selected channels when at least two are selected, otherwise all
// regular channels of the mixer. A single selected channel therefore does not narrow the list.
juce::StringArray ChannelStripMenu::renumberTargets() const
{
    juce::StringArray ids;
    auto mixer = currentMixer();
    auto* session = bridge != nullptr ? bridge->getSession() : nullptr;

    if (! mixer || session == nullptr || *mixer >= session->mixers.size())
        return ids;

    auto* tree = bridge->getSessionTree();
    const auto selected = currentSelection();

    if (selected.size() >= 2)
    {
        // The set iterates in ascending order, so the numbers follow the channel order and not the
        // order of selecting.
        for (auto index : selected)
            ids.add (tree->getChannelTree (*mixer, index)[IDs::uniqueId].toString());
    }
    else
    {
        for (size_t c = 0; c < tree->getNumChannels (*mixer); ++c)
        {
            auto node = tree->getChannelTree (*mixer, c);

            if (node[IDs::channelKind].toString() != "aux")
                ids.add (node[IDs::uniqueId].toString());
        }
    }

    return ids;
}

void ChannelStripMenu::showRenumberDialog()
{
    auto mixer = currentMixer();
    auto channel = currentChannel();

    if (! mixer || ! channel)
        return;

    auto target = std::make_shared<ChannelStripMenu> (*bridge, getStrip(), *mixer, *channel, contents);
    // The ids are fixed before the dialog opens, so changing the selection meanwhile affects
    // neither the count it was given nor the channels renamed.
    target->renumberIds = renumberTargets();

    if (target->renumberIds.isEmpty())
        return;

    Okari::RenumberChannelsDialog::launch (target->renumberIds.size(),
                                           [target] (const juce::String& prefix, int start, int width, const juce::String& separator)
                                           { target->applyRenumber (prefix, start, width, separator); });
}

void ChannelStripMenu::applyRenumber (const juce::String& prefix, int start, int width, const juce::String& separator)
{
    auto mixer = currentMixer();
    auto* session = bridge != nullptr ? bridge->getSession() : nullptr;

    if (! mixer || session == nullptr)
        return;

    // Uses the list fixed by showRenumberDialog, and works one out from the present selection only
    // if none was stored.
    const auto ids = renumberIds.isEmpty() ? renumberTargets() : renumberIds;
    auto* undo = bridge->getUndoManager();
    undo->beginNewTransaction ("Renumber Channels");

    // The number comes from the place in the list, not from the count of renamed channels: with
    // start 5 and three ids, of which the second is gone, the others get 5 and 7.
    for (int i = 0; i < ids.size(); ++i)
    {
        // A channel deleted meanwhile keeps its number unused.
        if (auto channel = findChannel (*mixer, ids[i]))
            bridge->getCommandDispatcher()->execute (std::make_unique<Okari::RenameChannelCommand> (
                *bridge->getSessionTree(), *session, *undo, *mixer, *channel,
                Okari::formatRenumberedName (prefix, start + i, width, separator)));
    }
}

void ChannelStripMenu::moveOrDuplicateToMixer (size_t target, bool duplicate)
{
    auto* session = bridge != nullptr ? bridge->getSession() : nullptr;
    const auto mixer = currentMixer();
    const auto channel = currentChannel();

    // The target is an index from the menu's snapshot, so it is checked against the mixers that
    // exist now; the channel's own mixer is refused as well.
    if (session == nullptr || ! mixer || ! channel || target >= session->mixers.size() || target == *mixer)
        return;

    auto selected = currentSelection();
    std::vector<size_t> channels;

    // The selection goes along only if the menu's channel belongs to it. With 1 and 3 selected, a
    // menu on 3 takes both, while a menu on 5 takes only 5.
    if (selected.size() >= 2 && selected.count (*channel) > 0)
        channels.assign (selected.begin(), selected.end());
    else
        channels.push_back (*channel);

    // Captured while the indices still name the channels in the source mixer, which a move would
    // change.
    for (auto index : channels)
        bridge->captureChannelPluginStates (*mixer, index);

    auto* undo = bridge->getUndoManager();
    auto* tree = bridge->getSessionTree();
    undo->beginNewTransaction (duplicate ? "Duplicate Channels to Mixer" : "Move Channels to Mixer");

    std::unique_ptr<Okari::UICommand> command;

    if (duplicate)
        command = std::make_unique<Okari::DuplicateChannelsToMixerCommand> (*tree, *session, *undo, *mixer, target, channels);
    else
        command = std::make_unique<Okari::MoveChannelsToMixerCommand> (*tree, *session, *undo, *mixer, target, channels);

    // On failure the selection and the session's modified mark stay untouched.
    if (! bridge->getCommandDispatcher()->execute (std::move (command)))
        return;

    // After a move the selected indices no longer name the channels that left, so they are
    // dropped; a duplicate keeps the selection.
    if (! duplicate)
        bridge->getSelectionManager().clearSelection (*mixer);

    bridge->markSessionModified();
}

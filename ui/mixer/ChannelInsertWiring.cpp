/*
 * Connects the insert chains of one channel strip to the commands, windows and menus that act on
 * them. It remembers the channel by ids, and each action first calls locate to turn them into
 * current indices, giving up if the channel is gone. An edit then opens an undo transaction, runs
 * a command through the dispatcher and, if that succeeds, calls chainChanged to bring the strip up
 * to date. A shared_ptr must already own the object when install, showSelector or showSlotMenu
 * runs, since they call shared_from_this.
 */
#include "ui/mixer/ChannelInsertWiring.h"

#include "commands/AddPluginCommand.h"
#include "commands/CommandDispatcher.h"
#include "commands/MoveInsertCommand.h"
#include "commands/RemovePluginCommand.h"
#include "commands/SetPluginBypassCommand.h"
#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "logging/AsyncLogger.h"
#include "model/InsertChain.h"
#include "model/PluginSlot.h"
#include "model/SessionConfig.h"
#include "model/SessionIdentifiers.h"
#include "model/SessionTree.h"
#include "plugins/InsertChainProcessor.h"
#include "ui/controls/PluginEditorWindow.h"
#include "ui/controls/PluginSelectorWindow.h"
#include "ui/inserts/InsertChainComponent.h"
#include "ui/mixer/ChainBypassWriter.h"
#include "ui/mixer/ChannelScrollableSection.h"
#include "ui/mixer/ChannelStrip.h"
#include "ui/shell/NotificationManager.h"

namespace
{
    namespace IDs = Okari::IDs;

    void log (const juce::String& text)
    {
        AsyncLogger::getInstance().log (text.toStdString());
    }

    juce::String prefixOf (bool isPre)
    {
        return isPre ? "Pre-fader" : "Post-fader";
    }
} // namespace

ChannelInsertWiring::ChannelInsertWiring (Okari::UIBridge& b, ChannelStrip* s, size_t mixerIndex, size_t channelIndex)
    : bridge (&b)
    , strip (s)
{
    if (auto* tree = b.getSessionTree())
    {
        // The indices are used only here; they go stale as soon as mixers or channels are added,
        // removed or moved.
        mixerId = tree->getMixerTree (mixerIndex)[IDs::uniqueId].toString();
        channelId = tree->getChannelTree (mixerIndex, channelIndex)[IDs::uniqueId].toString();
    }
}

juce::String ChannelInsertWiring::editorKey (bool isPre, int slotIndex)
{
    // The pre-fader slot with index 2 gives "Pre[2]".
    return (isPre ? "Pre[" : "Post[") + juce::String (slotIndex) + "]";
}

juce::PopupMenu ChannelInsertWiring::buildSlotMenu (bool hasInstance, bool bypassed)
{
    juce::PopupMenu menu;
    // Greyed out when there is no running plug-in, since openEditor would then have nothing to
    // show.
    menu.addItem (openEditorItem, "Open Editor", hasInstance);
    menu.addSeparator();
    // The last argument ticks the item; the one before it keeps it enabled.
    menu.addItem (bypassItem, "Bypass", true, bypassed);
    menu.addSeparator();
    menu.addItem (removeItem, "Remove Plugin");
    return menu;
}

void ChannelInsertWiring::install (InsertChainComponent* pre, InsertChainComponent* post)
{
    // The callbacks hold the wiring weakly, so the components do not keep it alive, and a click
    // after its end does nothing. While a callback runs, the locked pointer keeps the wiring in
    // being.
    std::weak_ptr<ChannelInsertWiring> weak = shared_from_this();

    for (auto [component, isPre] : { std::pair{ pre, true }, std::pair{ post, false } })
    {
        if (component == nullptr)
            continue;

        // A plain copy, because C++17 does not let a lambda capture a structured binding by name.
        const bool side = isPre;
        component->setOnAddPlugin ([weak, side]
                                   { if (auto w = weak.lock()) w->showSelector (side); });
        component->setOnSlotClicked ([weak, side] (int n)
                                     { if (auto w = weak.lock()) w->openEditor (side, n); });
        component->setOnSlotBypassChanged ([weak, side] (int n, bool state)
                                           { if (auto w = weak.lock()) w->setSlotBypass (side, n, state); });
        component->setOnSlotMenu ([weak, side] (int n, const juce::MouseEvent& e)
                                  { if (auto w = weak.lock()) w->showSlotMenu (side, n, e); });

        // Only the pre-fader chain reports moves, to match moveInsert, which names the pre-fader
        // side in its command.
        if (isPre)
            component->setOnSlotMoved ([weak] (int from, int to)
                                       { if (auto w = weak.lock()) w->moveInsert (from, to); });
    }
}

//==============================================================================
std::optional<std::pair<size_t, size_t>> ChannelInsertWiring::locate() const
{
    // A result therefore also tells the caller that bridge, tree and session exist, which is why
    // the methods below dereference them without a test of their own.
    if (bridge == nullptr || bridge->getSessionTree() == nullptr || bridge->getSession() == nullptr)
        return std::nullopt;

    auto* tree = bridge->getSessionTree();

    for (size_t m = 0; m < tree->getNumMixers(); ++m)
        if (tree->getMixerTree (m)[IDs::uniqueId].toString() == mixerId)
            for (size_t c = 0; c < tree->getNumChannels (m); ++c)
                if (tree->getChannelTree (m, c)[IDs::uniqueId].toString() == channelId)
                    return std::pair{ m, c };

    return std::nullopt;
}

// Gives the session's record of the chain, or null. The indices come from the tree, so they are
// checked against the session's own vectors before use. The bridge itself is not tested, so call
// this after locate.
std::shared_ptr<Okari::InsertChain> ChannelInsertWiring::chainOf (size_t m, size_t c, bool isPre) const
{
    auto* session = bridge->getSession();

    if (session == nullptr || m >= session->mixers.size() || session->mixers[m] == nullptr
        || c >= session->mixers[m]->channels.size() || session->mixers[m]->channels[c] == nullptr)
        return {};

    auto& channel = *session->mixers[m]->channels[c];
    return isPre ? channel.preFaderInserts : channel.postFaderInserts;
}

// Gives the engine's running chain, which holds the plug-in instances, while chainOf gives the
// session's records. The two are matched by slot index.
InsertChainProcessor* ChannelInsertWiring::processorOf (size_t m, size_t c, bool isPre) const
{
    auto& engine = bridge->getAudioEngine();
    return isPre ? engine.getChannelPreFaderChain (m, c) : engine.getChannelPostFaderChain (m, c);
}

void ChannelInsertWiring::chainChanged (bool isPre)
{
    // The strip may have gone while a selector or menu was open; the cast then gives null and only
    // the drawing is skipped.
    if (auto* s = dynamic_cast<ChannelStrip*> (strip.getComponent()); s != nullptr && s->scrollSection != nullptr)
    {
        if (auto* component = isPre ? s->scrollSection->getPreInserts() : s->scrollSection->getPostInserts())
        {
            // A removal rebuilds the session from the tree, replacing the records.
            if (const auto where = locate())
                if (auto fresh = chainOf (where->first, where->second, isPre))
                    component->setChain (fresh);

            // Comes after setChain, so that the rows are rebuilt from the fresh records and not
            // from the replaced ones.
            component->refresh();
        }

        // The edit may have changed the chain's height, so the scrolled content is measured again
        // before the strip is laid out.
        s->scrollSection->updateContentSize();
        s->resized();
    }

    // Outside the strip test, because the edit has already been made whether or not a strip is
    // there to show it.
    bridge->markSessionModified();
}

//==============================================================================
PluginSelectorWindow* ChannelInsertWiring::showSelector (bool isPre)
{
    // Kept alive by the window: it holds only ids, and finds the channel on arrival.
    auto self = shared_from_this();
    // The window outlives this call, so the choice arrives later through addPlugin, which looks
    // for the channel anew.
    auto* window = new PluginSelectorWindow ([self, isPre] (const juce::PluginDescription& description)
                                             { self->addPlugin (isPre, description); });
    window->centreWithSize (window->getWidth(), window->getHeight());
    window->setVisible (true);
    window->toFront (true);
    return window;
}

bool ChannelInsertWiring::addPlugin (bool isPre, const juce::PluginDescription& description)
{
    // The channel may have been moved or deleted while the selector was open.
    const auto where = locate();

    if (! where)
    {
        log ("ChannelInsertWiring: channel gone, plugin choice dropped: " + description.name);
        return false;
    }

    auto* undo = bridge->getUndoManager();
    // Begun before the command, so that undo takes back this plug-in alone and not the edit before
    // it as well.
    undo->beginNewTransaction ("Add Plugin");

    if (! bridge->getCommandDispatcher()->execute (std::make_unique<Okari::AddPluginCommand> (
            *bridge->getSessionTree(), *bridge->getSession(), *undo, where->first, where->second, description, isPre)))
    {
        log (prefixOf (isPre) + ": Plugin rejected: " + description.name);
        return false;
    }

    chainChanged (isPre);
    log (prefixOf (isPre) + ": Added plugin: " + description.name);
    return true;
}

PluginEditorWindow* ChannelInsertWiring::openEditor (bool isPre, int slotIndex)
{
    const auto where = locate();

    // The sign is tested before the cast to size_t, where -1 would become a huge index.
    if (! where || slotIndex < 0)
        return nullptr;

    auto* processor = processorOf (where->first, where->second, isPre);
    auto* state = processor != nullptr ? processor->getSlot ((size_t)slotIndex) : nullptr;

    // The slot can be on record in the session without a running instance, and then there is no
    // editor to open.
    if (state == nullptr || state->instance == nullptr)
        return nullptr;

    return PluginEditorWindow::showForPlugin (PluginEditorWindow::getOpenWindows(), state->instance.get(),
                                              state->instance->getName(), editorKey (isPre, slotIndex), state->editWatch);
}

bool ChannelInsertWiring::setSlotBypass (bool isPre, int slotIndex, bool bypassed)
{
    const auto where = locate();
    auto chain = where ? chainOf (where->first, where->second, isPre) : nullptr;
    // The row's index serves only to find the slot; the command is given the slot's id.
    auto slot = chain != nullptr && slotIndex >= 0 ? chain->getSlot ((size_t)slotIndex) : nullptr;

    if (slot == nullptr)
        return false;

    auto* undo = bridge->getUndoManager();
    undo->beginNewTransaction ("Toggle Plugin Bypass");

    if (! bridge->getCommandDispatcher()->execute (std::make_unique<Okari::SetPluginBypassCommand> (
            *bridge->getSessionTree(), *bridge->getSession(), *undo, where->first, where->second, juce::String (slot->slotId), isPre, bypassed)))
        return false;

    chainChanged (isPre);
    return true;
}

bool ChannelInsertWiring::moveInsert (int from, int to)
{
    const auto where = locate();

    if (! where)
        return false;

    auto* undo = bridge->getUndoManager();
    undo->beginNewTransaction ("Reorder Insert");

    // The positions go to the command unchecked. If it refuses them, the result is false and the
    // strip is left as it was.
    if (! bridge->getCommandDispatcher()->execute (std::make_unique<Okari::MoveInsertCommand> (
            *bridge->getSessionTree(), *bridge->getSession(), *undo, where->first, where->second, true, from, to)))
        return false;

    chainChanged (true);
    return true;
}

void ChannelInsertWiring::showSlotMenu (bool isPre, int slotIndex, const juce::MouseEvent& event)
{
    const auto where = locate();
    auto chain = where ? chainOf (where->first, where->second, isPre) : nullptr;
    auto slot = chain != nullptr && slotIndex >= 0 ? chain->getSlot ((size_t)slotIndex) : nullptr;

    if (slot == nullptr)
        return;

    // The session's slot decides whether a menu appears and whether Bypass is ticked; the engine's
    // slot only decides whether Open Editor is enabled.
    auto* processor = processorOf (where->first, where->second, isPre);
    auto* state = processor != nullptr ? processor->getSlot ((size_t)slotIndex) : nullptr;
    const auto at = event.getScreenPosition();

    // The result names the slot by id and looks everything up again.
    auto self = shared_from_this();
    const juce::String slotId (slot->slotId);
    buildSlotMenu (state != nullptr && state->instance != nullptr, slot->isBypassed())
        .showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ at.x, at.y, 1, 1 }),
                        [self, isPre, slotId] (int result)
                        { self->handleSlotMenuResult (isPre, slotId, result); });
}

void ChannelInsertWiring::handleSlotMenuResult (bool isPre, const juce::String& slotId, int itemId)
{
    const auto where = locate();
    auto chain = where ? chainOf (where->first, where->second, isPre) : nullptr;

    // JUCE reports 0 when a menu is dismissed without a choice, so no menu item may use 0 as its
    // id.
    if (chain == nullptr || itemId == 0)
        return;

    // The slot's place is worked out anew. If it was at 2 when the menu opened and a slot above it
    // has gone since, this gives 1; if the slot itself has gone, it stays -1 and the choice is
    // dropped.
    int index = -1;

    for (size_t i = 0; i < chain->slots.size(); ++i)
        if (chain->slots[i] != nullptr && juce::String (chain->slots[i]->slotId) == slotId)
            index = (int)i;

    if (index < 0)
        return;

    // Bypass flips the state the slot has now, which may differ from the tick shown when the menu
    // opened.
    if (itemId == openEditorItem)
        openEditor (isPre, index);
    else if (itemId == bypassItem)
        setSlotBypass (isPre, index, ! chain->slots[(size_t)index]->isBypassed());
    else if (itemId == removeItem)
        removePlugin (isPre, slotId);
}

bool ChannelInsertWiring::removePlugin (bool isPre, const juce::String& slotId)
{
    const auto where = locate();
    auto chain = where ? chainOf (where->first, where->second, isPre) : nullptr;
    auto slot = chain != nullptr ? chain->findSlot (slotId.toStdString()) : nullptr;

    if (slot == nullptr)
        return false;

    // Reading where is sound here: a slot can only have been found if locate gave a result.
    const auto [m, c] = *where;
    const auto pluginName = slot->description.name;

    // The running state goes into the tree, so one undo brings the plug-in back as it was.
    if (pluginName.isNotEmpty())
    {
        auto* processor = processorOf (m, c, isPre);

        for (size_t i = 0; processor != nullptr && i < chain->slots.size(); ++i)
        {
            // Finds the slot's index by pointer identity, because the engine's chain is addressed
            // by index and not by slot id.
            if (chain->slots[i] != slot)
                continue;

            if (auto* state = processor->getSlot (i); state != nullptr && state->instance != nullptr)
            {
                // Cleared first because some plug-ins append to the block they are given instead
                // of replacing it.
                slot->pluginState.reset();
                state->instance->getStateInformation (slot->pluginState);
                auto node = ChainBypassWriter::findChainNode (bridge->getSessionTree()->getChannelTree (m, c), isPre);

                for (auto child : node)
                {
                    // A plug-in that returns no data writes nothing, so a state stored earlier
                    // stays in the tree.
                    if (child.hasType (IDs::PluginSlot) && child[IDs::slotId].toString() == slotId && slot->pluginState.getSize() > 0)
                    {
                        // Written without the undo manager, so it adds no step of its own, and
                        // before the command, while the slot's node is still in the tree. The text
                        // is in JUCE's own Base64 form, which begins with the size, so it has to
                        // be read back with fromBase64Encoding.
                        child.setProperty (IDs::pluginState, slot->pluginState.toBase64Encoding(), nullptr);
                        log ("RemovePlugin: Captured state for slot " + slotId + " (" + juce::String ((juce::int64)slot->pluginState.getSize()) + " bytes)");
                    }
                }
            }
        }
    }

    auto* undo = bridge->getUndoManager();
    undo->beginNewTransaction ("Remove Plugin");

    // The slot goes to the command by id, while the channel goes by the indices located at the
    // start of this call.
    if (! bridge->getCommandDispatcher()->execute (std::make_unique<Okari::RemovePluginCommand> (
            *bridge->getSessionTree(), *bridge->getSession(), *undo, m, c, slotId, isPre)))
    {
        log ("Failed to remove plugin");
        Okari::NotificationManager::getInstance().post (Okari::NotificationLevel::Error, "Remove plugin failed",
                                                        "Failed to remove plugin from chain.");
        return false;
    }

    chainChanged (isPre);
    log ("Plugin removed: " + pluginName);
    return true;
}

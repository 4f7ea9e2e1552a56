// The key mappings are copied through the GUI's command manager; kept apart
// so the rest of the persistence layer compiles without the GUI module.
#include "persistence/PreferencesManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

void PreferencesManager::storeKeyMappings (juce::ApplicationCommandManager* commandManager)
{
    if (commandManager == nullptr)
        return;

    auto stored = preferences.getOrCreateChildWithName ("KeyMappings", nullptr);
    stored.removeAllChildren (nullptr);

    if (auto* mappings = commandManager->getKeyMappings())
        if (auto xml = mappings->createXml (true))
            stored.appendChild (juce::ValueTree::fromXml (*xml), nullptr);
}

void PreferencesManager::applyKeyMappings (juce::ApplicationCommandManager* commandManager)
{
    if (commandManager == nullptr)
        return;

    auto const stored = preferences.getChildWithName ("KeyMappings");

    if (! stored.isValid() || stored.getNumChildren() == 0)
        return;

    if (auto xml = stored.getChild (0).createXml())
        if (auto* mappings = commandManager->getKeyMappings())
            mappings->restoreFromXml (*xml);
}

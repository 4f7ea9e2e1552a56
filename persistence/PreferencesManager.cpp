#include "persistence/PreferencesManager.h"

#include "logging/ConsoleLogger.h"
#include "platform/ShellFolders.h"

PreferencesManager& PreferencesManager::getInstance()
{
    static PreferencesManager instance;
    return instance;
}

PreferencesManager::PreferencesManager()
{
    createDefaults();
}

juce::File PreferencesManager::getPreferencesFile()
{
    auto const folder = getSpecialFolderPath (SpecialFolder::userApplicationData);

    // Without a known folder there is no file: loading gives the defaults and
    // saving fails with its log line instead of writing somewhere unexpected.
    if (folder.empty())
        return {};

    return juce::File (juce::String::fromUTF8 (folder.c_str())).getChildFile ("Okari").getChildFile ("preferences.xml");
}

void PreferencesManager::createDefaults()
{
    juce::ValueTree root ("UserPreferences");
    root.setProperty ("version", 1, nullptr);

    juce::ValueTree audio ("Audio");
    audio.setProperty ("deviceName", juce::String(), nullptr);
    audio.setProperty ("sampleRateId", 1, nullptr);
    audio.setProperty ("bufferSizeId", 4, nullptr);
    audio.setProperty ("ipcInputChannels", 8, nullptr);
    audio.setProperty ("ipcOutputChannels", 8, nullptr);
    root.appendChild (audio, nullptr);

    juce::ValueTree metering ("Metering");
    metering.setProperty ("meterTypeId", 3, nullptr);
    metering.setProperty ("peakHold", 1500.0, nullptr);
    metering.setProperty ("peakDecay", 20.0, nullptr);
    metering.setProperty ("rmsWindow", 300.0, nullptr);
    metering.setProperty ("meterRangeMin", -60.0, nullptr);
    metering.setProperty ("meterRangeMax", 10.0, nullptr);
    metering.setProperty ("updateRateId", 2, nullptr);
    root.appendChild (metering, nullptr);

    juce::ValueTree mixing ("Mixing");
    mixing.setProperty ("panLawId", 1, nullptr);
    mixing.setProperty ("defaultGain", 0.0, nullptr);
    mixing.setProperty ("defaultPan", 0.0, nullptr);
    root.appendChild (mixing, nullptr);

    juce::ValueTree session ("Session");
    session.setProperty ("autoSaveEnabled", true, nullptr);
    session.setProperty ("autoSaveInterval", 60, nullptr);
    session.setProperty ("keepAutoSaves", 5, nullptr);
    session.setProperty ("defaultSessionDir", juce::String(), nullptr);
    session.setProperty ("recentFilesCount", 10, nullptr);
    session.setProperty ("lastSessionDirectory", juce::String(), nullptr);
    root.appendChild (session, nullptr);

    juce::ValueTree ui ("UI");
    ui.setProperty ("themeId", 2, nullptr);
    ui.setProperty ("channelStripWidth", 80.0, nullptr);
    ui.setProperty ("meterHeight", 200.0, nullptr);
    ui.setProperty ("fontSizeId", 2, nullptr);
    ui.setProperty ("showTooltips", true, nullptr);
    root.appendChild (ui, nullptr);

    root.appendChild (juce::ValueTree ("ColourPalette"), nullptr);
    root.appendChild (juce::ValueTree ("KeyMappings"), nullptr);

    juce::ValueTree window ("Window");
    window.setProperty ("x", 100, nullptr);
    window.setProperty ("y", 100, nullptr);
    window.setProperty ("width", 1200, nullptr);
    window.setProperty ("height", 800, nullptr);
    window.setProperty ("fullscreen", false, nullptr);
    root.appendChild (window, nullptr);

    root.appendChild (juce::ValueTree ("RecentFiles"), nullptr);

    preferences = root;
}

void PreferencesManager::load()
{
    auto const file = getPreferencesFile();

    if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
    {
        if (auto xml = juce::XmlDocument::parse (file))
        {
            preferences = juce::ValueTree::fromXml (*xml);

            if (preferences.isValid() && preferences.hasType ("UserPreferences"))
            {
                ConsoleLogger::getInstance().log (Info, "PreferencesManager: Loaded from " + file.getFullPathName().toStdString());
                return;
            }
        }

        ConsoleLogger::getInstance().log (Warning, "PreferencesManager: Failed to parse preferences.xml, using defaults");
    }

    ConsoleLogger::getInstance().log (Info, "PreferencesManager: No preferences found, using defaults");
    createDefaults();
}

bool PreferencesManager::save()
{
    auto const file = getPreferencesFile();
    auto const folder = file.getParentDirectory();

    if (file != juce::File() && ! folder.isDirectory())
        folder.createDirectory();

    auto xml = preferences.createXml();

    if (xml == nullptr)
        return false;

    // XmlElement::writeTo writes a temporary file beside the target and then
    // renames it over the target, so a failed write keeps the old file.
    auto const written = file != juce::File() && xml->writeTo (file);

    if (! written)
        ConsoleLogger::getInstance().log (Error, "PreferencesManager: Failed to save to " + file.getFullPathName().toStdString());

    return written;
}

std::vector<Okari::PaletteColour> PreferencesManager::getColourPalette() const
{
    auto const stored = preferences.getChildWithName ("ColourPalette");

    if (! stored.isValid() || stored.getNumChildren() == 0)
        return Okari::createDefaultColourPalette();

    std::vector<Okari::PaletteColour> palette;
    int dropped = 0;

    for (auto const& child : stored)
    {
        if (! child.hasType ("Colour"))
            continue;

        auto const name = child.getProperty ("name").toString();
        auto const hex = child.getProperty ("hex").toString();

        if (name.isEmpty() || hex.isEmpty())
            continue;

        if (palette.size() >= Okari::maxPaletteEntries)
            ++dropped;
        else
            Okari::addPaletteColour (palette, name, Okari::colourFromPaletteHex (hex));
    }

    if (dropped > 0)
        ConsoleLogger::getInstance().log (Warning, "PreferencesManager: Colour palette holds more than "
                                                       + std::to_string (Okari::maxPaletteEntries) + " entries; dropped "
                                                       + std::to_string (dropped));

    return palette;
}

void PreferencesManager::setColourPalette (const std::vector<Okari::PaletteColour>& palette)
{
    auto stored = preferences.getOrCreateChildWithName ("ColourPalette", nullptr);
    stored.removeAllChildren (nullptr);

    for (auto const& entry : palette)
    {
        juce::ValueTree colour ("Colour");
        colour.setProperty ("name", entry.name, nullptr);
        colour.setProperty ("hex", Okari::colourToPaletteHex (entry.colour), nullptr);
        stored.appendChild (colour, nullptr);
    }
}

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

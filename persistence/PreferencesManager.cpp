/*
 * Keeps the settings in one ValueTree whose children are the categories, and moves that tree
 * between memory and an XML file. The constructor fills it with defaults, so it can be read before
 * load() has run. load() then swaps in the file's tree whole, without adding defaults for keys the
 * file lacks, or goes back to the defaults. setColourPalette() changes only the tree; nothing
 * reaches the disk until save(). The palette is stored as one child node per colour and converted
 * on each get and set, so no second copy has to be kept in step.
 */
#include "persistence/PreferencesManager.h"

#include "logging/ConsoleLogger.h"
#include "model/BoundedFileReader.h"
#include "model/SafeFileWriter.h"
#include "platform/ShellFolders.h"

#include <initializer_list>
#include <utility>

namespace
{
    /** Appends a category child holding the given keys, in the order given. */
    void appendSection (juce::ValueTree& root, const char* type,
                        std::initializer_list<std::pair<const char*, juce::var>> keys)
    {
        juce::ValueTree section (type);

        // The nullptr is the undo manager: neither the defaults nor the later edits of the tree
        // can be undone.
        for (auto const& [key, value] : keys)
            section.setProperty (key, value, nullptr);

        root.appendChild (section, nullptr);
    }
} // namespace

PreferencesManager& PreferencesManager::getInstance()
{
    // Built on the first call, and the language makes that construction safe against two threads
    // arriving together. The tree itself has no lock.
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

    // fromUTF8 keeps folder names outside ASCII intact; the plain const char* constructor of
    // juce::String expects ASCII only.
    return juce::File (juce::String::fromUTF8 (folder.c_str())).getChildFile ("Okari").getChildFile ("preferences.xml");
}

void PreferencesManager::createDefaults()
{
    juce::ValueTree root ("UserPreferences");
    // Written with the tree, but load() accepts a file by its root type alone and does not compare
    // this number.
    root.setProperty ("version", 1, nullptr);

    // An empty juce::String makes the key exist as text, where a default-made var would be void.
    appendSection (root, "Audio", {
                                      { "deviceName", juce::String() },
                                      { "sampleRateId", 1 },
                                      { "bufferSizeId", 4 },
                                      { "ipcInputChannels", 8 },
                                      { "ipcOutputChannels", 8 },
                                  });

    appendSection (root, "Metering", {
                                         { "meterTypeId", 3 },
                                         { "peakHold", 1500.0 },
                                         { "peakDecay", 20.0 },
                                         { "rmsWindow", 300.0 },
                                         { "meterRangeMin", -60.0 },
                                         { "meterRangeMax", 10.0 },
                                         { "updateRateId", 2 },
                                     });

    appendSection (root, "Mixing", {
                                       { "panLawId", 1 },
                                       { "defaultGain", 0.0 },
                                       { "defaultPan", 0.0 },
                                   });

    appendSection (root, "Session", {
                                        { "autoSaveEnabled", true },
                                        { "autoSaveInterval", 60 },
                                        { "keepAutoSaves", 5 },
                                        { "defaultSessionDir", juce::String() },
                                        { "recentFilesCount", 10 },
                                        { "lastSessionDirectory", juce::String() },
                                    });

    appendSection (root, "UI", {
                                   { "themeId", 2 },
                                   { "channelStripWidth", 80.0 },
                                   { "meterHeight", 200.0 },
                                   { "fontSizeId", 2 },
                                   { "showTooltips", true },
                               });

    // These categories start without content on purpose: a ColourPalette without children makes
    // getColourPalette() return the built-in colours, and an empty KeyMappings makes
    // applyKeyMappings() leave the command manager as it is.
    appendSection (root, "ColourPalette", {});
    appendSection (root, "KeyMappings", {});

    appendSection (root, "Window", {
                                       { "x", 100 },
                                       { "y", 100 },
                                       { "width", 1200 },
                                       { "height", 800 },
                                       { "fullscreen", false },
                                   });

    appendSection (root, "RecentFiles", {});

    // The new tree takes over only once it is complete. Handles taken earlier to the old tree or
    // its categories still point at the old nodes, so changes made through them no longer reach
    // save().
    preferences = root;
}

void PreferencesManager::load()
{
    auto const file = getPreferencesFile();
    Okari::BoundedFileReader::Status status;
    auto const xml = Okari::BoundedFileReader::readXml (file, maxFileBytes, status);

    if (xml != nullptr)
    {
        // XML attributes come back as text: a default of true is saved as "1" and is a string
        // after a load, while createDefaults() holds a real bool. Readers have to go through the
        // conversions of var and not test its type.
        preferences = juce::ValueTree::fromXml (*xml);

        if (preferences.isValid() && preferences.hasType ("UserPreferences"))
        {
            ConsoleLogger::getInstance().log (Info, "PreferencesManager: Loaded from " + file.getFullPathName().toStdString());
            return;
        }
    }

    // Reached for each outcome but a usable tree, including XML that parsed well but has another
    // root. Only a missing file, as on a first start, leaves nothing to keep.
    if (status != Okari::BoundedFileReader::Status::missing)
    {
        ConsoleLogger::getInstance().log (Warning, "PreferencesManager: Failed to parse preferences.xml, using defaults");

        // The next save would write the defaults over the user's file: keep it.
        setAsideFile = Okari::BoundedFileReader::setAside (file);

        if (setAsideFile != juce::File())
            ConsoleLogger::getInstance().log (Warning, "PreferencesManager: Kept the unreadable file as " + setAsideFile.getFullPathName().toStdString());
    }

    ConsoleLogger::getInstance().log (Info, "PreferencesManager: No preferences found, using defaults");
    // Also discards an invalid tree, or one with another root, that the assignment from the XML
    // above has left in preferences.
    createDefaults();
}

juce::File PreferencesManager::takeSetAsideFile()
{
    // Handing the file over clears the member, so a second call returns an empty File and the user
    // need not be told twice.
    return std::exchange (setAsideFile, juce::File());
}

bool PreferencesManager::save()
{
    auto const file = getPreferencesFile();
    auto const folder = file.getParentDirectory();

    // The folder does not exist before the first save. Its creation is not judged here; the
    // outcome of the write below decides what is returned.
    if (file != juce::File() && ! folder.isDirectory())
        folder.createDirectory();

    auto xml = preferences.createXml();

    if (xml == nullptr)
        return false;

    // The test for an empty File comes first, so the writer is not called without a target when
    // the application-data folder is unknown.
    auto const written = file != juce::File() && Okari::SafeFileWriter::replaceWithXml (file, *xml).wasOk();

    if (! written)
        ConsoleLogger::getInstance().log (Error, "PreferencesManager: Failed to save to " + file.getFullPathName().toStdString());

    return written;
}

std::vector<Okari::PaletteColour> PreferencesManager::getColourPalette() const
{
    auto const stored = preferences.getChildWithName ("ColourPalette");

    // No children means no palette was chosen. Storing an empty palette therefore reads back as
    // the default one, not as an empty one.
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

        // The limit is compared with the entries accepted so far, so children skipped above for a
        // wrong type or a blank field take up no room. With the palette full, two more usable
        // children give dropped = 2 and a single log line.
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
    // stored is a handle to the node inside preferences, so the edits act on the tree directly.
    // Without clearing it first, each call would add the new colours behind the old ones. The
    // entry limit is not applied here but on reading.
    stored.removeAllChildren (nullptr);

    for (auto const& entry : palette)
    {
        juce::ValueTree colour ("Colour");
        colour.setProperty ("name", entry.name, nullptr);
        colour.setProperty ("hex", Okari::colourToPaletteHex (entry.colour), nullptr);
        stored.appendChild (colour, nullptr);
    }
}

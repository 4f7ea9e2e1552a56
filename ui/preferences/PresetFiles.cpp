/*
 * Turns preset text into files and back, and asks the user which file to use. A save runs from the
 * chooser through the forced extension and, where another file would be replaced, a second
 * question, before the caller's completion gets the target. An open hands the chosen file straight
 * to the completion. The choosers answer through callbacks, so a completion must hold what it
 * needs by value or by weak reference. Nothing is remembered between calls.
 */
#include "ui/preferences/PresetFiles.h"

#include "model/BoundedFileReader.h"
#include "model/SafeFileWriter.h"
#include "platform/ShellFolders.h"
#include "ui/common/FileChooserSeam.h"
#include "ui/common/MessageBoxSeam.h"

juce::File PresetFiles::getPresetsFolder (bool create)
{
    // The path is a UTF-8 byte string, so it goes through fromUTF8 below; the plain juce::String
    // constructor expects ASCII and would garble folder names with other letters.
    auto const documents = getSpecialFolderPath (SpecialFolder::userDocuments);
    // Without a documents folder the choosers start in the current folder.
    auto const base = documents.empty() ? juce::File::getCurrentWorkingDirectory() : juce::File (juce::String::fromUTF8 (documents.c_str()));
    auto const folder = base.getChildFile ("Okari").getChildFile ("Presets");

    if (create && ! folder.isDirectory())
        folder.createDirectory();

    // The path is returned whether or not the folder exists, so callers can't take its existence
    // for granted.
    return folder;
}

juce::File PresetFiles::withExtension (const juce::File& file, const juce::String& extension)
{
    // The comparison is case-sensitive. With ".okr-kbs", "Keys.okr-kbs" is returned untouched,
    // while "Keys", "Keys.txt" and "Keys.OKR-KBS" all become "Keys.okr-kbs" below.
    if (file.getFileName().endsWith (extension))
        return file;

    return file.withFileExtension (extension);
}

juce::String PresetFiles::toJsonText (const juce::var& value)
{
    return juce::JSON::toString (value, true);
}

bool PresetFiles::writeText (const juce::File& target, const juce::String& text)
{
    // The pointer refers to storage held by text, which has to stay unchanged while the loop runs.
    auto const* chars = text.toRawUTF8();

    // Only bare line feeds become CR LF, so text that already has them keeps them single.
    juce::MemoryOutputStream converted;
    // Starting from 0 makes a line feed at the very start of the text count as bare.
    char previous = 0;

    // Going byte by byte is enough, because no byte of a multi-byte UTF-8 character equals a
    // carriage return or a line feed. "a\nb\r\nc" comes out as "a\r\nb\r\nc".
    for (auto* c = chars; *c != 0; ++c)
    {
        if (*c == '\n' && previous != '\r')
            converted.writeByte ('\r');

        converted.writeByte (*c);
        previous = *c;
    }

    // The conversion is complete in memory before the target is involved, and the byte count is
    // passed along because the stream's data isn't a terminated string.
    return Okari::SafeFileWriter::replaceWithData (target, converted.getData(), converted.getDataSize()).wasOk();
}

PresetFiles::ReadResult PresetFiles::readText (const juce::File& file, juce::String& text)
{
    // The two failures are kept apart because callers can pass over an ignored file silently but
    // report a refused one. An unreadable status leaves the switch and ends at the refused result
    // below.
    switch (Okari::BoundedFileReader::readText (file, maxFileBytes, text))
    {
        case Okari::BoundedFileReader::Status::missing: return ReadResult::ignored;
        case Okari::BoundedFileReader::Status::read: return ReadResult::read;
        case Okari::BoundedFileReader::Status::unreadable: break;
    }

    return ReadResult::refused;
}

void PresetFiles::chooseFileToSave (const juce::String& title, const juce::String& extension,
                                    std::function<void (const juce::File&)> write)
{
    Okari::FileChooserSeam::Request request;
    request.title = title;
    // Saving creates the presets folder so that the chooser can start there; opening passes false
    // and leaves the disk as it is.
    request.initialFileOrFolder = getPresetsFolder (true);
    request.patterns = "*" + extension;
    request.flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                    | juce::FileBrowserComponent::warnAboutOverwriting;

    // The extension is copied and the completion moved into the callback, since the parameters may
    // be gone by the time the user answers.
    Okari::FileChooserSeam::launch (request, [extension, write = std::move (write)] (const juce::Array<juce::File>& chosen)
                                    {
                                        if (chosen.isEmpty() || chosen[0].getFullPathName().isEmpty())
                                            return;

                                        auto const target = withExtension (chosen[0], extension);

                                        // The chooser warned about the name the user typed, not about
                                        // the one the forced extension gives.
                                        if (target == chosen[0] || ! target.exists())
                                        {
                                            write (target);
                                            return;
                                        }

                                        // Typing "Keys" when "Keys.okr-kbs" exists leads here: the
                                        // target differs from the typed name and is already taken,
                                        // so the user is asked about it by its full name.
                                        auto options = juce::MessageBoxOptions()
                                                           .withIconType (juce::MessageBoxIconType::WarningIcon)
                                                           .withTitle ("Replace File?")
                                                           .withMessage (target.getFileName() + " already exists. Replace it?")
                                                           .withButton ("OK")
                                                           .withButton ("Cancel");

                                        // Result 1 alone goes on to write; any other answer leaves
                                        // the existing file as it is. The target and the
                                        // completion are copied again because this box can outlive
                                        // the chooser's callback.
                                        Okari::MessageBoxSeam::show (options, [target, write] (int result)
                                                                     {
                                                                         if (result == 1)
                                                                             write (target);
                                                                     }); });
}

void PresetFiles::chooseFileToOpen (const juce::String& title, const juce::String& extension,
                                    std::function<void (const juce::File&)> read)
{
    Okari::FileChooserSeam::Request request;
    request.title = title;
    request.initialFileOrFolder = getPresetsFolder (false);
    request.patterns = "*" + extension;
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    Okari::FileChooserSeam::launch (request, [read = std::move (read)] (const juce::Array<juce::File>& chosen)
                                    {
                                        // A cancelled chooser is treated as an empty list or an
                                        // empty path, and the completion isn't called for either.
                                        if (chosen.isEmpty() || chosen[0].getFullPathName().isEmpty())
                                            return;

                                        read (chosen[0]); });
}

void PresetFiles::warn (const juce::String& title, const juce::String& message)
{
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::WarningIcon)
                       .withTitle (title)
                       .withMessage (message)
                       .withButton ("OK");

    // Nothing depends on how the box is closed, so no callback is given.
    Okari::MessageBoxSeam::show (options, nullptr);
}

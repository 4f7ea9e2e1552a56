/*
 * Forwards a request for files to the installed replacement or, without one, launches a real
 * chooser asynchronously. A list owns each real chooser from launch until after its completion:
 * launch appends it, the completion calls onDone and posts a message, and that message has release
 * erase the entry.
 */
#include "ui/common/FileChooserSeam.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <utility>

namespace Okari
{
    namespace
    {
        FileChooserSeam* installedFileChooser = nullptr;

        // A launched chooser must live until its completion has run; it is
        // released on a later message, never inside its own callback.
        std::vector<std::unique_ptr<juce::FileChooser>>& openChoosers()
        {
            static std::vector<std::unique_ptr<juce::FileChooser>> choosers;
            return choosers;
        }

        void release (juce::FileChooser* chooser)
        {
            auto& choosers = openChoosers();
            // Matched by address, so other open choosers stay untouched.
            choosers.erase (std::remove_if (choosers.begin(), choosers.end(),
                                            [chooser] (auto& c) { return c.get() == chooser; }),
                            choosers.end());
        }
    }

    void FileChooserSeam::launch (const Request& request, std::function<void (const juce::Array<juce::File>&)> onDone)
    {
        JUCE_ASSERT_MESSAGE_THREAD

        if (installedFileChooser != nullptr)
        {
            installedFileChooser->launchChooser (request, std::move (onDone));
            return;
        }

        // The reference is to the heap object, so it stays valid when the vector grows and moves
        // its pointers.
        auto& chooser = *openChoosers().emplace_back (std::make_unique<juce::FileChooser> (request.title,
                                                                                          request.initialFileOrFolder,
                                                                                          request.patterns));
        chooser.launchAsync (request.flags, [onDone = std::move (onDone)] (const juce::FileChooser& finished)
                             {
                                 // An empty onDone is allowed here; calling it unchecked would
                                 // throw.
                                 if (onDone)
                                     onDone (finished.getResults());

                                 // Just the address travels in the message; the list still owns
                                 // the chooser until release erases it.
                                 auto* done = &finished;
                                 juce::MessageManager::callAsync ([done] { release (const_cast<juce::FileChooser*> (done)); });
                             });
    }

    FileChooserSeam* FileChooserSeam::install (FileChooserSeam* replacement)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        return std::exchange (installedFileChooser, replacement);
    }
}

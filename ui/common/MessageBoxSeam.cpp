/*
 * Hands a message box to the installed replacement or, without one, to JUCE's asynchronous alert,
 * as the pointer stands at the call. A box already showing keeps its own callback when install
 * swaps the pointer. A replacement receives onResult as given, possibly empty.
 */
#include "ui/common/MessageBoxSeam.h"

#include <utility>

namespace Okari
{
    namespace
    {
        MessageBoxSeam* installedMessageBoxes = nullptr;
    }

    void MessageBoxSeam::show (const juce::MessageBoxOptions& options, std::function<void (int)> onResult)
    {
        JUCE_ASSERT_MESSAGE_THREAD

        if (installedMessageBoxes != nullptr)
            installedMessageBoxes->showBox (options, std::move (onResult));
        else
            juce::AlertWindow::showAsync (options, [onResult = std::move (onResult)] (int result)
                                          {
                                              // Calling an empty std::function would throw.
                                              if (onResult)
                                                  onResult (result);
                                          });
    }

    MessageBoxSeam* MessageBoxSeam::install (MessageBoxSeam* replacement)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        return std::exchange (installedMessageBoxes, replacement);
    }
}

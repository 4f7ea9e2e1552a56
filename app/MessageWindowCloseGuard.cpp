/*
 * Puts a filter in front of the message window's procedure that drops WM_CLOSE and hands
 * everything else to the procedure it found there. The constructor saves that procedure and swaps
 * in the guarded one; the destructor swaps it back. The saved pointer is shared by the whole
 * process, so a second guard made meanwhile installs nothing.
 */
#include "app/MessageWindowCloseGuard.h"

#if defined(_WIN32)
# include "platform/win/WindowsApi.h"

namespace juce
{
    extern HWND juce_messageWindowHandle;
}

namespace
{
    WNDPROC windowOwnProcedure = nullptr;

    LRESULT CALLBACK guardedProcedure (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_CLOSE)
            return 0;

        return CallWindowProcW (windowOwnProcedure, window, message, wParam, lParam);
    }
} // namespace

MessageWindowCloseGuard::MessageWindowCloseGuard()
{
    auto* const window = juce::juce_messageWindowHandle;

    if (window == nullptr || windowOwnProcedure != nullptr)
        return;

    // Stored before the swap, because guardedProcedure forwards through it from its first message
    // on.
    windowOwnProcedure = reinterpret_cast<WNDPROC> (GetWindowLongPtrW (window, GWLP_WNDPROC));

    // SetWindowLongPtrW returns the previous value, so 0 means that the swap failed.
    if (windowOwnProcedure == nullptr
        || SetWindowLongPtrW (window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR> (&guardedProcedure)) == 0)
    {
        windowOwnProcedure = nullptr;
        return;
    }

    installed = true;
}

MessageWindowCloseGuard::~MessageWindowCloseGuard()
{
    if (! installed)
        return;

    auto* const window = juce::juce_messageWindowHandle;

    // Only our own procedure is taken out again; the window keeps working either way.
    if (window != nullptr && GetWindowLongPtrW (window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR> (&guardedProcedure))
    {
        SetWindowLongPtrW (window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR> (windowOwnProcedure));
        windowOwnProcedure = nullptr;
    }
}

#else

MessageWindowCloseGuard::MessageWindowCloseGuard() = default;
MessageWindowCloseGuard::~MessageWindowCloseGuard() = default;

#endif

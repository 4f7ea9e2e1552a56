// The console's own CreateDXGIFactory, linked into the program ahead of the
// system's import library: JUCE's window code calls it and follows the
// result without checking it. It asks the system's dxgi.dll and, where that
// gives no factory, hands out one with no adapters (EmptyDxgiFactory).

#include "platform/win/EmptyDxgiFactory.h"

#include <string>

namespace
{
    EmptyDxgiFactory::Creator systemCreator()
    {
        // From the system folder only, loaded once and kept loaded: a factory
        // it made may outlive any one call.
        static auto const creator = []() -> EmptyDxgiFactory::Creator
        {
            wchar_t folder[MAX_PATH] = {};
            auto const length = GetSystemDirectoryW (folder, MAX_PATH);

            if (length == 0 || length >= MAX_PATH)
                return nullptr;

            auto const library = LoadLibraryW ((std::wstring (folder) + L"\\dxgi.dll").c_str());

            if (library == nullptr)
                return nullptr;

            return reinterpret_cast<EmptyDxgiFactory::Creator> (reinterpret_cast<void (*)()> (GetProcAddress (library, "CreateDXGIFactory")));
        }();

        return creator;
    }
} // namespace

extern "C" HRESULT WINAPI CreateDXGIFactory (REFIID riid, void** factory)
{
    return EmptyDxgiFactory::createOrEmpty (systemCreator(), riid, factory);
}

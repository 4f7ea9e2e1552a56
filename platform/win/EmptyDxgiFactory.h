#pragma once

// A DXGI factory that lists no adapters, for where the system gives none:
// under Wine, CreateDXGIFactory fails when its 3D layer cannot start (no
// display, no usable renderer; once, at a start under load), and JUCE's
// window code then enumerates adapters through a null pointer as the first
// window opens. With no adapters there are no vertical blanks, which the
// console already copes with; it runs instead of ending at start-up.

#include "platform/win/WindowsApi.h"

#include <dxgi.h>

#include <atomic>

class EmptyDxgiFactory final : public IDXGIFactory
{
public:
    using Creator = HRESULT (WINAPI*) (REFIID riid, void** factory);

    /** The system's factory from create, asked again a few times when it
        fails; an empty factory when it never succeeds. A request for any
        interface but IDXGIFactory and its bases keeps create's answer. */
    static HRESULT createOrEmpty (Creator create, REFIID riid, void** factory);

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface (REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IDXGIObject
    HRESULT STDMETHODCALLTYPE SetPrivateData (REFGUID guid, UINT dataSize, const void* data) override;
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface (REFGUID guid, const IUnknown* object) override;
    HRESULT STDMETHODCALLTYPE GetPrivateData (REFGUID guid, UINT* dataSize, void* data) override;
    HRESULT STDMETHODCALLTYPE GetParent (REFIID riid, void** parent) override;

    // IDXGIFactory
    HRESULT STDMETHODCALLTYPE EnumAdapters (UINT index, IDXGIAdapter** adapter) override;
    HRESULT STDMETHODCALLTYPE MakeWindowAssociation (HWND window, UINT flags) override;
    HRESULT STDMETHODCALLTYPE GetWindowAssociation (HWND* window) override;
    HRESULT STDMETHODCALLTYPE CreateSwapChain (IUnknown* device, DXGI_SWAP_CHAIN_DESC* description, IDXGISwapChain** swapChain) override;
    HRESULT STDMETHODCALLTYPE CreateSoftwareAdapter (HMODULE module, IDXGIAdapter** adapter) override;

private:
    EmptyDxgiFactory() = default;
    ~EmptyDxgiFactory() = default;

    std::atomic<ULONG> references{ 1 };

    EmptyDxgiFactory (const EmptyDxgiFactory&) = delete;
    EmptyDxgiFactory& operator= (const EmptyDxgiFactory&) = delete;
};

/*
 * Gives callers a DXGI factory even when the system's creator keeps failing. createOrEmpty retries
 * the creator and then falls back to a reference-counted object of its own, whose methods report
 * no adapters and refuse swap chains. Output pointers that are supplied are cleared on refusal, so
 * a caller does not follow a stale one.
 */
#include "platform/win/EmptyDxgiFactory.h"

#include <new>

namespace
{
    // The one failure seen came at a start under load and may pass; a few
    // more tries cost little at start-up, where this is asked.
    constexpr int attempts = 3;
    constexpr DWORD pauseBetweenAttemptsMs = 50;

    bool isFactoryInterface (REFIID riid)
    {
        return IsEqualIID (riid, __uuidof(IUnknown)) || IsEqualIID (riid, __uuidof(IDXGIObject))
               || IsEqualIID (riid, __uuidof(IDXGIFactory));
    }
} // namespace

HRESULT EmptyDxgiFactory::createOrEmpty (Creator create, REFIID riid, void** factory)
{
    if (factory == nullptr)
        return E_POINTER;

    HRESULT result = E_FAIL;

    // Without the system's dxgi.dll there is nothing to ask again.
    for (int attempt = 0; create != nullptr && attempt < attempts; ++attempt)
    {
        *factory = nullptr;
        result = create (riid, factory);

        // A success code with a null pointer counts as a failed attempt, since callers would use
        // the pointer.
        if (SUCCEEDED (result) && *factory != nullptr)
            return result;

        // No pause follows the last attempt, so three failures add two sleeps, 100 ms in all.
        if (attempt + 1 < attempts)
            Sleep (pauseBetweenAttemptsMs);
    }

    *factory = nullptr;

    // This object cannot stand in for other interfaces; they get the last attempt's result, or
    // E_FAIL when create is null.
    if (! isFactoryInterface (riid))
        return result;

    auto* empty = new (std::nothrow) EmptyDxgiFactory();

    if (empty == nullptr)
        return E_OUTOFMEMORY;

    // The count starts at 1, QueryInterface raises it to 2 and Release drops it back to 1, which
    // is the caller's reference. Had QueryInterface failed, Release would delete the object.
    auto const answer = empty->QueryInterface (riid, factory);
    empty->Release();
    return answer;
}

HRESULT EmptyDxgiFactory::QueryInterface (REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;

    if (! isFactoryInterface (riid))
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }

    *object = static_cast<IDXGIFactory*> (this);
    AddRef();
    return S_OK;
}

ULONG EmptyDxgiFactory::AddRef()
{
    return references.fetch_add (1) + 1;
}

ULONG EmptyDxgiFactory::Release()
{
    // The new count is kept in a local because members may not be touched after delete.
    auto const left = references.fetch_sub (1) - 1;

    if (left == 0)
        delete this;

    return left;
}

HRESULT EmptyDxgiFactory::SetPrivateData (REFGUID, UINT, const void*)
{
    return E_NOTIMPL;
}

HRESULT EmptyDxgiFactory::SetPrivateDataInterface (REFGUID, const IUnknown*)
{
    return E_NOTIMPL;
}

HRESULT EmptyDxgiFactory::GetPrivateData (REFGUID, UINT*, void*)
{
    return DXGI_ERROR_NOT_FOUND;
}

HRESULT EmptyDxgiFactory::GetParent (REFIID, void** parent)
{
    if (parent != nullptr)
        *parent = nullptr;

    return E_NOINTERFACE;
}

HRESULT EmptyDxgiFactory::EnumAdapters (UINT, IDXGIAdapter** adapter)
{
    if (adapter == nullptr)
        return DXGI_ERROR_INVALID_CALL;

    *adapter = nullptr;
    // Returned even for index 0, this ends the usual enumeration loop before its first adapter.
    return DXGI_ERROR_NOT_FOUND;
}

HRESULT EmptyDxgiFactory::MakeWindowAssociation (HWND, UINT)
{
    return S_OK;
}

HRESULT EmptyDxgiFactory::GetWindowAssociation (HWND* window)
{
    if (window == nullptr)
        return DXGI_ERROR_INVALID_CALL;

    *window = nullptr;
    return S_OK;
}

HRESULT EmptyDxgiFactory::CreateSwapChain (IUnknown*, DXGI_SWAP_CHAIN_DESC*, IDXGISwapChain** swapChain)
{
    if (swapChain != nullptr)
        *swapChain = nullptr;

    return DXGI_ERROR_UNSUPPORTED;
}

HRESULT EmptyDxgiFactory::CreateSoftwareAdapter (HMODULE, IDXGIAdapter** adapter)
{
    if (adapter != nullptr)
        *adapter = nullptr;

    return DXGI_ERROR_UNSUPPORTED;
}

#pragma once

#include "platform/Com.h"
#include "platform/ComRefCount.h"

#include <atomic>
#include <new>

/** The class factory an in-process server hands to COM for its one class.
    Product is made with new and starts with one reference, which
    CreateInstance gives up after its QueryInterface. The factory counts as a
    live object of the server in liveObjects while it exists, so that
    DllCanUnloadNow answers S_FALSE until it is released. */
template <typename Product>
class ComClassFactory final : public IClassFactory
{
public:
    explicit ComClassFactory (std::atomic<int>& liveObjects)
        : objects (liveObjects)
    {
        objects.fetch_add (1);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface (REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;

        if (riid == IID_IUnknown || riid == IID_IClassFactory)
        {
            *object = static_cast<IClassFactory*> (this);
            AddRef();
            return S_OK;
        }

        *object = nullptr;
        return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() override
    {
        return refCount.addRef();
    }

    ULONG STDMETHODCALLTYPE Release() override
    {
        auto const remaining = refCount.release();

        if (remaining == 0)
            delete this;

        return remaining;
    }

    HRESULT STDMETHODCALLTYPE CreateInstance (IUnknown* outer, REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;

        *object = nullptr;

        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;

        auto* const product = new (std::nothrow) Product();

        if (product == nullptr)
            return E_OUTOFMEMORY;

        // On success the caller holds the only reference; on failure the
        // object goes again at once.
        auto const result = product->QueryInterface (riid, object);
        product->Release();
        return result;
    }

    HRESULT STDMETHODCALLTYPE LockServer (BOOL) override
    {
        return E_NOTIMPL;
    }

private:
    ~ComClassFactory() // only Release destroys the factory
    {
        objects.fetch_sub (1);
    }

    ComRefCount refCount;
    std::atomic<int>& objects;

    ComClassFactory (const ComClassFactory&) = delete;
    ComClassFactory& operator= (const ComClassFactory&) = delete;
};

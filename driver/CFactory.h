#pragma once

#include "platform/Com.h"

#include <atomic>

/** The class factory COM asks for a driver object. */
class CFactory final : public IClassFactory
{
public:
    CFactory();

    HRESULT STDMETHODCALLTYPE QueryInterface (REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance (IUnknown* outer, REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer (BOOL lock) override;

private:
    ~CFactory() = default; // only Release destroys the factory

    std::atomic<ULONG> refCount{ 1 };

    CFactory (const CFactory&) = delete;
    CFactory& operator= (const CFactory&) = delete;
};

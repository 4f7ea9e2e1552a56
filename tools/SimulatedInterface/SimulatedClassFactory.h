/*
 * Declares a reference-counted COM class factory whose objects are created on the heap and end
 * through Release.
 */
#pragma once

#include "platform/Com.h"

#include <atomic>

/** Makes the simulated interface's driver objects for COM. */
class SimulatedClassFactory final : public IClassFactory
{
public:
    SimulatedClassFactory();

    HRESULT STDMETHODCALLTYPE QueryInterface (REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance (IUnknown* outer, REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer (BOOL lock) override;

private:
    /* Private, so only the delete in Release can end an object. */
    ~SimulatedClassFactory();

    std::atomic<ULONG> refCount{ 1 };
};

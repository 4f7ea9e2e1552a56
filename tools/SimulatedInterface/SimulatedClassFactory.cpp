/*
 * Hands COM new driver objects and keeps itself alive by its own reference count. The constructor
 * and destructor move the driver's shared object count, so a living factory counts like a living
 * driver. CreateInstance builds a driver and lets the driver's own QueryInterface decide which
 * interface to return.
 */
#include "tools/SimulatedInterface/SimulatedClassFactory.h"

#include "tools/SimulatedInterface/SimulatedAsioDriver.h"

#include <new>

SimulatedClassFactory::SimulatedClassFactory()
{
    ++SimulatedAsioDriver::objectCount;
}

SimulatedClassFactory::~SimulatedClassFactory()
{
    --SimulatedAsioDriver::objectCount;
}

HRESULT SimulatedClassFactory::QueryInterface (REFIID riid, void** object)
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

ULONG SimulatedClassFactory::AddRef()
{
    return ++refCount;
}

ULONG SimulatedClassFactory::Release()
{
    // The decremented value is kept in a local because the member is gone once delete this has
    // run.
    const auto remaining = --refCount;

    if (remaining == 0)
        delete this;

    return remaining;
}

HRESULT SimulatedClassFactory::CreateInstance (IUnknown* outer, REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;

    *object = nullptr;

    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;

    auto* driver = new (std::nothrow) SimulatedAsioDriver();

    if (driver == nullptr)
        return E_OUTOFMEMORY;

    // The caller's reference is the only one left on success; on failure the
    // object goes at once.
    const auto result = driver->QueryInterface (riid, object);
    driver->Release();
    return result;
}

HRESULT SimulatedClassFactory::LockServer (BOOL)
{
    return E_NOTIMPL;
}

/*
 * Hands out OkariAsioDriver objects through COM's class factory interface. The factory counts
 * itself in DriverModule::objectCount from construction until its last Release, so DllCanUnloadNow
 * answers no while one is alive.
 */
#include "driver/CFactory.h"

#include "driver/DriverModule.h"
#include "driver/OkariAsioDriver.h"

#include <new>

CFactory::CFactory()
{
    DriverModule::objectCount.fetch_add (1);
}

HRESULT CFactory::QueryInterface (REFIID riid, void** object)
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

ULONG CFactory::AddRef()
{
    return refCount.fetch_add (1) + 1;
}

ULONG CFactory::Release()
{
    // fetch_sub returns the value before the subtraction: the last reference reads 1 and gives
    // count 0. The result is kept in a local because the member is gone once the factory has
    // deleted itself.
    auto const count = refCount.fetch_sub (1) - 1;

    if (count == 0)
    {
        DriverModule::objectCount.fetch_sub (1);
        delete this;
    }

    return count;
}

HRESULT CFactory::CreateInstance (IUnknown* outer, REFIID riid, void** object)
{
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;

    // nothrow turns a failed allocation into null, which goes back to COM as an error code.
    auto* const driver = new (std::nothrow) OkariAsioDriver();

    if (driver == nullptr)
        return E_OUTOFMEMORY;

    // On success the host holds the only reference; on failure the object
    // goes again at once.
    auto const result = driver->QueryInterface (riid, object);
    driver->Release();
    return result;
}

HRESULT CFactory::LockServer (BOOL)
{
    return E_NOTIMPL;
}

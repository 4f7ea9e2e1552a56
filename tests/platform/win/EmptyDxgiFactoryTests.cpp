// The DXGI factory the console makes for itself: the system's when it comes,
// else one that lists no adapters, so that JUCE's first window never follows
// a null factory.

#include "platform/win/EmptyDxgiFactory.h"

#include <gtest/gtest.h>

namespace
{
    int calls = 0;

    HRESULT WINAPI neverCreates (REFIID, void** factory)
    {
        ++calls;
        *factory = nullptr;
        return DXGI_ERROR_UNSUPPORTED;
    }

    int sentinel = 0;

    HRESULT WINAPI createsOnTheSecondCall (REFIID, void** factory)
    {
        if (++calls < 2)
        {
            *factory = nullptr;
            return DXGI_ERROR_UNSUPPORTED;
        }

        *factory = &sentinel;
        return S_OK;
    }

    // Every adapter the factory lists, released; -1 if the list never ends.
    int countAdapters (IDXGIFactory& factory)
    {
        for (UINT index = 0; index < 64; ++index)
        {
            IDXGIAdapter* adapter = nullptr;

            if (factory.EnumAdapters (index, &adapter) == DXGI_ERROR_NOT_FOUND)
            {
                EXPECT_EQ (adapter, nullptr);
                return static_cast<int> (index);
            }

            if (adapter != nullptr)
                adapter->Release();
        }

        return -1;
    }
} // namespace

TEST (EmptyDxgiFactory, WhereTheSystemGivesNoFactoryOneWithNoAdaptersComesAfterAFewTries)
{
    calls = 0;
    IDXGIFactory* factory = nullptr;
    ASSERT_EQ (EmptyDxgiFactory::createOrEmpty (neverCreates, __uuidof(IDXGIFactory), reinterpret_cast<void**> (&factory)), S_OK);
    ASSERT_NE (factory, nullptr);
    EXPECT_GT (calls, 1) << "the system is asked again";
    EXPECT_EQ (countAdapters (*factory), 0);

    IDXGIObject* object = nullptr;
    EXPECT_EQ (factory->QueryInterface (__uuidof(IDXGIObject), reinterpret_cast<void**> (&object)), S_OK);
    ASSERT_NE (object, nullptr);
    EXPECT_EQ (object->Release(), 1u);

    IDXGIFactory1* newer = nullptr;
    EXPECT_EQ (factory->QueryInterface (__uuidof(IDXGIFactory1), reinterpret_cast<void**> (&newer)), E_NOINTERFACE);
    EXPECT_EQ (newer, nullptr);
    EXPECT_EQ (factory->Release(), 0u);

    // A newer interface it cannot stand in for keeps the system's answer.
    EXPECT_EQ (EmptyDxgiFactory::createOrEmpty (neverCreates, __uuidof(IDXGIFactory1), reinterpret_cast<void**> (&newer)), DXGI_ERROR_UNSUPPORTED);
    EXPECT_EQ (newer, nullptr);
    EXPECT_EQ (EmptyDxgiFactory::createOrEmpty (nullptr, __uuidof(IDXGIFactory), nullptr), E_POINTER);
}

TEST (EmptyDxgiFactory, TheSystemsFactoryIsKeptWhenALaterTryGivesIt)
{
    calls = 0;
    void* factory = nullptr;
    EXPECT_EQ (EmptyDxgiFactory::createOrEmpty (createsOnTheSecondCall, __uuidof(IDXGIFactory), &factory), S_OK);
    EXPECT_EQ (factory, &sentinel);
    EXPECT_EQ (calls, 2);
}

TEST (EmptyDxgiFactory, TheProgramsCreateDxgiFactoryAlwaysGivesAFactoryWhoseAdaptersEnd)
{
    // The system's factory where Wine has a display, the empty one where not
    // (the driver stage runs without one).
    IDXGIFactory* factory = nullptr;
    ASSERT_EQ (CreateDXGIFactory (__uuidof(IDXGIFactory), reinterpret_cast<void**> (&factory)), S_OK);
    ASSERT_NE (factory, nullptr);
    EXPECT_GE (countAdapters (*factory), 0);
    factory->Release();
}

/*
 * Checks a reference-counted class factory against a product that records its own construction and
 * destruction. The factory and its products share one counter, liveObjects, which also counts the
 * factory itself, so a test that ends with zero there has released everything it made. The second
 * counter, made, is not lowered by destruction, which lets a test tell a product that was never
 * built from one that was built and destroyed at once; tests reset it before they count.
 */
#include "platform/ComClassFactory.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
    const IID IID_IProbe = { 0x5a1e0c01, 0x7d2b, 0x4c11, { 0x9e, 0x21, 0x30, 0x44, 0x52, 0x6b, 0x71, 0x0f } };

    std::atomic<int> liveObjects{ 0 };
    int made = 0;

    /** A product that counts itself like a server's driver object does. */
    class Probe final : public IUnknown
    {
    public:
        Probe()
        {
            ++made;
            liveObjects.fetch_add (1);
        }

        HRESULT STDMETHODCALLTYPE QueryInterface (REFIID riid, void** object) override
        {
            if (object == nullptr)
                return E_POINTER;

            if (riid == IID_IUnknown || riid == IID_IProbe)
            {
                *object = static_cast<IUnknown*> (this);
                AddRef();
                return S_OK;
            }

            *object = nullptr;
            return E_NOINTERFACE;
        }

        ULONG STDMETHODCALLTYPE AddRef() override { return refCount.addRef(); }

        ULONG STDMETHODCALLTYPE Release() override
        {
            // Kept in a local because refCount is gone once the object deletes itself.
            auto const remaining = refCount.release();

            if (remaining == 0)
                delete this;

            return remaining;
        }

    private:
        // Private, so that a Probe ends through its last Release and none can be put on the stack.
        ~Probe() { liveObjects.fetch_sub (1); }

        ComRefCount refCount;
    };

    // Never dereferenced: a non-null start shows that a refusal really wrote nullptr.
    void* const garbage = reinterpret_cast<void*> (0x1);
} // namespace

TEST (ComClassFactoryTest, CountsItselfAndItsProductsUntilTheLastReleaseOfEach)
{
    made = 0;
    auto* factory = new ComClassFactory<Probe> (liveObjects);
    EXPECT_EQ (liveObjects.load(), 1);

    void* asFactory = nullptr;
    ASSERT_EQ (factory->QueryInterface (IID_IClassFactory, &asFactory), S_OK);
    EXPECT_EQ (asFactory, static_cast<IClassFactory*> (factory));
    // Creation gave one reference and QueryInterface a second, so this is the third.
    EXPECT_EQ (factory->AddRef(), 3u);
    EXPECT_EQ (factory->Release(), 2u);
    EXPECT_EQ (factory->Release(), 1u);

    void* object = nullptr;
    ASSERT_EQ (factory->CreateInstance (nullptr, IID_IProbe, &object), S_OK);
    ASSERT_NE (object, nullptr);
    EXPECT_EQ (liveObjects.load(), 2);

    // The product outlives the factory and keeps the server counted.
    EXPECT_EQ (factory->Release(), 0u);
    EXPECT_EQ (liveObjects.load(), 1);
    EXPECT_EQ (static_cast<IUnknown*> (object)->Release(), 0u);
    EXPECT_EQ (liveObjects.load(), 0);
    EXPECT_EQ (made, 1);
}

TEST (ComClassFactoryTest, RefusalsGiveTheirResultLeaveNoObjectAndMakeNoneForANullOut)
{
    made = 0;
    auto* factory = new ComClassFactory<Probe> (liveObjects);

    struct Case
    {
        IUnknown* outer;
        const IID* iid;
        HRESULT expected;
        int objectsMade;
    };

    // Aggregation is refused before a product is built. An unsupported interface shows only when
    // the finished product is asked for it, so one is made and destroyed.
    const Case cases[] = {
        { factory, &IID_IProbe, CLASS_E_NOAGGREGATION, 0 },
        { nullptr, &IID_IClassFactory, E_NOINTERFACE, 1 },
    };

    for (auto const& c : cases)
    {
        made = 0;
        void* object = garbage;
        EXPECT_EQ (factory->CreateInstance (c.outer, *c.iid, &object), c.expected);
        EXPECT_EQ (object, nullptr);
        EXPECT_EQ (made, c.objectsMade);
        EXPECT_EQ (liveObjects.load(), 1) << "a refused product is gone at once";
    }

    made = 0;
    // A null out pointer has to be caught before construction, since nobody could receive the
    // product.
    EXPECT_EQ (factory->CreateInstance (nullptr, IID_IProbe, nullptr), E_POINTER);
    EXPECT_EQ (made, 0);

    void* other = garbage;
    EXPECT_EQ (factory->QueryInterface (IID_IProbe, &other), E_NOINTERFACE);
    EXPECT_EQ (other, nullptr);
    EXPECT_EQ (factory->QueryInterface (IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ (factory->LockServer (TRUE), E_NOTIMPL);

    EXPECT_EQ (factory->Release(), 0u);
    EXPECT_EQ (liveObjects.load(), 0);
}

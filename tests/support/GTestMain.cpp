#include <gtest/gtest.h>

#include "support/TestEnvironment.h"

#if defined(_WIN32)
# include "platform/Com.h"
#endif

int main (int argc, char** argv)
{
    OkariTest::keepDesktopSettingsInMemory();
    ::testing::InitGoogleTest (&argc, argv);

#if defined(_WIN32)
    // The tests act as a host: COM needs an apartment on the thread that
    // creates drivers.
    CoInitializeEx (nullptr, COINIT_APARTMENTTHREADED);
#endif

    return RUN_ALL_TESTS();
}

#pragma once

#include "model/MeterConfig.h"
#include "model/SessionConfig.h"

namespace Okari
{
    /** The session the console starts with and returns to: one mixer of four
        channels fed by the first two DAW Returns and feeding the first two
        hardware outputs, eight DAW channels each way, meter and pan settings
        from the user's preferences. Never fails: missing preferences fall
        back to the built-in values. */
    SessionConfig createDefaultSession();

    /** The meter settings of the preferences category "Metering". */
    MeterConfig meterConfigFromPreferences();
} // namespace Okari

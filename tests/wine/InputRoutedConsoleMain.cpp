// The console program with one route more in its first session: interface
// input 1 straight to DAW Send 1. The console opens no session at start-up
// and clicks do not reach JUCE under Wine, so this is how the Windows stage
// streams the interface -> DAW direction through the console's own routing;
// everything else is the console's own application object.

#include "app/Okari_ConsoleApplication.h"
#include "engine/AudioEngine.h"
#include "model/DefaultSession.h"

namespace
{
    class InputRoutedConsole : public Okari_ConsoleApplication
    {
    public:
        InputRoutedConsole()
        {
            initialiseEngine = [] (AudioEngine& engine)
            {
                auto session = Okari::createDefaultSession();
                RoutingConnection route;
                route.sourceType = Okari::HardwareInput;
                route.sourceId = "hw_in_0";
                route.destinationType = Okari::DawSend;
                route.destinationId = "ipc_in_0";
                return session.routing.addConnection (route) && engine.initialize (session);
            };
        }
    };
} // namespace

START_JUCE_APPLICATION (InputRoutedConsole)

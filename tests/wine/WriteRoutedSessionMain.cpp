// Writes the console's default session with one route more, interface input
// 1 straight to DAW Send 1, into the session file named on the command line.
// The Windows stage opens that file in Okari_Console.exe, as a user would,
// to stream the interface -> DAW direction through the console's routing.
//
//   okari_write_routed_session.exe <session file>

#include "model/DefaultSession.h"
#include "persistence/SessionManager.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fputs ("usage: okari_write_routed_session <session file>\n", stderr);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    auto session = Okari::createDefaultSession();
    RoutingConnection route;
    route.sourceType = Okari::HardwareInput;
    route.sourceId = "hw_in_0";
    route.destinationType = Okari::DawSend;
    route.destinationId = "ipc_in_0";

    // The command line arrives in the code page: the stage names an ASCII path.
    if (! session.routing.addConnection (route) || ! SessionManager().saveSession (session, juce::File (juce::String (argv[1]))))
    {
        std::fputs ("the routed session could not be written\n", stderr);
        return 1;
    }

    return 0;
}

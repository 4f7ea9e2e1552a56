#include "app/Okari_ConsoleApplication.h"

#include "logging/ConsoleLogger.h"
#include "ui/common/QuitSeam.h"

const juce::String Okari_ConsoleApplication::getApplicationName()
{
    return "Okari Console";
}

const juce::String Okari_ConsoleApplication::getApplicationVersion()
{
    return JUCE_APPLICATION_VERSION_STRING;
}

bool Okari_ConsoleApplication::moreThanOneInstanceAllowed()
{
    return false;
}

void Okari_ConsoleApplication::initialise (const juce::String& commandLine)
{
    auto const logPath = juce::File::getCurrentWorkingDirectory().getChildFile ("Okari_Console_Log.txt");
    ConsoleLogger::getInstance().initialise (logPath.getFullPathName().toStdString());
    ConsoleLogger::getInstance().log (Info, "Okari Console starting. Command line: " + commandLine.toStdString());

    // The shell has nothing to show yet: start, log and leave cleanly.
    quit();
}

void Okari_ConsoleApplication::shutdown()
{
    ConsoleLogger::getInstance().log (Info, "Okari Console shut down.");
    ConsoleLogger::getInstance().shutdown();
}

void Okari_ConsoleApplication::systemRequestedQuit()
{
    quit();
}

void Okari_ConsoleApplication::quit()
{
    Okari::QuitSeam::requestQuit();
}

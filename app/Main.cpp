/*
 * Defines the program's entry point, which runs Okari_ConsoleApplication through JUCE.
 */
#include "app/Okari_ConsoleApplication.h"

START_JUCE_APPLICATION (Okari_ConsoleApplication)

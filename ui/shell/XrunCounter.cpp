/*
 * Holds the single shared counter, built on the first getInstance call.
 */
#include "ui/shell/XrunCounter.h"

XrunCounter& XrunCounter::getInstance()
{
    static XrunCounter instance;
    return instance;
}

/*
 * Fills and hands out the single shared table of layout numbers. The constructor and later resets
 * both go through resetToDefaults, so there is one set of values; no listener can be registered
 * during construction, so that first pass notifies nobody. A reset writes every field before it
 * calls the listeners, on the calling thread. Assigning a field directly notifies nobody. The
 * listener list holds unowned pointers and has no lock, so a listener must remove itself before it
 * is destroyed.
 */
#include "ui/common/LayoutConstants.h"

#include <algorithm>

LayoutConstants& LayoutConstants::getInstance()
{
    // A function-local static: initialised once even when several threads
    // make the first call together, destroyed at program exit.
    static LayoutConstants instance { WithDefaults {} };
    return instance;
}

LayoutConstants::LayoutConstants (WithDefaults)
{
    resetToDefaults();
}

void LayoutConstants::resetToDefaults()
{
    stripBase.nameHeight = 24;
    stripBase.buttonHeight = 32;
    stripBase.spacing = 0;
    stripBase.splitBarHeight = 3;
    stripBase.minFaderHeight = 150;
    stripBase.defaultFaderHeight = 300;
    stripBase.meterWidth = 16;
    stripBase.extraButtonSpacing = 0;

    channelStrip.stripWidth = 52;
    channelStrip.inputSelectorHeight = 20;
    channelStrip.panKnobSize = 44;
    channelStrip.panValueLabelHeight = 16;
    channelStrip.valueLabelHeight = 16;
    channelStrip.faderThumbPadding = 24;

    mainBusStrip.stripWidth = 60;
    mainBusStrip.panPlaceholderHeight = 52;
    mainBusStrip.valueLabelHeight = 24;
    mainBusStrip.faderThumbPadding = 24;

    fader.thumbSize = 46;
    fader.trackWidth = 3;
    fader.unityMarkerWidth = 16;
    fader.valueLabelHeight = 18;

    panKnob.knobSize = 45;

    // The values must rise in this order: -60, -18, -6, 0, 10 keeps all three colour changes
    // inside the meter's range.
    meterDisplay.meterMinDb = -60;
    meterDisplay.meterMaxDb = 10;
    meterDisplay.greenToYellowDb = -18;
    meterDisplay.yellowToOrangeDb = -6;
    meterDisplay.orangeToRedDb = 0;

    channelTable.headerHeight = 40;
    channelTable.rowHeight = 32;

    mixerList.itemHeight = 24;

    mainComponent.menuBarHeight = 22;
    mainComponent.statusBarHeight = 24;
    mainComponent.minSidebarWidth = 150;
    mainComponent.defaultSidebarWidth = 200;
    mainComponent.maxSidebarWidth = 400;

    routingMatrix.cellSize = 24;
    routingMatrix.headerWidth = 120;
    routingMatrix.headerHeight = 80;

    mixerTabContent.stripSpacing = 1;

    muteSoloButtons.srcMuteLeft = 32;
    muteSoloButtons.srcMuteRight = 138;
    muteSoloButtons.srcSoloLeft = 130;
    muteSoloButtons.srcSoloRight = 240;
    muteSoloButtons.srcButtonTop = 48;
    muteSoloButtons.srcButtonBottom = 200;

    insertChain.slotHeight = 14;
    insertChain.slotSpacing = 2;

    // Notify over a copy so a listener may add or remove listeners; one that
    // an earlier listener removed (and perhaps deleted) is skipped.
    auto const snapshot = listeners;
    for (auto* listener : snapshot)
        if (listener != nullptr && isRegistered (listener))
            listener->layoutChanged();
}

void LayoutConstants::addListener (Listener* listener)
{
    // Null and repeated listeners are ignored, so a reset calls each one once and a single
    // removeListener undoes any number of adds.
    if (listener == nullptr || isRegistered (listener))
        return;
    listeners.push_back (listener);
}

void LayoutConstants::removeListener (Listener* listener)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

bool LayoutConstants::isRegistered (Listener* listener) const
{
    // Compares addresses without dereferencing them, so resetToDefaults can ask about a listener
    // that has already been deleted.
    return std::find (listeners.begin(), listeners.end(), listener) != listeners.end();
}

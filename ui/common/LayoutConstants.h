#pragma once

#include <cstdint>
#include <vector>

/** The one program-wide table of pixel sizes, dB bounds and image coordinates
    from which every view lays itself out. Views read the fields each time they
    lay out or paint; they never keep copies. */
class LayoutConstants
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void layoutChanged() = 0;
    };

    struct StripBase
    {
        int32_t nameHeight = 0;
        int32_t buttonHeight = 0;
        int32_t spacing = 0;
        int32_t splitBarHeight = 0;
        int32_t minFaderHeight = 0;
        int32_t defaultFaderHeight = 0;
        int32_t meterWidth = 0;
        int32_t extraButtonSpacing = 0;
    };

    struct ChannelStrip
    {
        int32_t stripWidth = 0;
        int32_t inputSelectorHeight = 0;
        int32_t panKnobSize = 0;
        int32_t panValueLabelHeight = 0;
        int32_t valueLabelHeight = 0;
        int32_t faderThumbPadding = 0;
    };

    struct MainBusStrip
    {
        int32_t stripWidth = 0;
        int32_t panPlaceholderHeight = 0;
        int32_t valueLabelHeight = 0;
        int32_t faderThumbPadding = 0;
    };

    struct Fader
    {
        int32_t thumbSize = 0;
        int32_t trackWidth = 0;
        int32_t unityMarkerWidth = 0;
        int32_t valueLabelHeight = 0;
    };

    struct PanKnob
    {
        int32_t knobSize = 0;
    };

    struct MeterDisplay
    {
        int32_t meterMinDb = 0;
        int32_t meterMaxDb = 0;
        int32_t greenToYellowDb = 0;
        int32_t yellowToOrangeDb = 0;
        int32_t orangeToRedDb = 0;
    };

    struct ChannelTable
    {
        int32_t headerHeight = 0;
        int32_t rowHeight = 0;
    };

    struct MixerList
    {
        int32_t itemHeight = 0;
    };

    struct MainComponent
    {
        int32_t menuBarHeight = 0;
        int32_t statusBarHeight = 0;
        int32_t minSidebarWidth = 0;
        int32_t defaultSidebarWidth = 0;
        int32_t maxSidebarWidth = 0;
    };

    struct RoutingMatrix
    {
        int32_t cellSize = 0;
        int32_t headerWidth = 0;
        int32_t headerHeight = 0;
    };

    struct MixerTabContent
    {
        int32_t stripSpacing = 0;
    };

    /** Button edges in the 256 x 256 source space of the mute/solo images. */
    struct MuteSoloButtons
    {
        int32_t srcMuteLeft = 0;
        int32_t srcMuteRight = 0;
        int32_t srcSoloLeft = 0;
        int32_t srcSoloRight = 0;
        int32_t srcButtonTop = 0;
        int32_t srcButtonBottom = 0;
    };

    struct InsertChain
    {
        int32_t slotHeight = 0;
        int32_t slotSpacing = 0;
    };

    /** The one instance; the first call (safe against concurrent callers)
        creates it with the defaults. */
    static LayoutConstants& getInstance();

    /** Writes every default, then tells the listeners. */
    void resetToDefaults();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    StripBase stripBase;
    ChannelStrip channelStrip;
    MainBusStrip mainBusStrip;
    Fader fader;
    PanKnob panKnob;
    MeterDisplay meterDisplay;
    ChannelTable channelTable;
    MixerList mixerList;
    MainComponent mainComponent;
    RoutingMatrix routingMatrix;
    MixerTabContent mixerTabContent;
    MuteSoloButtons muteSoloButtons;
    InsertChain insertChain;

private:
    struct WithDefaults
    {
    };
    explicit LayoutConstants (WithDefaults);
    LayoutConstants (const LayoutConstants&) = delete;
    LayoutConstants& operator= (const LayoutConstants&) = delete;

    bool isRegistered (Listener* listener) const;

    std::vector<Listener*> listeners;
};

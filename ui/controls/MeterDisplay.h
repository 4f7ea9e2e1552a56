#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

struct MeterState;

/**
    The vertical level meter of a strip: one bar (mono) or two (stereo), each
    showing peak, RMS and peak hold over coloured level zones. It measures
    nothing itself: it copies the level records the engine writes, on the
    message thread, when its owner tells it to (updateLevels), and repaints.

    The records belong to the engine's runtime state and die with it: owners
    reset the display before a rebuild and bind it again afterwards. Scale and
    zone thresholds are read from LayoutConstants at every use.
*/
class MeterDisplay : public juce::Component,
                     public juce::SettableTooltipClient
{
public:
    /** Peak, hold and RMS of one side, in dB; -100 is silence. */
    struct Levels
    {
        float peakDb = silentDb;
        float holdDb = silentDb;
        float rmsDb = silentDb;
    };

    static constexpr float silentDb = -100.0f;

    MeterDisplay();
    ~MeterDisplay() override;

    /** Mono: shows one record. */
    void setSource (const MeterState* leftRecord);

    /** Stereo: shows two records side by side. */
    void setSources (const MeterState* leftRecord, const MeterState* rightRecord);

    /** Unbinds both sides and shows silence, so no stale record is ever read. */
    void reset();

    /** Copies the bound records' levels and repaints. */
    void updateLevels();

    bool isStereo() const noexcept { return rightSource != nullptr; }
    const Levels& getLeftLevels() const noexcept { return left; }
    const Levels& getRightLevels() const noexcept { return right; }

    /** Position of a level on the scale, 0 at the bottom and 1 at the top, linear in dB. */
    static float dbToProportion (float db);

    /** The colour of the zone a level falls in. */
    static juce::Colour zoneColour (float db);

    static constexpr juce::uint32 red = 0xFFFF0000;
    static constexpr juce::uint32 orange = 0xFFFFA500;
    static constexpr juce::uint32 yellow = 0xFFFFFF00;
    static constexpr juce::uint32 green = 0xFF008000;
    static constexpr juce::uint32 background = 0xFF000000;

    /** The outline and the gap between stereo bars: grey 0xFF808080 darkened by 0.5. */
    static juce::Colour frameColour();

    void paint (juce::Graphics& g) override;
    void resized() override;
    juce::String getTooltip() override;

private:
    void drawBar (juce::Graphics& g, juce::Rectangle<float> area, const Levels& levels) const;

    const MeterState* leftSource = nullptr;
    const MeterState* rightSource = nullptr;
    Levels left;
    Levels right;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterDisplay)
};

/*
 * Renders the small controls of a mixer strip offscreen and checks chosen pixels of the picture.
 * StripParts builds two insert chains, their views, a name label and three send knobs, puts them
 * into different states and stacks them from top to bottom. The test takes one snapshot, saves it
 * at normal and fourfold size for viewing, and then compares colours at positions that follow from
 * the layout in resized(). Moving a part there can therefore break a pixel check.
 */
#include "support/GuiTestSupport.h"

#include "model/InsertChain.h"
#include "model/PluginSlot.h"
#include "ui/controls/AuxSendKnob.h"
#include "ui/inserts/InsertChainComponent.h"
#include "ui/mixer/FittedNameLabel.h"
#include "ui/common/TextFitting.h"

#include <gtest/gtest.h>

namespace StripPartsSnapshotTests
{
    // Each slot gets a fresh id and a description with nothing but its name filled in, in the
    // order of the list, so slots[1] is the second name.
    std::shared_ptr<Okari::InsertChain> chainOf (std::initializer_list<const char*> names, Okari::InsertChain::ChainType type)
    {
        auto chain = std::make_shared<Okari::InsertChain> ("c", type);

        for (auto* name : names)
        {
            juce::PluginDescription d;
            d.name = name;
            chain->addSlot (std::make_shared<Okari::PluginSlot> (Okari::makeJuceUuidDigits(), d, 0));
        }

        return chain;
    }

    /** The parts of a strip side by side at strip width, on the mixer's background. */
    struct StripParts : juce::Component
    {
        StripParts()
        {
            name.setText ("Vocals Left", juce::dontSendNotification);
            name.setFont (juce::Font (12.0f, juce::Font::plain));
            name.setBorderSize ({ 1, 2, 1, 2 });
            name.setJustificationType (juce::Justification::centred);
            name.setColour (juce::Label::backgroundColourId, juce::Colour (0xff414141));
            name.setColour (juce::Label::textColourId, juce::Colour (0xffe8e8e8));
            name.setColour (juce::Label::outlineColourId, juce::Colour (0x80ffffff));
            addAndMakeVisible (name);

            pre->slots[1]->setBypassed (true);
            post->setBypassed (true);
            // The views were constructed by the member initialisers, before the bypass flags were
            // set, so they are refreshed before they are laid out and painted.
            preView.refresh();
            postView.refresh();
            addAndMakeVisible (preView);
            addAndMakeVisible (postView);

            knobs[0].setLevelDb (-6.0f);
            knobs[1].setTapPoint (1);
            knobs[1].setLevelDb (0.0f);
            knobs[2].setEnabled (false);
            knobs[2].setLevelDb (-30.0f);

            for (auto& k : knobs)
                addAndMakeVisible (k);

            // Comes last because the size change calls resized(), which asks the refreshed views
            // for their preferred heights.
            setSize (52, 260);
        }

        void resized() override
        {
            name.setBounds (0, 0, 52, 24);
            preView.setBounds (4, 30, 44, preView.getPreferredHeight());
            // The chain views decide their own height, so everything below is placed from the
            // bottom of the part above it.
            postView.setBounds (4, preView.getBottom() + 4, 44, postView.getPreferredHeight());
            auto y = postView.getBottom() + 6;

            for (auto& k : knobs)
            {
                k.setBounds (12, y, 27, 27);
                // A 27 pixel knob plus a gap of 6.
                y += 33;
            }
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff2b2b2b)); }

        FittedNameLabel name;
        // The chains must stay declared before the views, since members are initialised in
        // declaration order and the views take them as constructor arguments.
        std::shared_ptr<Okari::InsertChain> pre = chainOf ({ "Equalizer", "Compressor", "Gate" }, Okari::InsertChain::PreFader);
        std::shared_ptr<Okari::InsertChain> post = chainOf ({ "Limiter" }, Okari::InsertChain::PostFader);
        InsertChainComponent preView{ pre, InsertChainComponent::preFader };
        InsertChainComponent postView{ post, InsertChainComponent::postFader };
        Okari::AuxSendKnob knobs[3];
    };

    TEST (StripParts, SnapshotOfTheBuildingBlocks)
    {
        StripParts parts;
        // At scale 1.0 an image pixel has the same coordinates as the component, which the checks
        // below rely on.
        auto image = parts.createComponentSnapshot (parts.getLocalBounds(), true, 1.0f);
        OkariTest::saveSnapshot (image, "strip-parts");
        // Low resampling quality keeps the enlarged pixels hard-edged instead of blending them.
        OkariTest::saveSnapshot (image.rescaled (image.getWidth() * 4, image.getHeight() * 4, juce::Graphics::lowResamplingQuality),
                                 "strip-parts-4x");

        // 48 is the label's width of 52 less the 2 pixel border on each side.
        EXPECT_NE (fitTextToWidth ("Vocals Left", 48.0f, parts.name.getFont()), "Vocals Left") << "the name shows an abbreviation";
        EXPECT_TRUE (OkariTest::pixelIs (image, 3, 3, 0xff414141));
        EXPECT_TRUE (OkariTest::pixelIs (image, 26, 32, 0xff4488cc)) << "pre header";
        EXPECT_TRUE (OkariTest::pixelIs (image, 26, parts.postView.getY() + 2, 0xff606060)) << "bypassed post header";
        // 30 is the top of preView; the rest of the offset reaches past the header and the first
        // slot into the second, the one bypassed above.
        EXPECT_TRUE (OkariTest::pixelIs (image, 7, 30 + 7 + 16 + 1, 0xff2a2a2a)) << "bypassed slot";

        // Each knob shows its own filmstrip: blue, yellow, grey.
        const auto ringHue = [&] (int k)
        {
            const auto& knob = parts.knobs[k];
            // Samples near the left edge at mid-height of the 27 pixel knob. Comparing red with
            // blue tells the three looks apart without fixing exact shades.
            return image.getPixelAt (knob.getX() + 2, knob.getY() + 13);
        };
        EXPECT_GT (ringHue (0).getBlue(), ringHue (0).getRed());
        EXPECT_GT (ringHue (1).getRed(), ringHue (1).getBlue());
        EXPECT_NEAR (ringHue (2).getRed(), ringHue (2).getBlue(), 12);
    }
} // namespace StripPartsSnapshotTests

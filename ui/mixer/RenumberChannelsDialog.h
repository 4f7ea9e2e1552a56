#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Okari
{
    /** The widest zero padding the renumber rule applies. */
    constexpr int maxRenumberPadWidth = 10;

    /** prefix + separator + the number zero-padded to width digits (sign in
        front); the separator is dropped with an empty prefix. The width is
        kept within 0..maxRenumberPadWidth. */
    juce::String formatRenumberedName (const juce::String& prefix, int number, int width, const juce::String& separator);

    /**
        The content of the "Renumber Channels" dialog: asks for the naming
        rule and hands it to its callback; renames nothing itself.
    */
    class RenumberChannelsDialog : public juce::Component
    {
    public:
        using Callback = std::function<void (const juce::String& prefix, int start, int padWidth, const juce::String& separator)>;

        RenumberChannelsDialog (int channelCount, Callback onRenumber);

        /** Opens the dialog, not blocking, in a "Renumber Channels" window that owns it. */
        static juce::DialogWindow* launch (int channelCount, Callback onRenumber);

        void resized() override;

        void applyAndClose();
        void closeDialog();

        Callback onRenumber;

        juce::Label titleLabel, prefixLabel, startLabel, padLabel, separatorLabel;
        juce::TextEditor prefixEditor, startEditor, padEditor, separatorEditor;
        juce::TextButton renumberButton{ "Renumber" }, cancelButton{ "Cancel" };

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RenumberChannelsDialog)
    };
} // namespace Okari

/*
 * Declares a panel that is the model of its own table and the listener of its own search box and
 * category box, so their events come back to it as virtual calls. Two plug-in arrays carry its
 * state: the full copy and the filtered, sorted one the table reads. The work ends in one of two
 * callbacks, which the owner passes to the constructor.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    Everything inside the plug-in selector window: a search box, a category
    filter, the sortable table of effect plug-ins known when it opened, and
    the Cancel and Add buttons.
*/
class PluginSelectorContent : public juce::Component,
                              public juce::TableListBoxModel,
                              public juce::TextEditor::Listener,
                              public juce::ComboBox::Listener
{
public:
    PluginSelectorContent (std::function<void (const juce::PluginDescription&)> chooseCallback,
                           std::function<void()> cancelCallback);
    ~PluginSelectorContent() override;

    /** The category a plug-in is listed under: its own, or "Uncategorized". */
    static juce::String categoryOf (const juce::PluginDescription& description);

    /* Takes the known list afresh and selects "All Effects" again, but leaves the search text as
       it is. */
    void loadPlugins();
    void filterPlugins();

    void paint (juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool selected) override;
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent& event) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;

    void textEditorTextChanged (juce::TextEditor& editor) override;
    void comboBoxChanged (juce::ComboBox* box) override;

    /* The live array in table row order; the next filter run empties and refills it. */
    const juce::Array<juce::PluginDescription>& getFilteredPlugins() const noexcept { return filteredPlugins; }

    juce::Label searchLabel{ {}, "Search:" };
    juce::TextEditor searchBox;
    juce::Label categoryLabel{ {}, "Category:" };
    juce::ComboBox categoryBox;
    juce::TableListBox table;
    juce::TextButton cancelButton{ "Cancel" };
    juce::TextButton addButton{ "Add Plugin" };

    /* Either callback may be empty; choosing or cancelling then does nothing. */
    std::function<void (const juce::PluginDescription&)> onPluginChosen;
    std::function<void()> onCancel;

private:
    void sortPlugins();
    void chooseSelectedRow();

    juce::Array<juce::PluginDescription> allPlugins;
    juce::Array<juce::PluginDescription> filteredPlugins;
    int sortColumnId = 1;
    bool sortForwards = true;
    /* Sorted without regard to case; entry i has item id i + 2 in categoryBox, so the two must be
       refilled together. */
    juce::StringArray categories;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginSelectorContent)
};

#pragma once

#include "engine/FxRegistry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** The editor of the mixer's beat-effect menus (the myFx preference), hosted on the FX tab
    of the settings overlay: every effect under its category on the left, the DJ's ordered
    list on the right, and buttons between them. Every change is written to the preference
    at once and the change hook runs, which saves it and rebuilds the mixer's menus.
    Message thread only. */
class FxPicker : public juce::Component
{
public:
    /** One row of the left list: a category header, or one effect of the registry. */
    struct Row
    {
        bool header = false;               ///< a category header row
        int category = 0;                  ///< 0..6
        const kvo::fx::Info* info = nullptr; ///< the effect; null for a header
    };

    /** The left list: headers and effects; a double-click adds. */
    struct AvailModel : juce::ListBoxModel
    {
        explicit AvailModel (FxPicker& o) : owner (o) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;

        FxPicker& owner;
        std::function<void()> onDoubleClick;
    };

    /** The right list: the DJ's effects in menu order; a double-click removes. */
    struct MineModel : juce::ListBoxModel
    {
        explicit MineModel (FxPicker& o) : owner (o) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;

        FxPicker& owner;
        std::function<void()> onDoubleClick;
    };

    FxPicker();
    ~FxPicker() override;

    /** Sets the texts in the current language (the overlay calls it on a language change). */
    void applyTexts();
    /** Appends the effect selected on the left, unless it is a header or already listed. */
    void addSelected();
    /** Removes the effect selected on the right; the list never becomes empty. */
    void removeSelected();
    /** Moves the effect selected on the right one place up (-1) or down (+1). */
    void moveSelected (int direction);
    /** Puts back the default effect list. */
    void reset();
    /** Writes the list into myFx, runs the change hook and refreshes both lists. */
    void commit();

    /** True when the effect is in the DJ's list. */
    bool isMine (const kvo::fx::Info* info) const;

    void paint (juce::Graphics&) override;
    void resized() override;

    std::vector<Row> availRows;              ///< rows of the left list
    std::vector<const kvo::fx::Info*> mine;  ///< the DJ's list in order
    AvailModel availModel{ *this };          ///< model of the left list
    MineModel mineModel{ *this };            ///< model of the right list
    juce::ListBox availList;                 ///< left list
    juce::ListBox mineList;                  ///< right list
    juce::TextButton addButton;              ///< adds the selected available effect
    juce::TextButton removeButton;           ///< removes the selected effect of the list
    juce::TextButton upButton;               ///< "▲"
    juce::TextButton downButton;             ///< "▼"
    juce::TextButton resetButton;            ///< back to the default list

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxPicker)
};

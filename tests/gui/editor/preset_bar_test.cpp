// The preset bar's menu order and headings, and its step buttons, over a
// model that only lists entries.
#include "header_rig.h"

namespace
{
using namespace vt_test;

// Stands in for the controller with a plain list. It records each choice in chosen but leaves
// current alone, so a test decides itself when the model reports another selection.
struct ListModel : IPresetsModel
{
    int getPresetCount() override { return static_cast<int>(entries.size()); }
    int getPresetIndex() override { return current; }
    void setPresetIndex(int i) override { chosen.push_back(i); }
    MpController::presetInfo getPresetInfo(int i) override
    {
        if (i >= 0 && i < getPresetCount())
            return entries[static_cast<size_t>(i)];
        // An index outside the list gives an entry marked as a session instead of failing, so the
        // bar may ask for any index, including on an empty list.
        MpController::presetInfo empty;
        empty.isSession = true;
        return empty;
    }
    NameUse CategorisePresetName(const std::string&) override { return {}; }
    bool SavePresetAs(const std::string&) override { return false; }
    bool DeletePreset(int) override { return false; }
    bool isPresetModified() override { return false; }

    std::vector<MpController::presetInfo> entries;
    int current = 0;
    std::vector<int> chosen;
};

// Builds a user preset unless told otherwise. Name and category go in as given, and an empty
// category means uncategorised.
MpController::presetInfo entry(std::string name, std::string category, bool factory = false)
{
    MpController::presetInfo e;
    e.name = std::move(name);
    e.category = std::move(category);
    e.isFactory = factory;
    e.index = 99; // the bar numbers entries by list position itself
    return e;
}

TEST(PresetBar, MenuSectionsFollowFactoryFlagSpecialNamesAndCategories)
{
    // In the expected lines "# " marks a heading, "---" a separator and "[x]" the selected item.
    // The model's index stays 0, so the mark is on the first entry of the list wherever the menu
    // puts it, and deletable says whether that entry is a user preset.
    struct
    {
        const char* what;
        std::vector<MpController::presetInfo> list;
        std::vector<std::string> menu;
        bool deletable;
    } const cases[] = {
        {"factory last under one heading, uncategorised user presets after categorised ones",
         {entry("Init", "", true), entry("Bass", "Mastering", true), entry("Mine", ""), entry("Punchy", "Rock")},
         {"# Rock", "Punchy", "---", "# User Presets", "Mine", "---", "# Factory Presets", "[x] Init", "Bass"},
         false},
        {"a special name leads its group, and a heading repeats when its section comes back",
         {entry("A", "Alpha"), entry("B", "Zed"), entry("Default", "Zed")},
         {"# Zed", "Default", "---", "# Alpha", "[x] A", "---", "# Zed", "B"},
         true},
        {"within a category the list order holds",
         {entry("Z", "Rock"), entry("M", "Rock"), entry("A", "Rock")},
         {"# Rock", "[x] Z", "M", "A"},
         true},
        {"no entries, no menu", {}, {}, false},
    };
    for (const auto& c : cases)
    {
        ListModel model;
        model.entries = c.list;
        PresetUi bar(model);
        // The bar rebuilds its menu in its timer callback. Calling it directly saves the test from
        // waiting for the timer.
        bar.timerCallback();
        EXPECT_EQ(menuLines(bar.presetBox), c.menu) << c.what;
        EXPECT_TRUE(model.chosen.empty()) << c.what << ": a rebuild never loads a preset";
        EXPECT_EQ(bar.deleteButton.isEnabled(), c.deletable) << c.what;
    }
}

TEST(PresetBar, StepsByListPositionAndDeleteFollowsTheSelection)
{
    ListModel model;
    // The menu would put the factory preset last, but in the list it stands at 1. The first step
    // choosing 1 therefore shows that steps follow the list and not the menu.
    model.entries = {entry("User", "Rock"), entry("Factory", "", true), entry("Other", "")};
    PresetUi bar(model);
    bar.timerCallback();
    EXPECT_TRUE(bar.deleteButton.isEnabled()) << "a user preset";

    bar.incrementPreset(1);
    // The choice reaches the model through the message queue, so chosen is complete only after the
    // dispatch.
    dispatchPendingMessages();
    EXPECT_EQ(model.chosen, std::vector<int>{1});
    EXPECT_TRUE(bar.nextButton.isEnabled());
    // The second step gives 2 although the model still reports 0: the bar steps from its own
    // selection.
    bar.incrementPreset(1);
    dispatchPendingMessages();
    EXPECT_EQ(model.chosen, (std::vector<int>{1, 2}));
    EXPECT_FALSE(bar.nextButton.isEnabled()) << "at the last id";
    // From position 2 of three entries, one step forward would be 3 and three back would be -1.
    // Both lie outside the list, so neither changes the selection nor calls the model.
    bar.incrementPreset(1);
    bar.incrementPreset(-3);
    dispatchPendingMessages();
    EXPECT_EQ(model.chosen.size(), 2u) << "steps past either end do nothing";

    // The model changes behind the bar's back, and the next timer callback has to pick that up and
    // lock deletion, while saving stays possible.
    model.current = 1;
    bar.timerCallback();
    EXPECT_FALSE(bar.deleteButton.isEnabled()) << "a factory preset";
    EXPECT_TRUE(bar.saveButton.isEnabled());
}
} // namespace

// The fields' arithmetic and text rules, without windows.

#include <gtest/gtest.h>

#include "dialog_field.h"
#include "disk_space_field.h"
#include "dropdown_list_field.h"
#include "edit_box_field.h"
#include "field_rules.h"
#include "install_parameter_field.h"
#include "installer.h"
#include "radio_buttons_field.h"
#include "text_with_links_field.h"

namespace {

TEST(FieldRules, RoundingIsHalfUp) {
  EXPECT_EQ(roundHalfUp(2.5), 3);
  EXPECT_EQ(roundHalfUp(-2.5), -2);
  EXPECT_EQ(scaleLength(16, 1.25), 20);
  EXPECT_EQ(scaleLength(25, 1.5), 38);  // 37.5 goes up
}

TEST(FieldRules, LayoutRecordFollowsTheDescription) {
  FieldDescription d;
  d.x = 10;
  d.y = 20;
  d.w = 30;
  d.h = 40;
  d.fontSize = 12;
  d.fontWeight = 3;
  d.hAlign = kAlignRight;
  d.vAlign = kAlignBottom;
  d.labelColour = 0x112233;
  d.invalidBackground = 0x0000FF;
  d.invalidText = 0x00FF00;
  d.alignPositionX = 150;
  const FieldLayout layout = fieldLayoutFromDescription(d);
  const std::array<int32_t, 20> expected = {10,       20,       30,       40,       0,        12,       3,
                                            23,       24,       0xFFFFFF, 0x112233, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                            0xFFFFFF, 0x0000FF, 0x00FF00, 0x0000FF, 0x00FF00, 150};
  EXPECT_EQ(layout.values, expected);
}

TEST(FieldRules, FactoryAdjustsWidthHeightAndAlignPosition) {
  struct Case {
    int width, height, align;
    double scale;
    int x;
    int expectedWidth, expectedHeight, expectedAlign;
  } cases[] = {
      {200, 30, 0, 1.0, 25, 200, 30, 0},
      {200, 30, 100, 1.5, 25, 300, 45, 150},
      {0, -1, 0, 1.0, 25, 400 - 25 - 16, -1, 0},
      {-1, 0, 0, 1.5, 40, 400 - 40 - 24, 0, 0},
      {-40, -1, 0, 1.0, 25, 400 - 25 - 40, -1, 0},
      {-40, -1, 0, 1.5, 25, 400 - 25 - 60, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " at " << c.scale);
    FieldLayout layout;
    layout[FieldLayout::kWidth] = c.width;
    layout[FieldLayout::kHeight] = c.height;
    layout[FieldLayout::kAlignPositionX] = c.align;
    layout[FieldLayout::kX] = 7;
    const FieldLayout adjusted = adjustFieldLayout(layout, c.x, 400, c.scale);
    EXPECT_EQ(adjusted[FieldLayout::kWidth], c.expectedWidth);
    EXPECT_EQ(adjusted[FieldLayout::kHeight], c.expectedHeight);
    EXPECT_EQ(adjusted[FieldLayout::kAlignPositionX], c.expectedAlign);
    EXPECT_EQ(adjusted[FieldLayout::kX], 7);  // positions stay as written
  }
}

TEST(FieldRules, AlignedPositions) {
  struct Case {
    int layoutX, layoutY, hAlign, vAlign;
    double scale;
    int expectedX, expectedY;
  } cases[] = {
      {30, 40, 0, 0, 1.0, 30, 40},
      {30, 40, kAlignRight, kAlignBottom, 1.0, 370, 260},
      {30, 40, kAlignCenter, kAlignTop, 1.5, 45, 60},
      {0, -1, kAlignRight, kAlignBottom, 1.0, 5, 6},  // not positive: untouched
  };
  for (const Case& c : cases) {
    FieldLayout layout;
    layout[FieldLayout::kX] = c.layoutX;
    layout[FieldLayout::kY] = c.layoutY;
    layout[FieldLayout::kHAlign] = c.hAlign;
    layout[FieldLayout::kVAlign] = c.vAlign;
    int x = 5, y = 6;
    computeFieldPosition(layout, 400, 300, c.scale, x, y);
    EXPECT_EQ(x, c.expectedX) << c.layoutX;
    EXPECT_EQ(y, c.expectedY) << c.layoutY;
  }
}

TEST(FieldRules, PageBuildStartsFieldsAtTheDescriptionsPlace) {
  FieldDescription d;
  EXPECT_EQ(fieldStartX(d, 400, 1.0), 25);
  EXPECT_EQ(fieldStartX(d, 400, 2.0), 50);
  d.x = 50;
  EXPECT_EQ(fieldStartX(d, 400, 1.0), 50);
  d.hAlign = kAlignRight;
  EXPECT_EQ(fieldStartX(d, 400, 1.0), 350);
  int y = 123;
  fieldStartY(d, 300, 1.0, y);
  EXPECT_EQ(y, 123);  // y of -1 keeps the running y
  d.y = 40;
  fieldStartY(d, 300, 1.0, y);
  EXPECT_EQ(y, 40);
  d.vAlign = kAlignBottom;
  fieldStartY(d, 300, 1.0, y);
  EXPECT_EQ(y, 260);
}

TEST(FieldRules, SpecialControlSizes) {
  // Height at least 36 units, else the text height + 2; the box adds 6.
  EXPECT_EQ(specialCheckSize({100, 16}, 1.0).height, 36);
  EXPECT_EQ(specialCheckSize({100, 16}, 1.0).width, 36 + 6 + 100);
  EXPECT_EQ(specialCheckSize({100, 40}, 1.0).height, 42);
  EXPECT_EQ(specialCheckSize({100, 16}, 1.5).width, 54 + 9 + 100);
  // Options are odd in height.
  EXPECT_EQ(specialOptionSize({70, 16}, 1.0).height, 37);
  EXPECT_EQ(specialOptionSize({70, 40}, 1.0).height, 41);
  EXPECT_EQ(specialOptionSize({70, 16}, 1.0).width, 70 + 41);
  EXPECT_EQ(specialOptionSize({70, 16}, 2.0).height, 75);
  EXPECT_EQ(dropdownItemWidth({70, 16}, 1.0), 70 + 41);
  EXPECT_EQ(dropdownItemWidth({70, 16}, 2.0), 70 + 2 * (74 + 4));
}

TEST(FieldRules, ClassForKindAndConfiguration) {
  UIConfiguration special;
  special.directoryFieldVersion = 1;
  special.editBoxFieldVersion = 1;
  special.dropDownFieldVersion = 1;
  struct Case {
    int32_t kind;
    FieldClass plain, styled;
  } cases[] = {
      {30, FieldClass::kDirectory, FieldClass::kSpecialDirectory},
      {31, FieldClass::kCheckBox, FieldClass::kCheckBox},
      {32, FieldClass::kRadioButtons, FieldClass::kRadioButtons},
      {34, FieldClass::kInstallParameter, FieldClass::kInstallParameter},
      {36, FieldClass::kEditBox, FieldClass::kSpecialEditBox},
      {37, FieldClass::kPassword, FieldClass::kPassword},
      {38, FieldClass::kDiskSpace, FieldClass::kDiskSpace},
      {40, FieldClass::kTextWithLinks, FieldClass::kTextWithLinks},
      {41, FieldClass::kDropdownList, FieldClass::kSpecialDropDown},
      {0, FieldClass::kNone, FieldClass::kNone},
      {33, FieldClass::kNone, FieldClass::kNone},
      {35, FieldClass::kNone, FieldClass::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fieldClassFor(c.kind, nullptr), c.plain) << c.kind;
    EXPECT_EQ(fieldClassFor(c.kind, &special), c.styled) << c.kind;
  }
}

TEST(FieldRules, ColumnWidths) {
  EXPECT_EQ(twoColumns(500, 8).first, 196);
  EXPECT_EQ(twoColumns(500, 8).second, 500 - 8 - 196);
  EXPECT_EQ(twoColumns(301, 9).first, 120 - 4);
  const EditBoxColumns edit = editBoxColumns(300, 8);
  EXPECT_EQ(edit.labelWidth, 120);
  EXPECT_EQ(edit.boxOffset, 128);
  EXPECT_EQ(edit.boxWidth, 164);
}

TEST(FieldRules, NumbersInVariableTexts) {
  struct Case {
    const char* text;
    std::optional<long> strict, leading;
  } cases[] = {
      {"2", 2, 2},           {"-3", -3, -3},           {"+4", 4, 4},        {" 5", std::nullopt, 5},
      {"6abc", std::nullopt, 6}, {"abc", std::nullopt, std::nullopt}, {"", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt}, {"7 ", std::nullopt, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseStrictDecimal(c.text), c.strict) << c.text;
    EXPECT_EQ(parseLeadingDecimal(c.text), c.leading) << c.text;
  }
}

TEST(FieldRules, ListsAndStyles) {
  EXPECT_EQ(nonEmptyItems("a;;b;"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(nonEmptyItems("").empty());
  EXPECT_TRUE(styleHasItem("x;ALLOW_EMPTY", "allow_empty"));
  EXPECT_FALSE(styleHasItem("allow_empty_not", "allow_empty"));
  EXPECT_EQ(trimBlanks(" \t a b \r\n"), "a b");
  EXPECT_EQ(trimBlanks(" \v\f "), "");

  const RadioStyle style = radioStyleFrom("Horizontal;allow_empty;show_label_gui");
  EXPECT_TRUE(style.horizontal && style.allowEmpty && style.showLabelGui);
  EXPECT_FALSE(radioStyleFrom("horizontal;vertical").horizontal);
  EXPECT_TRUE(radioStyleFrom("vertical;horizontal").horizontal);

  EXPECT_EQ(splitLinkPieces("a{b}c{d}e"), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(splitLinkPieces("{x}"), (std::vector<std::string>{"", "x", ""}));
}

TEST(FieldRules, ChoicesFromStoredValues) {
  EXPECT_EQ(initialChoice(VariableManager::kFoundStored, "2", 3), 2);
  EXPECT_EQ(initialChoice(VariableManager::kFoundStored, " 1xyz", 3), 1);
  EXPECT_EQ(initialChoice(VariableManager::kFoundStored, "5", 3), std::nullopt);
  EXPECT_EQ(initialChoice(VariableManager::kFoundStored, "-1", 3), std::nullopt);
  EXPECT_EQ(initialChoice(VariableManager::kNotFound, "1", 3), std::nullopt);
  EXPECT_EQ(initialChoice(VariableManager::kComputed, "1", 3), 1);

  const std::vector<bool> enabled = {true, false, false, true};
  EXPECT_EQ(nextEnabledOption(0, enabled), 0);
  EXPECT_EQ(nextEnabledOption(1, enabled), 3);
  EXPECT_EQ(nextEnabledOption(2, enabled), 3);
  EXPECT_EQ(nextEnabledOption(1, {false, false, true}), 2);
  EXPECT_EQ(nextEnabledOption(2, {true, false, false}), 0);  // going round
  EXPECT_EQ(nextEnabledOption(1, {false, false}), -1);
}

TEST(FieldRules, InstallParameterKindsAndOptionTips) {
  EXPECT_EQ(installParameterKind("radiobuttons"), 32);
  EXPECT_EQ(installParameterKind("Directory"), 30);
  EXPECT_EQ(installParameterKind("CHECKBOX"), 31);
  EXPECT_EQ(installParameterKind("Info"), 35);
  EXPECT_EQ(installParameterKind("EditBox"), 36);
  EXPECT_EQ(installParameterKind(""), 0);
  EXPECT_EQ(installParameterKind("Password"), 0);

  struct Case {
    std::vector<std::string> tips;
    size_t options;
    long n;
    const char* nameTip;
    const char* optionTip;
  } cases[] = {
      {{"only"}, 3, 0, "only", ""},
      {{"name", "a", "b", "c"}, 3, 1, "name", "b"},
      {{"a", "b", "c"}, 3, 2, "", "c"},
      {{"a", "b"}, 3, 0, "", ""},  // fewer tips than options: none per option
      {{"name", "a", "b", "c"}, 3, 5, "name", ""},
  };
  for (const Case& c : cases) {
    const RadioParameterTips tips = radioParameterTips(c.tips, c.options, c.n);
    EXPECT_EQ(tips.nameTip, c.nameTip);
    EXPECT_EQ(tips.optionTip, c.optionTip);
  }
}

// 7 pixels per character.
int sevenPerCharacter(const std::string& text) { return static_cast<int>(text.size()) * 7; }

TEST(FieldRules, PathsShortenedToAWidth) {
  struct Case {
    const char* path;
    int width;
    const char* expected;
  } cases[] = {
      // Components from both ends around the marker.
      {"/home/user/projects/pellorn/build/release/bin", 210, "/home/user/.../release/bin"},
      {"/home/user/projects/pellorn/build/release/bin", 140, "/home/.../bin"},
      {"/aaaa/bbbb/cccc/dddd/eeee/ffff/gggg", 175, "/aaaa/bbbb/.../ffff/gggg"},
      // One more component at the end would not fit: as many at both ends.
      {"/aaaa/bbbb/cccc/dddd/eeee/ffff/gggg", 161, "/aaaa/.../ffff/gggg"},
      {"/averyveryverylongfolder/x/y/z", 70, "/.../z"},
      // Even one component at each end is too wide: cut by characters.
      {"/averyveryverylongfolder/x/y/z", 35, "/..."},
      // Three components or fewer are cut by characters.
      {"/abcdefghijklmnop", 70, "/abcde..."},
      {"abcd", 7, "abcd"},
  };
  for (const Case& c : cases) {
    const std::string shortened = shortenPathToWidth(c.path, c.width, sevenPerCharacter);
    EXPECT_EQ(shortened, c.expected) << c.path << " in " << c.width;
    if (std::string(c.path).size() > 4) {
      EXPECT_LT(sevenPerCharacter(shortened), c.width);
    }
  }
}

TEST(FieldRules, TextsShortenedAtWords) {
  const std::string text = "one two three four";
  EXPECT_EQ(shortenAtWords(text, 7 * 14, sevenPerCharacter), "one two...");
  EXPECT_EQ(shortenAtWords(text, 7 * 17, sevenPerCharacter), "one two three...");
  EXPECT_EQ(shortenAtWords(text, 7 * 22, sevenPerCharacter), "one two three four...");
  EXPECT_EQ(shortenAtWords(text, 7, sevenPerCharacter), "one...");
}

TEST(FieldRules, DiskSpaceLines) {
  struct Case {
    int64_t free, required;
    const char* line;
  } cases[] = {
      {1536, 1023, "Free space: 1.5 KB, Required space: 1023 B"},
      {int64_t(3) << 30, int64_t(5) << 20, "Free space: 3.0 GB, Required space: 5.0 MB"},
  };
  for (const Case& c : cases) {
    DiskSpaceResult result;
    result.free = c.free;
    result.required = c.required;
    EXPECT_EQ(diskSpaceLine(result), c.line);
  }
}

}  // namespace

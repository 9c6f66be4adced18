// The combo-box cases, run at each backing scale by the test programs that include this file after
// defining COMBO_FIXTURE.

namespace guitest {

TEST_F(COMBO_FIXTURE, EntriesAreNumberedPastTheSeparatorAndNeverRepeat) {
    EXPECT_EQ(d.CBAddString(kIdHost, "a.example"), 0);
    EXPECT_EQ(d.CBAddString(kIdHost, "a.example"), 0);  // the same text: the same entry
    EXPECT_EQ(d.CBGetCount(kIdHost), 1);
    Manager(kIdHost)->deleteAllItems();
    FillHosts();
    // Header, two hosts, the separator and only the new hosts of the full list.
    EXPECT_EQ(d.CBGetCount(kIdHost), 5);
    EXPECT_EQ(platform::ui::ComboEntryCount(Combo(kIdHost)), 6);
    const std::vector<std::string> want{"--Most Popular--", "smtp.mail.example", "smtp.post.example", "mx.alpha.example",
                                        "relay.beta.example"};
    for (int n = 0; n < 5; ++n) EXPECT_EQ(Item(kIdHost, n), want[n]) << n;
    EXPECT_EQ(Item(kIdHost, 5), "");
    EXPECT_EQ(d.CBFindString(kIdHost, "relay.beta.example"), 4);
    EXPECT_EQ(d.CBFindString(kIdHost, LCocoaComboBoxManager::kSeparatorText), -1);  // a separator is no entry
    EXPECT_EQ(d.CBFindString(kIdHost, "nowhere"), -1);
    // An entry after the separator is chosen by its number.
    d.CBSetCurSel(kIdHost, 3);
    EXPECT_EQ(Text(kIdHost), "mx.alpha.example");
    EXPECT_EQ(d.CBGetCurSel(kIdHost), 3);
    EXPECT_EQ(CountOf(kCmdHostSel), 0);  // the program's choice sends no command
    // A second separator is an entry of its own and still not counted.
    d.CBAddSeparator(kIdHost);
    EXPECT_EQ(d.CBGetCount(kIdHost), 5);
    EXPECT_EQ(platform::ui::ComboEntryCount(Combo(kIdHost)), 7);
}

TEST_F(COMBO_FIXTURE, SeparatorsAreNeverChosen) {
    FillHosts();
    // Position 3 is the separator: the list refuses to show it as chosen.
    platform::ui::ComboSelect(Combo(kIdHost), 3);
    EXPECT_EQ(platform::ui::ComboSelected(Combo(kIdHost)), -1);
    EXPECT_EQ(d.CBGetCurSel(kIdHost), -1);
    // Walking the open list with the keys steps over the separator.
    d.CBSetCurSel(kIdHost, 2);
    ASSERT_TRUE(ClickInto(kIdHost));
    platform::ui::ComboPopup(Combo(kIdHost), true);
    ASSERT_TRUE(PumpUntil([&] { return platform::ui::ComboIsOpen(Combo(kIdHost)); }));
    Settle(300);
    Xdo({"key", "Down", "Return"});
    ASSERT_TRUE(PumpUntil([&] { return CountOf(kCmdHostSel) == 1; }));
    EXPECT_EQ(d.CBGetCurSel(kIdHost), 3);
    EXPECT_EQ(Text(kIdHost), "mx.alpha.example");
}

TEST_F(COMBO_FIXTURE, SearchByDataFindsEveryValueIncludingMinusOne) {
    FillHosts();
    const std::uint64_t minusOne = static_cast<std::uint64_t>(-1);
    d.CBSetItemData(kIdHost, 0, 7);
    d.CBSetItemData(kIdHost, 3, minusOne);
    d.CBSetItemData(kIdHost, 4, minusOne);
    EXPECT_EQ(d.CBGetItemData(kIdHost, 3), minusOne);
    EXPECT_EQ(d.CBFindItemData(kIdHost, minusOne), 3);  // the first entry carrying it
    EXPECT_EQ(d.CBFindItemData(kIdHost, 7), 0);
    EXPECT_EQ(d.CBFindItemData(kIdHost, 0), 1);         // entries never given data carry 0
    EXPECT_EQ(d.CBFindItemData(kIdHost, 12345), -1);
    EXPECT_EQ(d.CBGetItemData(kIdHost, 99), 0u);
    // An id without a combo answers as no combo.
    EXPECT_EQ(d.CBFindItemData(kIdOther, minusOne), -1);
    EXPECT_EQ(d.CBAddString(kIdOther, "x"), -1);
    EXPECT_EQ(d.CBGetCount(kIdOther), 0);
    EXPECT_EQ(d.CBGetCurSel(kIdOther), -1);
}

TEST_F(COMBO_FIXTURE, SetTextSelectsAMatchingEntryAndTypedTextJoinsWhenEditingEnds) {
    FillHosts();
    d.CBSetText(kIdHost, "smtp.post.example");
    EXPECT_EQ(d.CBGetCurSel(kIdHost), 2);
    d.CBSetText(kIdHost, " new.example  ");
    EXPECT_EQ(Text(kIdHost), " new.example  ");
    EXPECT_EQ(d.CBGetCount(kIdHost), 5);  // not added by the program's text
    char buf[260];
    EXPECT_STREQ(d.CBGetTextAndTrim(kIdHost, buf), "new.example");
    d.CBSetText(kIdHost, "");
    // Typed text: a text-changed command per change, the focus commands, and the text joins the
    // list when the focus leaves.
    ASSERT_TRUE(ClickInto(kIdHost));
    EXPECT_EQ(CountOf(kCmdHostFocus), 1);
    Type("typed.example");
    EXPECT_EQ(TextSoon(kIdHost, "typed.example"), "typed.example");
    EXPECT_GE(CountOf(kCmdHostText), 1);
    d.SetFocus(kIdOther);
    ASSERT_TRUE(PumpUntil([&] { return CountOf(kCmdHostLost) == 1; }));
    EXPECT_EQ(d.CBGetCount(kIdHost), 6);
    EXPECT_EQ(Item(kIdHost, 5), "typed.example");
}

TEST_F(COMBO_FIXTURE, NumericComboRefusesLettersWithATip) {
    ASSERT_TRUE(ClickInto(kIdNumber));
    Type("12a");
    EXPECT_EQ(TextSoon(kIdNumber, "12"), "12");
    EXPECT_TRUE(PumpUntil([&] {
        return d.bubbleTip.tooltip && d.bubbleTip.tooltip->IsShown() &&
               d.bubbleTip.tooltip->Text() == LCocoaComboBoxNumberFormatter::kError;
    }));
    // The next change the field takes hides the tip; deleting is always taken.
    Type("3");
    EXPECT_EQ(TextSoon(kIdNumber, "123"), "123");
    EXPECT_TRUE(PumpUntil([&] { return !d.bubbleTip.tooltip || !d.bubbleTip.tooltip->IsShown(); }));
    Xdo({"key", "BackSpace"});
    EXPECT_EQ(TextSoon(kIdNumber, "12"), "12");
}

TEST_F(COMBO_FIXTURE, NoFocusLostWhileTheListIsOpen) {
    FillHosts();
    ASSERT_TRUE(ClickInto(kIdHost));
    platform::ui::ComboPopup(Combo(kIdHost), true);
    ASSERT_TRUE(PumpUntil([&] { return Manager(kIdHost)->isPopupMenuOpen(); }));
    Settle(200);
    EXPECT_EQ(CountOf(kCmdHostLost), 0);
    platform::ui::ComboPopup(Combo(kIdHost), false);
    ASSERT_TRUE(PumpUntil([&] { return !Manager(kIdHost)->isPopupMenuOpen(); }));
}

TEST_F(COMBO_FIXTURE, PromptShowsWhileTheFieldIsEmpty) {
    d.CBPromptSet(kIdHost, "Server");
    EXPECT_EQ(platform::ui::ComboPrompt(Combo(kIdHost)), "Server");
    d.CBSetText(kIdHost, "x");
    EXPECT_EQ(Text(kIdHost), "x");
}

}  // namespace guitest

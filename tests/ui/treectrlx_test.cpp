/*
 * Checks which colours and font a tree item is drawn with, and what becomes of its colour and font
 * records as items are added and deleted. The look is computed from a control font and system
 * colours handed in by the test, and is compared as a value. Every test builds its own tree, so no
 * state passes between them.
 */
#include "ui/treectrlx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ui;

const TreeColours kSys{Rgb(0, 0, 0), Rgb(255, 255, 255), Rgb(255, 255, 255), Rgb(0, 0, 128)};
const LogFont kControlFont{-12, 400, false, false, "Sans"};
// Differs from the control font in height, weight, style and face, so a look that took any of
// these from the wrong font fails. Its weight 300 is neither 400 nor 700, which shows that bold
// replaces the stored weight.
const LogFont kOwnFont{-14, 300, true, false, "Mono"};
constexpr COLORREF kRed = Rgb(200, 0, 0);

LogFont Weighted(LogFont f, int weight) {
  f.weight = weight;
  return f;
}

TEST(TreeCtrlXLook, ColourFontBoldAndSelectionRules) {
  // An empty `color` or `font` means the setter is not called at all, so the item has no such
  // record.
  struct Case {
    const char* what;
    std::optional<COLORREF> color;
    std::optional<LogFont> font;
    bool bold;
    bool selected;
    CTreeCtrlX::ItemLook want;
  };
  const std::vector<Case> cases = {
      {"plain item", {}, {}, false, false, {kSys.windowText, kSys.window, kControlFont}},
      {"plain bold item", {}, {}, true, false, {kSys.windowText, kSys.window, Weighted(kControlFont, 700)}},
      {"colour only: control font", kRed, {}, false, false, {kRed, kSys.window, kControlFont}},
      {"font only: window text colour", {}, kOwnFont, false, false, {kSys.windowText, kSys.window, kOwnFont}},
      {"colour and font", kRed, kOwnFont, false, false, {kRed, kSys.window, kOwnFont}},
      {"bold own font: weight 700 whatever stored", {}, kOwnFont, true, false,
       {kSys.windowText, kSys.window, Weighted(kOwnFont, 700)}},
      {"selected coloured item: selection colours", kRed, {}, false, true,
       {kSys.highlightText, kSys.highlight, kControlFont}},
      {"selected bold item with own font: control's drawing", kRed, kOwnFont, true, true,
       {kSys.highlightText, kSys.highlight, Weighted(kControlFont, 700)}},
      {"font with empty face name counts as none", kRed, LogFont{-20, 900, true, true, ""}, false, false,
       {kRed, kSys.window, kControlFont}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CTreeCtrlX tree("tree", 0);
    const HTREEITEM item = tree.InsertItem("node");
    tree.InsertItem("other");
    if (c.color) tree.SetItemColor(item, *c.color);
    if (c.font) tree.SetItemFont(item, *c.font);
    // Called with false too, so a plain item also goes through the setter and must still look
    // plain.
    tree.SetItemBold(item, c.bold);
    if (c.selected) tree.SelectItem(item);
    EXPECT_EQ(tree.Look(item, kControlFont, kSys), c.want);
  }
}

TEST(TreeCtrlXRecords, GettersTellWhatWasStored) {
  CTreeCtrlX tree("tree", 0);
  const HTREEITEM a = tree.InsertItem("a"), b = tree.InsertItem("b");
  LogFont out;
  EXPECT_EQ(tree.GetItemColor(a), kNoColor);
  EXPECT_FALSE(tree.GetItemFont(a, &out));
  tree.SetItemFont(a, kOwnFont);  // a record made by a font has no colour
  EXPECT_EQ(tree.GetItemColor(a), kNoColor);
  ASSERT_TRUE(tree.GetItemFont(a, &out));
  EXPECT_EQ(out, kOwnFont);
  tree.SetItemColor(b, kRed);  // a record made by a colour has no font
  EXPECT_FALSE(tree.GetItemFont(b, &out));
  EXPECT_EQ(tree.GetItemColor(b), kRed);
  // 12345 is a handle no insertion here returned: the lookup finds nothing and the setter refuses.
  EXPECT_FALSE(tree.HasColorFont(12345));
  EXPECT_FALSE(tree.SetItemColor(12345, kRed));
  tree.SetItemBold(b, true);
  EXPECT_TRUE(tree.GetItemBold(b));
  EXPECT_FALSE(tree.GetItemBold(a));
}

TEST(TreeCtrlXRecords, DeletingASubtreeDropsItsRecordsAndHandlesAreNotReused) {
  CTreeCtrlX tree("tree", 0);
  const HTREEITEM root = tree.InsertItem("base");
  const HTREEITEM child = tree.InsertItem("node 2", root);
  const HTREEITEM grandchild = tree.InsertItem("node 3", child);
  const HTREEITEM other = tree.InsertItem("node 4", root);
  for (HTREEITEM h : {child, grandchild, other}) tree.SetItemColor(h, kRed);
  // The selection sits two levels down, so deleting `child` must clear it although the selected
  // item is not the one named in the call.
  tree.SelectItem(grandchild);

  EXPECT_TRUE(tree.DeleteItem(child));
  EXPECT_FALSE(tree.Exists(grandchild));
  EXPECT_FALSE(tree.HasColorFont(child));
  EXPECT_FALSE(tree.HasColorFont(grandchild));
  EXPECT_TRUE(tree.HasColorFont(other));
  EXPECT_EQ(tree.GetSelectedItem(), kNoItem);
  EXPECT_EQ(tree.Children(root), std::vector<HTREEITEM>{other});

  // A handle used again would let a caller's stale copy reach the new item, or give that item the
  // red of a deleted one.
  const HTREEITEM fresh = tree.InsertItem("node 5", root);
  EXPECT_NE(fresh, child);
  EXPECT_NE(fresh, grandchild);
  EXPECT_EQ(tree.GetItemColor(fresh), kNoColor);
  // A second delete of the same handle reports failure and leaves the tree as it was.
  EXPECT_FALSE(tree.DeleteItem(child));

  EXPECT_TRUE(tree.DeleteAllItems());
  EXPECT_EQ(tree.GetCount(), 0u);
  EXPECT_FALSE(tree.HasColorFont(other));
}

TEST(TreeCtrlXStructure, InsertPositionsAndNavigation) {
  CTreeCtrlX tree("tree", 0);
  const HTREEITEM a = tree.InsertItem("a");
  const HTREEITEM c = tree.InsertItem("c");
  // The third argument names the sibling to insert after. The roots go from a, c to a, b, c, and
  // kFirstItem then gives first, a, b, c.
  const HTREEITEM b = tree.InsertItem("b", kNoItem, a);
  const HTREEITEM first = tree.InsertItem("first", kNoItem, kFirstItem);
  EXPECT_EQ(tree.Children(kNoItem), (std::vector<HTREEITEM>{first, a, b, c}));
  EXPECT_EQ(tree.GetRootItem(), first);
  EXPECT_EQ(tree.GetNextSiblingItem(b), c);
  EXPECT_EQ(tree.GetNextSiblingItem(c), kNoItem);
  // An unknown parent inserts nothing; the item does not fall back to the root level.
  EXPECT_EQ(tree.InsertItem("orphan", 999), kNoItem);
  const HTREEITEM leaf = tree.InsertItem("leaf", b);
  EXPECT_EQ(tree.GetParentItem(leaf), b);
  EXPECT_EQ(tree.GetChildItem(b), leaf);
  EXPECT_TRUE(tree.ItemHasChildren(b));
}

}  // namespace

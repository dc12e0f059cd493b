// The controls and events of the second round through the test backend:
// row-by-row change reports, multi-select lists, right-clicks, images with
// mouse tracking, coloured rich text, focus, timers, window state and
// controls added at run time.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/form.h"
#include "ui/testui_gtest.h"

namespace {

using namespace ui;

// Drives one form with a control of each kind under test and checks both sides of it: the handlers
// the dialog would bind and the reports a renderer would get. MoreForm logs handlers as text in
// the order they ran, and Recorder, set as the form's observer, logs reports. Calls named User...
// stand for the user and return whether the input was accepted; the other calls are the dialog's
// own. A test sets the observer after its preparation, so that the log holds just the change being
// checked.
FormSpec MoreSpec() {
  using namespace lay;
  // The pairs matter to the tests: "nodes" is multi-select and "single" is not, "count" takes up
  // to four digits and "name" takes free text. "cells" starts empty and receives controls at run
  // time.
  return {"More",
          Col({List("nodes").Items({"a", "b", "c", "d"}).Styled(kMultiSelect), List("single").Items({"x", "y"}),
               Report("rx").Columns({{"Time", 60}, {"Length", 40, Align::Right}}), Tree("topology"),
               Image("map"), ColoredText("log"), Edit("count").Styled(kDigitsOnly).Limit(4),
               Check("hold", "Hold").Styled(kPushLike), Edit("name"), Slot("cells", 2), OkCancel()})};
}

// Records the handlers that ran, in order, as "control:event".
class MoreForm : public Form {
 public:
  // Binds the same seven events on each named control, including ones a control may not raise, so
  // that an unexpected event shows up in the log.
  MoreForm() : Form(MoreSpec()) {
    for (const char* name : {"nodes", "single", "rx", "topology", "map", "count", "name", "hold"}) {
      for (Event e : {Event::Clicked, Event::Changed, Event::SelChanged, Event::RightClick, Event::MouseMove,
                      Event::GotFocus, Event::LostFocus}) {
        // name is a pointer to a string literal, so the copy in the handler stays valid after the
        // loop.
        On(name, e, [this, name, e] { events.push_back(std::string(name) + ":" + EventName(e)); });
      }
    }
    for (Event e : {Event::Minimized, Event::Restored}) {
      // The empty name binds to the form itself.
      On("", e, [this, e] { events.push_back(std::string("form:") + EventName(e)); });
    }
  }
  static const char* EventName(Event e) {
    switch (e) {
      case Event::Clicked: return "clicked";
      case Event::Changed: return "changed";
      case Event::SelChanged: return "sel";
      case Event::RightClick: return "right";
      case Event::MouseMove: return "move";
      case Event::GotFocus: return "got";
      case Event::LostFocus: return "lost";
      case Event::Minimized: return "min";
      case Event::Restored: return "restored";
      default: return "other";
    }
  }
  std::vector<std::string> events;
};

// What a renderer is told: aspect and the place of the change.
struct Told {
  Aspect aspect;
  ItemChange::Kind kind;
  // -1 when the report has no row, as for tree items and resets; column is likewise -1 when no
  // single cell is meant.
  int index;
  int column;
  bool item;  // a tree item handle came with it
};

// Keeps reports without a place in `whole` and those with one in `at`, so a test can tell a full
// refresh from a single change.
class Recorder : public FormObserver {
 public:
  void ControlChanged(Control&, Aspect aspect) override { whole.push_back(aspect); }
  void ControlChangedAt(Control&, Aspect aspect, const ItemChange& c) override {
    // Tree handles are not known when the case table is written, so just the presence of one is
    // kept.
    at.push_back({aspect, c.kind, c.index, c.column, c.item != 0});
  }
  void FormChanged(Form&, FormAspect aspect) override { form.push_back(aspect); }
  void ControlAdded(Control& c, const std::string& slot, int place) override {
    added.push_back(c.Name() + "@" + slot + ":" + std::to_string(place));
  }
  // Removals go into the same list as additions, marked with a minus, which keeps their relative
  // order checkable.
  void ControlRemoving(Control& c) override { added.push_back("-" + c.Name()); }
  std::vector<Aspect> whole;
  std::vector<Told> at;
  std::vector<FormAspect> form;
  std::vector<std::string> added;
};

// One change to make on a prepared form and the single report expected from it.
struct ChangeCase {
  const char* name;
  std::function<void(MoreForm&)> change;
  Told told;
};
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class RowByRow : public ::testing::TestWithParam<ChangeCase> {};

// Each single change of a list, list view or tree reaches the renderer as
// that one change, so the renderer never rebuilds (and never loses the
// scroll position or the selection).
TEST_P(RowByRow, ASingleChangeIsReportedWithItsPlace) {
  MoreForm form;
  auto& rx = form.Get<ListView>("rx");
  // -1 appends. Three rows make index 2 the last row and 3 the place after the end.
  for (const char* t : {"t0", "t1", "t2"}) rx.InsertItem(-1, t);
  auto& tree = form.Get<CTreeCtrlX>("topology");
  const HTREEITEM root = tree.InsertItem("root");
  // Gives the root something to open, and makes its deletion remove two items with one report.
  tree.InsertItem("child", root);
  Recorder recorder;
  form.SetObserver(&recorder);
  GetParam().change(form);
  // ASSERT rather than EXPECT, because front() below needs an entry.
  ASSERT_EQ(recorder.at.size(), 1u);
  EXPECT_TRUE(recorder.whole.empty());
  const Told& got = recorder.at.front();
  const Told& want = GetParam().told;
  EXPECT_EQ(got.aspect, want.aspect);
  EXPECT_EQ(got.kind, want.kind);
  EXPECT_EQ(got.index, want.index);
  EXPECT_EQ(got.column, want.column);
  EXPECT_EQ(got.item, want.item);
}

// The expected places follow from the prepared form. An insert at 99 is reported as 3, the place
// the row really got after t0 to t2. Clearing or replacing a whole list is one Reset at -1 instead
// of a report per row. Deleting the tree's root is one Removed, although its child goes too.
// EnsureVisible comes as a Scroll and leaves the rows alone.
INSTANTIATE_TEST_SUITE_P(
    Changes, RowByRow,
    ::testing::Values(
        ChangeCase{"ListViewInsertInTheMiddle", [](MoreForm& f) { f.Get<ListView>("rx").InsertItem(1, "n"); },
                   {Aspect::Rows, ItemChange::Inserted, 1, -1, false}},
        ChangeCase{"ListViewAppendPastTheEnd", [](MoreForm& f) { f.Get<ListView>("rx").InsertItem(99, "n"); },
                   {Aspect::Rows, ItemChange::Inserted, 3, -1, false}},
        ChangeCase{"ListViewCell", [](MoreForm& f) { f.Get<ListView>("rx").SetItemText(2, 1, "64"); },
                   {Aspect::Rows, ItemChange::Changed, 2, 1, false}},
        ChangeCase{"ListViewDelete", [](MoreForm& f) { f.Get<ListView>("rx").DeleteItem(0); },
                   {Aspect::Rows, ItemChange::Removed, 0, -1, false}},
        ChangeCase{"ListViewClear", [](MoreForm& f) { f.Get<ListView>("rx").DeleteAllItems(); },
                   {Aspect::Rows, ItemChange::Reset, -1, -1, false}},
        ChangeCase{"ListViewEnsureVisible", [](MoreForm& f) { f.Get<ListView>("rx").EnsureVisible(2); },
                   {Aspect::Scroll, ItemChange::Changed, 2, -1, false}},
        ChangeCase{"ListBoxInsert", [](MoreForm& f) { f.Get<ListBox>("single").InsertString(0, "w"); },
                   {Aspect::Items, ItemChange::Inserted, 0, -1, false}},
        ChangeCase{"ListBoxDelete", [](MoreForm& f) { f.Get<ListBox>("single").DeleteString(1); },
                   {Aspect::Items, ItemChange::Removed, 1, -1, false}},
        ChangeCase{"ListBoxReplace", [](MoreForm& f) { f.Get<ListBox>("single").SetItems({"p"}); },
                   {Aspect::Items, ItemChange::Reset, -1, -1, false}},
        ChangeCase{"TreeInsert",
                   [](MoreForm& f) { f.Get<CTreeCtrlX>("topology").InsertItem("new", f.Get<CTreeCtrlX>("topology").GetRootItem()); },
                   {Aspect::TreeItems, ItemChange::Inserted, -1, -1, true}},
        ChangeCase{"TreeRename",
                   [](MoreForm& f) { f.Get<CTreeCtrlX>("topology").SetItemText(f.Get<CTreeCtrlX>("topology").GetRootItem(), "r"); },
                   {Aspect::TreeItems, ItemChange::Changed, -1, -1, true}},
        ChangeCase{"TreeOpen",
                   [](MoreForm& f) { f.Get<CTreeCtrlX>("topology").Expand(f.Get<CTreeCtrlX>("topology").GetRootItem(), true); },
                   {Aspect::TreeItems, ItemChange::Expanded, -1, -1, true}},
        ChangeCase{"TreeDeleteSubtree",
                   [](MoreForm& f) { f.Get<CTreeCtrlX>("topology").DeleteItem(f.Get<CTreeCtrlX>("topology").GetRootItem()); },
                   {Aspect::TreeItems, ItemChange::Removed, -1, -1, true}},
        ChangeCase{"TreeItemToolTip",
                   [](MoreForm& f) { f.Get<CTreeCtrlX>("topology").SetItemToolTip(f.Get<CTreeCtrlX>("topology").GetRootItem(), "ID: 1"); },
                   {Aspect::ToolTip, ItemChange::Changed, -1, -1, true}},
        ChangeCase{"RichTextRun", [](MoreForm& f) { f.Get<RichText>("log").AppendRun("ok", Rgb(0, 128, 0)); },
                   {Aspect::Text, ItemChange::Inserted, 0, -1, false}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Each call sets what is already there: the same text, a new item's closed state, empty tooltips
// and no colours. Dropping such calls spares the renderer needless work when a dialog refreshes
// with the same values.
TEST(RowByRow, UnchangedTextsAndStatesAreNotReported) {
  MoreForm form;
  auto& tree = form.Get<CTreeCtrlX>("topology");
  const HTREEITEM root = tree.InsertItem("root");
  form.Get<ListView>("rx").InsertItem(-1, "t0");
  Recorder recorder;
  form.SetObserver(&recorder);
  tree.SetItemText(root, "root");
  tree.Expand(root, false);
  tree.SetItemToolTip(root, "");
  form.Get<ListView>("rx").SetItemText(0, 0, "t0");
  form.Ctl("name").SetColors(kNoColor, kNoColor);
  form.Ctl("name").SetToolTip("");
  EXPECT_TRUE(recorder.at.empty());
  EXPECT_TRUE(recorder.whole.empty());
}

TEST(MultiSelectList, ItemsAreSelectedApartAndFollowInsertsAndDeletes) {
  MoreForm form;
  auto& nodes = form.Get<ListBox>("nodes");
  EXPECT_TRUE(nodes.SetSel(1, true));
  EXPECT_TRUE(nodes.SetSel(3, true));
  EXPECT_EQ(nodes.GetSelItems(), (std::vector<int>{1, 3}));
  // With several items selected, CurSel still gives one index, here that of the item selected
  // last.
  EXPECT_EQ(nodes.CurSel(), 3);
  nodes.InsertString(0, "new");  // both move down
  EXPECT_EQ(nodes.GetSelItems(), (std::vector<int>{2, 4}));
  // Index 2 is the selected "b": its selection goes with it, and the other selected item moves
  // from 4 up to 3.
  nodes.DeleteString(2);
  EXPECT_EQ(nodes.GetSelItems(), (std::vector<int>{3}));
  // -1 stands for the whole list. It is the one negative index accepted: -2 is refused below, as
  // is 9, past the end.
  EXPECT_TRUE(nodes.SetSel(-1, true));
  EXPECT_EQ(nodes.GetSelCount(), nodes.Count());
  nodes.SetCurSel(1);  // the single-selection call selects one alone
  EXPECT_EQ(nodes.GetSelItems(), (std::vector<int>{1}));
  EXPECT_FALSE(nodes.SetSel(9, true));
  EXPECT_FALSE(nodes.SetSel(-2, true));

  // Drops whatever the calls above logged, so the last check covers the user's three attempts: one
  // accepted and logged, two refused without an event.
  form.events.clear();
  EXPECT_TRUE(form.UserSelectsMany("nodes", {0, 2}));
  EXPECT_EQ(nodes.GetSelItems(), (std::vector<int>{0, 2}));
  EXPECT_FALSE(form.UserSelectsMany("nodes", {0, 7}));  // refused whole: nothing changes
  EXPECT_EQ(nodes.GetSelItems(), (std::vector<int>{0, 2}));
  EXPECT_FALSE(form.UserSelectsMany("single", {0}));    // not a multi-select list
  EXPECT_EQ(form.events, (std::vector<std::string>{"nodes:sel"}));
}

TEST(RightClick, SelectsTheRowThenRunsTheHandlerWithTheScreenPoint) {
  MoreForm form;
  auto& rx = form.Get<ListView>("rx");
  for (const char* t : {"t0", "t1", "t2"}) rx.InsertItem(-1, t);
  auto& tree = form.Get<CTreeCtrlX>("topology");
  const HTREEITEM node = tree.InsertItem("node");
  struct Case {
    const char* what;
    std::function<bool()> click;
    std::vector<std::string> events;
  };
  // The cases share one form and their order counts: the first click selects row 2, so the second,
  // on the same row, raises no selection event. Row -1 stands for the empty space below the rows.
  const Case cases[] = {
      {"unselected row", [&] { return form.UserRightClicks("rx", 2, {300, 400}); }, {"rx:sel", "rx:right"}},
      {"selected row", [&] { return form.UserRightClicks("rx", 2, {300, 400}); }, {"rx:right"}},
      {"below the rows", [&] { return form.UserRightClicks("rx", -1, {300, 400}); }, {"rx:right"}},
      {"list box row", [&] { return form.UserRightClicks("single", 1, {300, 400}); }, {"single:sel", "single:right"}},
      {"tree item", [&] { return form.UserRightClicksItem("topology", node, {300, 400}); },
       {"topology:sel", "topology:right"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    form.events.clear();
    EXPECT_TRUE(c.click());
    EXPECT_EQ(form.events, c.events);
  }
  // The click below the rows did not clear the selection.
  EXPECT_EQ(rx.SelectedRow(), 2);
  EXPECT_EQ(rx.EventPoint(), (Point{300, 400}));
  // Rows 0 to 2 exist. The refusals that follow are for a disabled control and for a control
  // without rows.
  EXPECT_FALSE(form.UserRightClicks("rx", 3, {0, 0}));  // past the rows
  form.Enable("rx", false);
  EXPECT_FALSE(form.UserRightClicks("rx", 0, {0, 0}));
  EXPECT_FALSE(form.UserRightClicks("name", 0, {0, 0}));  // not a list
}

TEST(ImageControl, PixelsAndMouseTrackingInImagePixels) {
  MoreForm form;
  auto& map = form.Get<ImageControl>("map");
  map.Resize(4, 3, Rgb(0, 0, 0));
  // The last pixel of a 4 by 3 image, since coordinates count from 0.
  map.SetPixel(3, 2, Rgb(255, 0, 0));
  map.SetPixel(4, 0, Rgb(1, 1, 1));  // outside: ignored
  EXPECT_EQ(map.Pixel(3, 2), Rgb(255, 0, 0));
  // Reading outside gives kNoColor, so a caller can tell it from a black pixel.
  EXPECT_EQ(map.Pixel(4, 0), kNoColor);
  EXPECT_EQ(map.Pixel(-1, 0), kNoColor);
  // A 2 by 2 image needs four colours and gets three. The call is refused and the image stays 4
  // wide.
  EXPECT_FALSE(map.SetPixels(2, 2, std::vector<COLORREF>(3)));  // sizes disagree: kept
  EXPECT_EQ(map.Width(), 4);
  // One wide and two high: the second colour lands on (0, 1).
  EXPECT_TRUE(map.SetPixels(1, 2, {Rgb(1, 2, 3), Rgb(4, 5, 6)}));
  EXPECT_EQ(map.Pixel(0, 1), Rgb(4, 5, 6));

  // The dialog's handler turns the pixel under the mouse into a tooltip.
  map.Resize(16, 8);
  form.On("map", Event::MouseMove, [&] {
    // The point is already set when the handler runs, so the handler can read it from the control.
    const Point p = map.EventPoint();
    map.SetToolTip("Carrier " + std::to_string(p.x) + ", slot " + std::to_string(p.y));
  });
  EXPECT_TRUE(form.UserMovesMouse("map", {5, 7}));
  EXPECT_EQ(map.ToolTip(), "Carrier 5, slot 7");
  // x runs from 0 to 15 in an image 16 wide, so 16 is the first place outside.
  EXPECT_FALSE(form.UserMovesMouse("map", {16, 0}));
  EXPECT_TRUE(form.UserClicksAt("map", {1, 1}));
  EXPECT_EQ(form.events.back(), "map:clicked");
  EXPECT_FALSE(form.UserClicksAt("map", {1, -1}));
}

TEST(RichTextControl, RunsKeepTheirColoursAndJoinIntoTheText) {
  MoreForm form;
  auto& log = form.Get<RichText>("log");
  EXPECT_TRUE(log.ReadOnly());
  log.AppendRun("PASS ", Rgb(0, 128, 0), true);
  // An empty run is not stored, which is why two runs are expected below and not three.
  log.AppendRun("");  // nothing to add
  log.AppendRun("node 7\n");
  EXPECT_EQ(log.Text(), "PASS node 7\n");
  ASSERT_EQ(log.Runs().size(), 2u);
  EXPECT_EQ(log.Runs()[0], (TextRun{"PASS ", Rgb(0, 128, 0), true}));
  EXPECT_EQ(log.Runs()[1].color, kNoColor);
  // Plain text replaces the runs with a single one without colour.
  log.SetText("plain");
  EXPECT_EQ(log.Runs(), (std::vector<TextRun>{{"plain", kNoColor, false}}));
  // Clearing leaves no run at all, not one empty run.
  log.Clear();
  EXPECT_TRUE(log.Runs().empty());
  EXPECT_EQ(log.Text(), "");
}

TEST(TypedInput, DigitsOnlyEditsRefuseOtherCharacters) {
  MoreForm form;
  const std::vector<std::pair<std::string, bool>> cases = {
      {"1234", true}, {"", true}, {"12a", false}, {"-1", false}, {" 1", false}, {"12345", true}};
  for (const auto& [typed, taken] : cases) {
    SCOPED_TRACE(typed);
    // Starts each case from a known text, so a refused input can be seen to leave "7" in place.
    form.SetText("count", "7");
    EXPECT_EQ(form.UserTypes("count", typed), taken);
    // Too long is not refused: "12345" is accepted and cut to "1234" by the limit of 4. A wrong
    // character refuses the whole input, so "12a" does not become "12".
    EXPECT_EQ(form.Text("count"), taken ? typed.substr(0, 4) : "7");
  }
  EXPECT_TRUE(form.UserTypes("name", "12a"));  // other edits take anything
}

TEST(TypedInput, APushLikeCheckBoxTogglesLikeACheckBox) {
  MoreForm form;
  EXPECT_TRUE(form.Ctl("hold").HasStyle(kPushLike));
  EXPECT_TRUE(form.UserClicks("hold"));
  EXPECT_TRUE(form.IsChecked("hold"));
  EXPECT_TRUE(form.UserClicks("hold"));
  EXPECT_FALSE(form.IsChecked("hold"));
  EXPECT_EQ(form.events, (std::vector<std::string>{"hold:clicked", "hold:clicked"}));
}

// A dialog that moves the focus itself must not set off its own focus handlers, but the renderer
// still has to be told.
TEST(Focus, TheUserMovesItWithEventsTheDialogMovesItSilently) {
  MoreForm form;
  Recorder recorder;
  form.SetObserver(&recorder);
  form.SetFocus("name");
  EXPECT_EQ(form.Focused(), "name");
  EXPECT_TRUE(form.events.empty());
  EXPECT_EQ(recorder.form, (std::vector<FormAspect>{FormAspect::Focus}));
  EXPECT_TRUE(form.UserFocuses("count"));
  // Succeeds without events, so the log below holds one lost and one got, with the control that
  // loses the focus first.
  EXPECT_TRUE(form.UserFocuses("count"));  // already there: no events
  EXPECT_EQ(form.events, (std::vector<std::string>{"name:lost", "count:got"}));
  form.Enable("name", false);
  EXPECT_FALSE(form.UserFocuses("name"));
  // An unknown name is a mistake in the dialog and throws, whereas a disabled control just gives
  // false to the user.
  EXPECT_THROW(form.SetFocus("nope"), FormError);
}

TEST(Timers, ASetTimerRunsItsHandlerUntilKilled) {
  MoreForm form;
  int ticks = 0;
  form.BindTimer(7, [&] {
    // Ends the timer from inside its own handler on the third tick, so the form must cope with
    // losing the timer while it runs.
    if (++ticks == 3) form.KillTimer(7);  // a handler may end its own timer
  });
  // Binding a handler does not start the timer; SetTimer does.
  EXPECT_FALSE(form.TimerElapses(7));  // not set yet
  form.SetTimer(7, 100);
  form.SetTimer(8, 0);  // no handler bound; a zero interval becomes the shortest
  EXPECT_EQ(form.Timers(), (std::map<int, int>{{7, 100}, {8, 1}}));
  // Stops when the timer is no longer set. If the kill inside the handler had no effect, this loop
  // would not end.
  while (form.TimerElapses(7)) {
  }
  EXPECT_EQ(ticks, 3);
  // A timer without a handler still elapses. Timer 7 is gone by now, so killing it again gives
  // false.
  EXPECT_TRUE(form.TimerElapses(8));
  EXPECT_FALSE(form.KillTimer(7));
  EXPECT_EQ(form.Timers().count(7), 0u);
}

TEST(WindowState, MinimiseRestoreAndRaiseAreShownAndUserChangesFireEvents) {
  GTestUi ui;
  MoreForm form;
  ui.CreateModeless(form);
  form.Show();
  form.Minimize();
  // A second call on a minimised window adds no record: one WindowMinimized is expected below.
  form.Minimize();
  EXPECT_TRUE(form.Minimized());
  form.Restore();
  form.BringToFront();
  std::vector<ShownKind> kinds;
  for (const auto& r : ui.Shown()) kinds.push_back(r.kind);
  EXPECT_EQ(kinds, (std::vector<ShownKind>{ShownKind::WindowShown, ShownKind::WindowMinimized,
                                           ShownKind::WindowRestored, ShownKind::WindowRaised}));
  EXPECT_TRUE(form.events.empty());  // the dialog's own calls fire nothing
  // Here too the repeat is silent, so two minimise calls and one restore give two events.
  form.UserMinimizes();
  form.UserMinimizes();
  form.UserRestores();
  EXPECT_EQ(form.events, (std::vector<std::string>{"form:min", "form:restored"}));
  // form is declared after ui and so is destroyed first; this takes it out of ui while both still
  // exist.
  ui.DestroyModeless(form);
}

TEST(EnsureVisible, RowsAndItemsAreBroughtIntoViewAndTreeAncestorsOpen) {
  MoreForm form;
  auto& tree = form.Get<CTreeCtrlX>("topology");
  const HTREEITEM root = tree.InsertItem("root");
  const HTREEITEM mid = tree.InsertItem("mid", root);
  const HTREEITEM leaf = tree.InsertItem("leaf", mid);
  // Opens the items above the leaf but not the leaf itself, since that is enough to bring it into
  // view.
  EXPECT_TRUE(tree.EnsureVisible(leaf));
  EXPECT_TRUE(tree.IsExpanded(root));
  EXPECT_TRUE(tree.IsExpanded(mid));
  EXPECT_FALSE(tree.IsExpanded(leaf));
  EXPECT_EQ(tree.Ensured(), leaf);
  // Deleting mid takes leaf with it. The remembered item is reset, and the old handle is refused
  // afterwards.
  tree.DeleteItem(mid);
  EXPECT_EQ(tree.Ensured(), kNoItem);
  EXPECT_FALSE(tree.EnsureVisible(leaf));
  auto& rx = form.Get<ListView>("rx");
  // The same index 0 is refused while the list is empty and accepted once a row exists.
  EXPECT_FALSE(rx.EnsureVisible(0));
  rx.InsertItem(-1, "t0");
  EXPECT_TRUE(rx.EnsureVisible(0));
  EXPECT_TRUE(form.Get<ListBox>("single").EnsureVisible(1));
  EXPECT_FALSE(form.Get<ListBox>("single").EnsureVisible(2));
}

TEST(RunTimeControls, AddedIntoASlotAndRemovedWithTheirHandlers) {
  MoreForm form;
  Recorder recorder;
  form.SetObserver(&recorder);
  int clicks = 0;
  for (int i = 0; i < 3; ++i) {
    // Gives cell0 to cell2 the ids 2000 to 2002, so cell1 can be reached by name or by 2001.
    Control& added = form.AddControl("cells", lay::Button("cell" + std::to_string(i), "Cell", 2000 + i));
    EXPECT_EQ(added.Owner(), &form);
  }
  form.On("cell1", Event::Clicked, [&] { ++clicks; });
  EXPECT_TRUE(form.UserClicks("cell1"));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(&form.Ctl(2001), &form.Ctl("cell1"));
  form.SetText("cell2", "Changed");  // an added control tells the renderer like any other
  // The three additions were reported through ControlAdded, so the text change is the sole entry
  // here.
  EXPECT_EQ(recorder.whole, (std::vector<Aspect>{Aspect::Text}));

  // Name or id taken, a slot or a leaf that is not there: nothing is added.
  EXPECT_THROW(form.AddControl("cells", lay::Button("cell0", "Again")), FormError);
  // The name is new, but id 2000 belongs to cell0. The Row below fails because it is a container,
  // not a single control.
  EXPECT_THROW(form.AddControl("cells", lay::Button("fresh", "Again", 2000)), FormError);
  EXPECT_THROW(form.AddControl("nope", lay::Button("fresh", "X")), FormError);
  EXPECT_THROW(form.AddControl("cells", lay::Row({})), FormError);
  EXPECT_FALSE(form.Has("fresh"));
  EXPECT_THROW(form.RemoveControl("name"), FormError);  // from the layout: stays

  form.RemoveControl("cell1");
  EXPECT_FALSE(form.Has("cell1"));
  EXPECT_THROW(form.Ctl(2001), FormError);
  // Removal frees both name and id, so the same pair can be used again.
  form.AddControl("cells", lay::Button("cell1", "Back", 2001));
  EXPECT_TRUE(form.UserClicks("cell1"));
  EXPECT_EQ(clicks, 1);  // the old handler went with the old control
  // The refused additions left no entry. The new cell1 is reported at place 3, although two
  // controls were left in the slot: the place of the removed one is not handed out again.
  EXPECT_EQ(recorder.added, (std::vector<std::string>{"cell0@cells:0", "cell1@cells:1", "cell2@cells:2", "-cell1",
                                                      "cell1@cells:3"}));
}

}  // namespace

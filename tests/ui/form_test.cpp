/*
 * Checks a form built from a layout description: control lookup, simulated user input, event
 * handlers, ending, and the text and selection rules of its lists. Most tests build a fresh
 * SampleForm, whose handlers log the events that reach them. Input goes in through the User...
 * calls, which report whether the control took it, and the test then compares the log and the
 * control's state. Changes made through setters must leave that log empty. BoundForm covers the
 * other way to attach handlers, through tables of member functions.
 */
#include "ui/form.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace ui;

// The layout shared by the tests, which rely on its details: "port" takes 3 typed characters,
// "baud" has two fixed entries, "hex" and "dec" share the group "view", and "send" starts
// disabled. The tree and the report start without items, so tests add their own.
FormSpec SampleSpec() {
  using namespace lay;
  return {"Sample",
          Col({Group("Port", Grid(2, {Text("Port:"), Edit("port", 1009).Limit(3),
                                      Text("Baud:"), Combo("baud", 1010).Items({"9600", "921600"})})),
               Row({Check("reset", "Do not reset", 1011), Radio("hex", "Hex", "view"),
                    Radio("dec", "Decimal", "view")}),
               EditCombo("rate"), List("nodes").Items({"a", "b"}),
               Report("rx").Columns({{"Time", 60}, {"Length", 40, Align::Right}}),
               Tree("topology"), Slider("ratio").Range(0, 8), ProgressBar("progress"),
               Edit("readonly").ReadOnly(), Button("send", "Send").Disabled(), Button("apply", "Apply"),
               OkCancel()})};
}

// Records which handler ran, in order.
class SampleForm : public Form {
 public:
  SampleForm() : Form(SampleSpec()) {
    // Binds four event kinds to these controls, so an event of the wrong kind or a second one
    // shows up in the log. "ok" and "cancel" are left out on purpose, because a handler on them
    // would replace the default ending of the form.
    for (const char* name : {"port", "baud", "reset", "hex", "dec", "rate", "nodes", "rx", "topology",
                             "ratio", "send", "apply"}) {
      for (Event e : {Event::Clicked, Event::Changed, Event::SelChanged, Event::DoubleClick}) {
        // name and e are captured by value, since both loop variables are gone when the handler
        // runs.
        On(name, e, [this, name, e] { events.push_back({name, e}); });
      }
    }
  }
  std::vector<std::pair<std::string, Event>> events;
  int inits = 0;

 protected:
  void OnInitDialog() override { ++inits; }
};

TEST(FormLookup, UnknownNamesIdsAndWrongKindsAreErrors) {
  SampleForm form;
  // Each call is wrapped in a function so that it throws inside EXPECT_THROW in the loop, not
  // while the table is built.
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"unknown name", [&] { form.Ctl("nope"); }},
      {"unknown id", [&] { form.Ctl(4242); }},
      {"text of unknown", [&] { form.SetText("nope", "x"); }},
      {"edit as check box", [&] { form.Get<CheckBox>("port"); }},
      {"button as list", [&] { form.Get<ListBox>("apply"); }},
      {"bind unknown", [&] { form.On("nope", Event::Clicked, [] {}); }},
      {"bind unknown id", [&] { form.On(4242, Event::Clicked, [] {}); }},
      {"user input on unknown", [&] { form.UserClicks("nope"); }},
  };
  for (const auto& [what, call] : cases) {
    SCOPED_TRACE(what);
    EXPECT_THROW(call(), FormError);
  }
  // Name and id lead to the same object, not to equal copies. The combo box "baud" also answers to
  // ListBox, which is why its entries can be counted.
  EXPECT_EQ(&form.Ctl(1009), &form.Ctl("port"));
  EXPECT_EQ(form.Get<ListBox>(1010).Count(), 2);
}

TEST(FormLookup, DuplicateNameOrIdInLayoutIsAnError) {
  using namespace lay;
  EXPECT_THROW(Form(FormSpec{"Dup", Col({Edit("a"), Edit("a")})}), FormError);
  EXPECT_THROW(Form(FormSpec{"Dup", Col({Edit("a", 5), Edit("b", 5)})}), FormError);
  // A label's text is not a name, so the same text may appear twice.
  EXPECT_NO_THROW(Form(FormSpec{"Labels", Col({Text("x"), Text("x")})}));
}

TEST(FormEvents, UserInputChangesStateThenReachesItsHandler) {
  SampleForm form;
  CTreeCtrlX& tree = form.Get<CTreeCtrlX>("topology");
  // The selection cases below need an existing tree item and a row 0 to choose.
  const HTREEITEM node = tree.InsertItem("node 1");
  form.Get<ListView>("rx").InsertItem(0, "12:00");

  // One user action: act returns whether the input was taken, control and event name the single
  // log entry expected, and state checks the control afterwards.
  struct Case {
    const char* what;
    std::function<bool()> act;
    std::string control;
    Event event;
    std::function<bool()> state;
  };
  const std::vector<Case> cases = {
      {"type", [&] { return form.UserTypes("port", "12"); }, "port", Event::Changed,
       [&] { return form.Text("port") == "12"; }},
      {"select combo", [&] { return form.UserSelects("baud", 1); }, "baud", Event::SelChanged,
       [&] { return form.Get<ListBox>("baud").SelectedText() == "921600"; }},
      {"tick", [&] { return form.UserClicks("reset"); }, "reset", Event::Clicked,
       [&] { return form.IsChecked("reset"); }},
      {"untick", [&] { return form.UserChecks("reset", false); }, "reset", Event::Clicked,
       [&] { return !form.IsChecked("reset"); }},
      {"select row", [&] { return form.UserSelects("rx", 0); }, "rx", Event::SelChanged,
       [&] { return form.Get<ListView>("rx").SelectedRow() == 0; }},
      {"double-click list", [&] { return form.UserDoubleClicks("nodes"); }, "nodes", Event::DoubleClick,
       [] { return true; }},
      {"select tree item", [&] { return form.UserSelectsItem("topology", node); }, "topology",
       Event::SelChanged, [&] { return tree.GetSelectedItem() == node; }},
      {"move slider", [&] { return form.UserMoves("ratio", 5); }, "ratio", Event::Changed,
       [&] { return form.Get<RangeControl>("ratio").Pos() == 5; }},
      {"type into editable combo", [&] { return form.UserTypes("rate", "x64"); }, "rate", Event::Changed,
       [&] { return form.Text("rate") == "x64" && form.Get<ListBox>("rate").CurSel() == ListBox::kNone; }},
      {"click button", [&] { return form.UserClicks("apply"); }, "apply", Event::Clicked,
       [] { return true; }},
  };
  // The cases run in order on one form, and "untick" relies on "tick" having set the box before
  // it. Clearing the log each time makes the size check prove that one input gives exactly one
  // event.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    form.events.clear();
    EXPECT_TRUE(c.act());
    ASSERT_EQ(form.events.size(), 1u);
    EXPECT_EQ(form.events[0].first, c.control);
    EXPECT_EQ(form.events[0].second, c.event);
    EXPECT_TRUE(c.state());
  }
}

TEST(FormEvents, InputThatTheControlCannotTakeIsRefusedWithoutEvent) {
  SampleForm form;
  form.Enable("port", false);
  form.ShowControl("apply", false);
  const std::vector<std::pair<const char*, std::function<bool()>>> cases = {
      {"disabled button", [&] { return form.UserClicks("send"); }},
      {"disabled edit", [&] { return form.UserTypes("port", "1"); }},
      {"hidden button", [&] { return form.UserClicks("apply"); }},
      {"read-only edit", [&] { return form.UserTypes("readonly", "1"); }},
      {"typing into a drop-down list", [&] { return form.UserTypes("baud", "1"); }},
      {"index past the list", [&] { return form.UserSelects("baud", 2); }},
      {"negative index", [&] { return form.UserSelects("nodes", -1); }},
      {"missing tree item", [&] { return form.UserSelectsItem("topology", 77); }},
      {"unticking a radio", [&] { return form.UserChecks("hex", false) && form.IsChecked("hex"); }},
  };
  // The last case ends with IsChecked("hex"), which would be false by itself for a radio that was
  // never set, and the case would then pass whatever UserChecks returned.
  form.SetCheck("hex", true);
  for (const auto& [what, act] : cases) {
    SCOPED_TRACE(what);
    form.events.clear();
    EXPECT_FALSE(act());
    EXPECT_TRUE(form.events.empty());
  }
  EXPECT_EQ(form.Text("readonly"), "");
}

TEST(FormEvents, TypingIsCutToTheTextLimitButCodeIsNot) {
  SampleForm form;
  // The limit of 3 applies to typing only: "12345" becomes "123" here, while SetText below keeps
  // all five characters.
  form.UserTypes("port", "12345");
  EXPECT_EQ(form.Text("port"), "123");
  form.SetText("port", "12345");
  EXPECT_EQ(form.Text("port"), "12345");
}

TEST(FormEvents, RadiosOfAGroupExcludeEachOther) {
  SampleForm form;
  form.UserClicks("hex");
  form.UserClicks("dec");
  EXPECT_FALSE(form.IsChecked("hex"));
  EXPECT_TRUE(form.IsChecked("dec"));
  // Setting a radio from code clears its neighbour in the group too, just as a click does.
  form.SetCheck("hex", true);
  EXPECT_FALSE(form.IsChecked("dec"));
  EXPECT_FALSE(form.IsChecked("reset"));  // a check box is in no group
}

TEST(FormEvents, OkAndCancelEndTheFormUnlessAHandlerTakesTheClick) {
  SampleForm form;
  // No handler is bound to "ok" or "cancel" here, so the click itself ends the form with the
  // matching result.
  form.UserClicks("ok");
  EXPECT_TRUE(form.Ended());
  EXPECT_EQ(form.Result(), IDOK);
  form.BeginModal();
  form.UserClicks("cancel");
  EXPECT_EQ(form.Result(), IDCANCEL);

  // Starts another run, clearing the ended state left by the cancel. Otherwise the later check
  // that "ok" did not end the form could not hold.
  form.BeginModal();
  bool ran = false;
  form.On("ok", Event::Clicked, [&] { ran = true; });
  form.UserClicks("ok");
  EXPECT_TRUE(ran);
  EXPECT_FALSE(form.Ended());
  // Closing the window does not go through the "ok" handler and gives the same result as Cancel.
  form.UserCloses();
  EXPECT_EQ(form.Result(), IDCANCEL);
}

TEST(FormEvents, SettersNeverFireEvents) {
  SampleForm form;
  form.SetText("port", "5");
  form.SetCheck("reset", true);
  form.Get<ListBox>("baud").SetCurSel(0);
  form.Get<RangeControl>("ratio").SetPos(3);
  // An empty log means something here because the four controls set above all have recording
  // handlers.
  EXPECT_TRUE(form.events.empty());
}

// A message map as data binds member handlers.
class BoundForm : public Form {
 public:
  BoundForm() : Form(SampleSpec()) {
    // The empty control name binds the event to the form itself, so Show() reaches OnShow.
    // Commands have a table of their own, keyed by number, which RouteCommand looks up.
    Bind<BoundForm>({{"apply", Event::Clicked, &BoundForm::OnApply},
                     {"", Event::Show, &BoundForm::OnShow}});
    BindCommands<BoundForm>({{32822, &BoundForm::OnClearAll}});
  }
  int applied = 0, shown = 0, cleared = 0;

 private:
  void OnApply() { ++applied; }
  void OnShow() { ++shown; }
  void OnClearAll() { ++cleared; }
};

TEST(FormEvents, MessageMapEntriesBindMemberHandlers) {
  BoundForm form;
  form.Show();
  form.UserClicks("apply");
  form.RouteCommand(32822, CommandSource::Code);
  EXPECT_EQ(form.shown, 1);
  EXPECT_EQ(form.applied, 1);
  EXPECT_EQ(form.cleared, 1);
}

TEST(FormText, SetTextFFormatsLikePrintfWithoutTruncation) {
  SampleForm form;
  // %02d pads to two digits, so 7, 5 and 9 become 07:05:09. The result is longer than the 3
  // characters "port" accepts from typing, which does not bind code.
  form.SetTextF("port", "%02d:%02d:%02d %s", 7, 5, 9, "Modem found");
  EXPECT_EQ(form.Text("port"), "07:05:09 Modem found");
  // 2000 characters plus "!" must arrive whole, so the formatted length may not be capped below
  // 2001.
  const std::string longText(2000, 'x');
  form.SetTextF("port", "%s!", longText.c_str());
  EXPECT_EQ(form.Text("port"), longText + "!");
}

// A drop-down list shows the text of its choice, and none without one (a
// value no entry stands for clears it too); an editable combo box keeps
// the text typed when nothing is chosen.
TEST(ListControls, AComboBoxTextFollowsItsChoice) {
  SampleForm form;
  ListBox& baud = form.Get<ListBox>("baud");  // "9600", "921600"
  baud.SetCurSel(1);
  EXPECT_EQ(form.Text("baud"), "921600");
  baud.SetCurSel(ListBox::kNone);
  EXPECT_EQ(form.Text("baud"), "");
  // Chooses a valid entry first so that there is a text to lose: index 7 is refused, and the
  // refusal also clears the choice and its text.
  baud.SetCurSel(0);
  EXPECT_FALSE(baud.SetCurSel(7));
  EXPECT_EQ(form.Text("baud"), "");

  ListBox& rate = form.Get<ListBox>("rate");
  rate.SetText("57600");
  rate.SetCurSel(ListBox::kNone);
  EXPECT_EQ(form.Text("rate"), "57600");
}

TEST(ListControls, SelectionFollowsInsertionsAndDeletions) {
  SampleForm form;
  ListBox& list = form.Get<ListBox>("nodes");  // "a", "b"
  // The choice sticks to the entry, not to the index. "b" at 1 moves to 2 when "first" goes in at
  // 0, and back to 1 when that is deleted. Deleting "b" itself leaves nothing chosen.
  list.SetCurSel(1);
  list.InsertString(0, "first");
  EXPECT_EQ(list.SelectedText(), "b");
  list.DeleteString(0);
  EXPECT_EQ(list.SelectedText(), "b");
  list.DeleteString(1);
  EXPECT_EQ(list.CurSel(), ListBox::kNone);
  EXPECT_FALSE(list.SetCurSel(7));
  EXPECT_EQ(list.CurSel(), ListBox::kNone);

  ListView& view = form.Get<ListView>("rx");
  view.InsertItem(-1, "r0");
  view.InsertItem(-1, "r1");
  EXPECT_TRUE(view.SetItemText(1, 1, "64"));
  // The report has two columns, so index 1 is the last valid one. A missing column or row is
  // refused with false.
  EXPECT_FALSE(view.SetItemText(1, 2, "beyond the columns"));
  EXPECT_FALSE(view.SetItemText(5, 0, "no row"));
  view.SetSelectedRow(1);
  // Row 1 was selected and becomes row 0 once the row above it goes. Both the selection and its
  // cell text "64" must move along.
  view.DeleteItem(0);
  EXPECT_EQ(view.SelectedRow(), 0);
  EXPECT_EQ(view.ItemText(0, 1), "64");
  // Reading a row that does not exist gives an empty text, not an error.
  EXPECT_EQ(view.ItemText(3, 0), "");
}

TEST(ListControls, ComboTextFollowsItsSelection) {
  SampleForm form;
  // Selects by text rather than by index. A text that is not among the entries, such as "115200",
  // returns false.
  form.Get<ListBox>("baud").SelectString("921600");
  EXPECT_EQ(form.Text("baud"), "921600");
  EXPECT_FALSE(form.Get<ListBox>("baud").SelectString("115200"));
}

}  // namespace

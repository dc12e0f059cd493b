/*
 * Builds a dialog's controls from a layout tree, finds them by name, id or layout spec, and turns
 * user input into state changes and handler calls. The constructor registers the controls, so
 * handlers can be bound by name afterwards; the first Show runs OnInitDialog before the form
 * becomes visible. Calls from the program update the state and tell the observer, while the User
 * methods check the control, apply the input and end in Fire. Lookup by spec uses addresses, so
 * the specs in layout_ and added_ must stay where they are while their controls live.
 */
#include "ui/form.h"

#include <cstdarg>

#include "platform/strprintf.h"
#include "ui/guithread.h"

namespace ui {

namespace {

// Creates the class that fits the kind and then applies the settings common to all kinds. The
// class chosen here is what later casts by Kind() rely on. Owner and observer are not set yet;
// Register does that.
std::unique_ptr<Control> MakeControl(const ControlSpec& s) {
  std::unique_ptr<Control> c;
  switch (s.kind) {
    case ControlKind::CheckBox:
    case ControlKind::Radio:
      c = std::make_unique<CheckBox>(s.kind, s.name, s.id, s.group, s.style);
      break;
    case ControlKind::ComboBox:
    case ControlKind::ListBox: {
      auto list = std::make_unique<ListBox>(s.kind, s.name, s.id, s.style);
      list->SetItems(s.items);
      c = std::move(list);
      break;
    }
    case ControlKind::ListView: {
      auto view = std::make_unique<ListView>(s.name, s.id, s.style);
      view->SetColumns(s.columns);
      c = std::move(view);
      break;
    }
    case ControlKind::Tree:
      c = std::make_unique<CTreeCtrlX>(s.name, s.id);
      break;
    case ControlKind::Progress:
    case ControlKind::Slider:
    case ControlKind::Spin: {
      auto range = std::make_unique<RangeControl>(s.kind, s.name, s.id, s.style);
      range->SetRange(s.min, s.max);
      c = std::move(range);
      break;
    }
    case ControlKind::Image:
      c = std::make_unique<ImageControl>(s.name, s.id);
      break;
    case ControlKind::RichText:
      c = std::make_unique<RichText>(s.name, s.id);
      break;
    case ControlKind::Label:
    case ControlKind::Edit:
    case ControlKind::Button:
    case ControlKind::GroupBox:
      c = std::make_unique<Control>(s.kind, s.name, s.id, s.style);
      break;
  }
  // Comes after the items are filled in, because a combo box's text is tied to its selection and
  // SetItems leaves none.
  c->SetText(s.text);
  c->SetTextLimit(s.limit);
  // A RichText makes itself read-only when constructed; a spec with readOnly false would undo
  // that.
  if (s.kind != ControlKind::RichText) c->SetReadOnly(s.readOnly);
  c->SetEnabled(!s.disabled);
  c->SetVisible(!s.hidden);
  return c;
}

}  // namespace

// Walks the member layout_ and not the argument, since by_spec_ keeps the addresses of the specs
// it visits.
Form::Form(const FormSpec& spec) : title_(spec.title), layout_(spec.layout) { Build(layout_); }

Form::~Form() = default;

// Visits a node before its children, so a group is registered ahead of its contents. Slots create
// no control; they only start a counter at 0 for AddControl.
void Form::Build(const LayoutNode& node) {
  if (node.type == NodeType::Control || node.type == NodeType::Group) Register(node.control);
  if (node.type == NodeType::Slot && !slots_.emplace(node.control.name, 0).second) {
    throw FormError("form \"" + title_ + "\" declares slot \"" + node.control.name + "\" twice");
  }
  for (const auto& child : node.children) Build(child);
}

// Both duplicate checks come before any change, so a throw leaves the maps and controls_ as they
// were. An empty name or id 0 means "none" and may occur many times; such a control is left out of
// that map.
Control& Form::Register(const ControlSpec& s) {
  if (!s.name.empty() && by_name_.count(s.name) != 0) {
    throw FormError("form \"" + title_ + "\" declares control \"" + s.name + "\" twice");
  }
  if (s.id != 0 && by_id_.count(s.id) != 0) {
    throw FormError("form \"" + title_ + "\" declares control id " + std::to_string(s.id) + " twice");
  }
  auto c = MakeControl(s);
  c->owner_ = this;
  // Hands on the current observer, so a control added while the form is already being rendered
  // reports its changes too.
  c->SetObserver(observer_);
  if (!s.name.empty()) by_name_[s.name] = c.get();
  if (s.id != 0) by_id_[s.id] = c.get();
  // The key is the address of the spec, so callers must pass one that outlives the control, not a
  // temporary.
  by_spec_[&s] = c.get();
  controls_.push_back(std::move(c));
  return *controls_.back();
}

Control& Form::AddControl(const std::string& slot, const LayoutNode& leaf) {
  MEDRANA_ASSERT_GUI_THREAD();
  auto it = slots_.find(slot);
  if (it == slots_.end()) throw FormError("form \"" + title_ + "\" has no slot \"" + slot + "\"");
  if (leaf.type != NodeType::Control || leaf.control.name.empty()) {
    throw FormError("form \"" + title_ + "\": only named controls can be added at run time");
  }
  // The caller's leaf may be gone after the call, so the form keeps its own copy and registers
  // that one.
  added_.push_back(leaf);
  Control* c = nullptr;
  try {
    c = &Register(added_.back().control);
  } catch (...) {
    // A duplicate name or id makes Register throw; the copy is taken back so that added_ holds no
    // spec without a control.
    added_.pop_back();
    throw;
  }
  added_by_name_[leaf.control.name] = &added_.back().control;
  // The first control added to a slot gets place 0, the second place 1.
  const int place = it->second++;
  if (observer_ != nullptr) observer_->ControlAdded(*c, slot, place);
  return *c;
}

// Takes out a control that AddControl put in; those of the fixed layout are refused with a
// FormError.
void Form::RemoveControl(const std::string& name) {
  MEDRANA_ASSERT_GUI_THREAD();
  auto added = added_by_name_.find(name);
  if (added == added_by_name_.end()) {
    throw FormError("form \"" + title_ + "\": control \"" + name + "\" was not added at run time");
  }
  Control& c = Ctl(name);
  // Told first, while the control still exists and can still be found by its name.
  if (observer_ != nullptr) observer_->ControlRemoving(c);
  // The focus is dropped without a LostFocus event.
  if (focus_ == name) focus_.clear();
  for (auto h = handlers_.begin(); h != handlers_.end();) {
    // Erasing returns the next entry, which keeps the loop's iterator valid. Handlers left behind
    // would answer for a later control of the same name.
    h = h->first.first == name ? handlers_.erase(h) : std::next(h);
  }
  by_name_.erase(name);
  if (c.Id() != 0) by_id_.erase(c.Id());
  by_spec_.erase(added->second);
  added_by_name_.erase(added);
  // Destroys the control, so this comes last: the lines above still read its id, and c dangles
  // from here on.
  std::erase_if(controls_, [&c](const std::unique_ptr<Control>& p) { return p.get() == &c; });
}

Control* Form::Find(const std::string& name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

bool Form::Has(const std::string& name) const { return Find(name) != nullptr; }

Control& Form::Ctl(const std::string& name) {
  if (Control* c = Find(name)) return *c;
  throw FormError("form \"" + title_ + "\" has no control \"" + name + "\"");
}

Control& Form::Ctl(int id) {
  auto it = by_id_.find(id);
  if (it == by_id_.end()) {
    throw FormError("form \"" + title_ + "\" has no control id " + std::to_string(id));
  }
  return *it->second;
}

// Matches by address: an equal copy of a spec finds nothing and gives null.
Control* Form::ControlFor(const ControlSpec& spec) {
  auto it = by_spec_.find(&spec);
  return it == by_spec_.end() ? nullptr : it->second;
}

// The reverse of ControlFor. The map is keyed by spec, so this is a linear search.
const ControlSpec* Form::SpecOf(const Control& control) const {
  for (const auto& [spec, c] : by_spec_) {
    if (c == &control) return spec;
  }
  return nullptr;
}

void Form::SetTextF(const std::string& name, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = VStrPrintf(format, args);
  va_end(args);
  SetText(name, text);
}

void Form::EnableAll(std::initializer_list<const char*> names, bool enabled) {
  for (const char* name : names) Enable(name, enabled);
}

// ---- Handlers ---------------------------------------------------------------

void Form::On(const std::string& control, Event event, Handler handler) {
  if (!control.empty()) Ctl(control);  // an unknown name is an error at binding time
  // One handler per control and event: binding again replaces the earlier one.
  handlers_[{control, event}] = std::move(handler);
}

// Resolves the id at once, because Fire looks handlers up by name; an unknown id throws here.
void Form::On(int id, Event event, Handler handler) { On(Ctl(id).Name(), event, std::move(handler)); }

void Form::OnCommand(int command, Handler handler) { commands_[command] = std::move(handler); }

void Form::BindTimer(int id, Handler handler) { timer_handlers_[id] = std::move(handler); }

// An event without a handler is dropped silently. An empty control name stands for the form
// itself.
void Form::Fire(const std::string& control, Event event) {
  auto it = handlers_.find({control, event});
  if (it != handlers_.end()) {
    // The copy also keeps the closure alive when the handler removes its own control.
    Handler h = it->second;  // the handler may rebind itself
    h();
  }
}

// ---- User input -------------------------------------------------------------

bool Form::UserClicks(const std::string& name) {
  // An unknown name throws, while a control that cannot be used now returns false and fires
  // nothing.
  Control& c = Ctl(name);
  if (!Usable(c)) return false;
  switch (c.Kind()) {
    case ControlKind::CheckBox: {
      auto& box = static_cast<CheckBox&>(c);
      // The state flips before Clicked fires, so the handler already reads the new value.
      box.SetCheck(!box.Checked());
      break;
    }
    case ControlKind::Radio:
      // Clicking a radio that is already checked leaves it checked, and Clicked still fires.
      static_cast<CheckBox&>(c).SetCheck(true);
      break;
    case ControlKind::Button:
      break;
    default:
      return false;
  }
  // A bound handler takes the place of the built-in OK and Cancel actions, so it has to end the
  // dialog itself if that is wanted.
  if (handlers_.count({name, Event::Clicked}) != 0) {
    Fire(name, Event::Clicked);
  } else if (c.Kind() == ControlKind::Button && c.Id() == IDOK) {
    OnOK();
  } else if (c.Kind() == ControlKind::Button && c.Id() == IDCANCEL) {
    OnCancel();
  }
  return true;
}

// The given text replaces the whole content; it is not inserted into what is there.
bool Form::UserTypes(const std::string& name, const std::string& text) {
  Control& c = Ctl(name);
  const bool typable = c.Kind() == ControlKind::Edit ||
                       (c.Kind() == ControlKind::ComboBox && c.HasStyle(kEditable));
  if (!typable || !Usable(c) || c.ReadOnly()) return false;
  // One wrong character refuses the whole input: "12a" changes nothing and is not shortened to
  // "12".
  if (c.HasStyle(kDigitsOnly) && text.find_first_not_of("0123456789") != std::string::npos) return false;
  std::string typed = text;
  // Too long a text is cut, not refused: with a limit of 5, "abcdefg" is stored as "abcde".
  if (c.TextLimit() != 0 && typed.size() > c.TextLimit()) typed.resize(c.TextLimit());
  // Typed text no longer stands for a list item. The selection goes first, as changing it may
  // touch the text, and the typed text is stored last.
  if (c.Kind() == ControlKind::ComboBox) static_cast<ListBox&>(c).SetCurSel(ListBox::kNone);
  c.SetText(typed);
  Fire(name, Event::Changed);
  return true;
}

bool Form::UserChecks(const std::string& name, bool checked) {
  auto& box = Get<CheckBox>(name);
  if (!Usable(box)) return false;
  // Already as wanted: success without an event. Otherwise a single click is enough to reach the
  // state.
  if (box.Checked() == checked) return true;
  if (box.Kind() == ControlKind::Radio && !checked) return false;  // radios are cleared by siblings
  return UserClicks(name);
}

bool Form::UserSelects(const std::string& name, int index) {
  Control& c = Ctl(name);
  if (!Usable(c)) return false;
  if (auto* list = dynamic_cast<ListBox*>(&c)) {
    // Unlike SetCurSel, the user cannot clear the selection with -1.
    if (index < 0 || index >= list->Count()) return false;
    list->SetCurSel(index);
  } else if (auto* view = dynamic_cast<ListView*>(&c)) {
    if (index < 0 || index >= view->ItemCount()) return false;
    view->SetSelectedRow(index);
  } else {
    return false;
  }
  Fire(name, Event::SelChanged);
  return true;
}

bool Form::UserSelectsItem(const std::string& name, HTREEITEM item) {
  auto& tree = Get<CTreeCtrlX>(name);
  if (!Usable(tree) || !tree.Exists(item)) return false;
  tree.SelectItem(item);
  Fire(name, Event::SelChanged);
  return true;
}

// Leaves the selection alone, so a caller that means a certain row selects it first.
bool Form::UserDoubleClicks(const std::string& name) {
  Control& c = Ctl(name);
  if (!Usable(c)) return false;
  Fire(name, Event::DoubleClick);
  return true;
}

bool Form::UserMoves(const std::string& name, int pos) {
  auto& range = Get<RangeControl>(name);
  // A progress bar shares the class but only displays, so the user cannot move it.
  if (!Usable(range) || range.Kind() == ControlKind::Progress) return false;
  // With a range of 0 to 100, a move to 150 ends at 100 and still counts as a change.
  range.SetPos(pos);
  Fire(name, Event::Changed);
  return true;
}

bool Form::UserRightClicks(const std::string& name, int index, Point where) {
  Control& c = Ctl(name);
  if (!Usable(c)) return false;
  int count = 0;
  // Combo boxes are ListBox objects too, so the kind is checked to keep them out.
  if (auto* list = dynamic_cast<ListBox*>(&c); list != nullptr && c.Kind() == ControlKind::ListBox) {
    count = list->Count();
  } else if (auto* view = dynamic_cast<ListView*>(&c)) {
    count = view->ItemCount();
  } else {
    return false;
  }
  // Index -1 is a click beside the rows: it is accepted and the selection stays.
  if (index < -1 || index >= count) return false;
  if (index >= 0) {
    const bool selected = c.Kind() == ControlKind::ListBox ? static_cast<ListBox&>(c).GetSel(index)
                                                           : static_cast<ListView&>(c).IsRowSelected(index);
    // A click on a selected row keeps a multiple selection whole. On another row the selection
    // moves first, so SelChanged is handled before RightClick.
    if (!selected) UserSelects(name, index);
  }
  c.SetEventPoint(where);
  Fire(name, Event::RightClick);
  return true;
}

bool Form::UserRightClicksItem(const std::string& name, HTREEITEM item, Point where) {
  auto& tree = Get<CTreeCtrlX>(name);
  if (!Usable(tree) || (item != kNoItem && !tree.Exists(item))) return false;
  // The same order as for lists: SelChanged for a newly chosen item, then RightClick. kNoItem is a
  // click on empty space.
  if (item != kNoItem && tree.GetSelectedItem() != item) UserSelectsItem(name, item);
  tree.SetEventPoint(where);
  Fire(name, Event::RightClick);
  return true;
}

bool Form::UserMovesMouse(const std::string& name, Point at) {
  auto& image = Get<ImageControl>(name);
  // In an image 4 wide and 3 high, x may be 0 to 3 and y 0 to 2; other points fire nothing.
  if (!Usable(image) || !image.Contains(at)) return false;
  image.SetEventPoint(at);
  Fire(name, Event::MouseMove);
  return true;
}

// The way to click an image, which UserClicks refuses. The point is stored first so that the
// handler can read EventPoint.
bool Form::UserClicksAt(const std::string& name, Point at) {
  auto& image = Get<ImageControl>(name);
  if (!Usable(image) || !image.Contains(at)) return false;
  image.SetEventPoint(at);
  Fire(name, Event::Clicked);
  return true;
}

bool Form::UserSelectsMany(const std::string& name, const std::vector<int>& indexes) {
  if (auto* view = dynamic_cast<ListView*>(&Ctl(name))) {
    if (!Usable(*view) || !view->HasStyle(kMultiSelect)) return false;
    // All indexes are checked before the selection is touched, so one bad index leaves it
    // unchanged.
    for (int i : indexes) {
      if (i < 0 || i >= view->ItemCount()) return false;
    }
    // Index -1 means all rows. The old selection is cleared, the new rows are added, and a single
    // SelChanged covers the lot; an empty list just clears.
    view->SetRowSelected(-1, false);
    for (int i : indexes) view->SetRowSelected(i, true);
    Fire(name, Event::SelChanged);
    return true;
  }
  auto& list = Get<ListBox>(name);
  if (!Usable(list) || !list.HasStyle(kMultiSelect)) return false;
  for (int i : indexes) {
    if (i < 0 || i >= list.Count()) return false;
  }
  list.SetSel(-1, false);
  for (int i : indexes) list.SetSel(i, true);
  Fire(name, Event::SelChanged);
  return true;
}

bool Form::UserFocuses(const std::string& name) {
  Control& c = Ctl(name);
  if (!Usable(c)) return false;
  if (focus_ == name) return true;
  const std::string previous = focus_;
  // Set before either event, so the LostFocus handler already sees the new focus. The old name was
  // copied because this overwrites it.
  focus_ = name;
  if (!previous.empty()) Fire(previous, Event::LostFocus);
  Fire(name, Event::GotFocus);
  return true;
}

// The user's counterpart of Minimize: this one fires the event and does not tell the observer,
// Minimize does the reverse.
void Form::UserMinimizes() {
  if (minimized_) return;
  minimized_ = true;
  Fire({}, Event::Minimized);
}

void Form::UserRestores() {
  if (!minimized_) return;
  minimized_ = false;
  Fire({}, Event::Restored);
}

bool Form::UserPressesKey(const std::string& keys) {
  if (accelerators_ == nullptr) return false;
  auto command = accelerators_->Translate(keys);
  return command && RouteCommand(*command, CommandSource::Accelerator);
}

bool Form::RouteCommand(int command, CommandSource source) {
  const bool from_menu = source == CommandSource::Menu || source == CommandSource::Accelerator;
  // The menu can veto only commands it contains, and only when they come from the menu or a
  // shortcut. Other sources skip this check.
  if (from_menu && menu_ != nullptr && menu_->Contains(command) && !menu_->CanRun(command)) {
    return false;
  }
  auto it = commands_.find(command);
  if (it == commands_.end()) return false;
  // Copied so that the handler may rebind its own command while it runs.
  Handler h = it->second;
  h();
  return true;
}

// ---- Window -----------------------------------------------------------------

void Form::SetTitle(const std::string& title) {
  MEDRANA_ASSERT_GUI_THREAD();
  if (title_ == title) return;
  title_ = title;
  if (observer_ != nullptr) observer_->FormChanged(*this, FormAspect::Title);
}

void Form::Initialize() {
  if (initialized_) return;
  // Set before the call, so a Show from inside OnInitDialog does not start it again.
  initialized_ = true;
  OnInitDialog();
}

void Form::Show() {
  MEDRANA_ASSERT_GUI_THREAD();
  Initialize();
  if (visible_) return;
  visible_ = true;
  if (observer_ != nullptr) observer_->FormChanged(*this, FormAspect::Visible);
  Fire({}, Event::Show);
}

// Fires no Close event; EndDialog does that itself.
void Form::Hide() {
  MEDRANA_ASSERT_GUI_THREAD();
  if (!visible_) return;
  visible_ = false;
  if (observer_ != nullptr) observer_->FormChanged(*this, FormAspect::Visible);
}

void Form::MoveTo(Point where) {
  MEDRANA_ASSERT_GUI_THREAD();
  position_ = where;
  if (observer_ != nullptr) observer_->FormChanged(*this, FormAspect::Position);
}

void Form::Minimize() {
  MEDRANA_ASSERT_GUI_THREAD();
  if (minimized_) return;
  minimized_ = true;
  if (observer_ != nullptr) observer_->FormChanged(*this, FormAspect::WindowState);
}

void Form::Restore() {
  MEDRANA_ASSERT_GUI_THREAD();
  if (!minimized_) return;
  minimized_ = false;
  if (observer_ != nullptr) observer_->FormChanged(*this, FormAspect::WindowState);
}

void Form::BringToFront() {
  MEDRANA_ASSERT_GUI_THREAD();
  if (observer_ != nullptr) observer_->FormChanged(*this, FormAspect::Raised);
}

void Form::SetFocus(const std::string& name) {
  MEDRANA_ASSERT_GUI_THREAD();
  if (!name.empty()) Ctl(name);  // an unknown name is a programming error
  if (focus_ == name) return;
  focus_ = name;
  if (observer_ != nullptr) observer_->FormChanged(*this, FormAspect::Focus);
}

void Form::SetTimer(int id, int ms) {
  MEDRANA_ASSERT_GUI_THREAD();
  // Zero and negative intervals become 1 ms. Setting a running id again replaces its interval.
  timers_[id] = ms < 1 ? 1 : ms;
  if (observer_ != nullptr) observer_->FormChanged(*this, FormAspect::Timers);
}

bool Form::KillTimer(int id) {
  MEDRANA_ASSERT_GUI_THREAD();
  if (timers_.erase(id) == 0) return false;
  if (observer_ != nullptr) observer_->FormChanged(*this, FormAspect::Timers);
  return true;
}

bool Form::TimerElapses(int id) {
  // A tick that arrives after KillTimer finds no entry and is ignored.
  if (timers_.count(id) == 0) return false;
  auto it = timer_handlers_.find(id);
  if (it != timer_handlers_.end()) {
    Handler h = it->second;  // the handler may kill or rebind its timer
    h();
  }
  // True means the timer is set, even if no handler is bound to it.
  return true;
}

void Form::SetMenu(Menu* menu) {
  menu_ = menu;
  if (observer_ != nullptr) observer_->FormChanged(*this, FormAspect::Menu);
}

// Prepares the form for another run: OnInitDialog will run again at the next Show, and the earlier
// result is forgotten.
void Form::BeginModal() {
  initialized_ = false;
  ended_ = false;
  result_ = 0;
}

void Form::EndDialog(int result) {
  MEDRANA_ASSERT_GUI_THREAD();
  // The result is stored before Hide, so an observer told of the hiding can already read it. The
  // Close handler runs last, with the form ended and hidden.
  ended_ = true;
  result_ = result;
  Hide();
  if (observer_ != nullptr) observer_->FormChanged(*this, FormAspect::Ended);
  Fire({}, Event::Close);
}

void Form::SetObserver(FormObserver* observer) {
  observer_ = observer;
  // Existing controls are switched here; later ones get the observer in Register.
  for (auto& c : controls_) c->SetObserver(observer);
}

// Unchecks the radios of one group across the whole form, wherever they stand in the layout, and
// spares the one given as except.
void Form::ClearRadioGroup(const std::string& group, const CheckBox* except) {
  for (auto& c : controls_) {
    if (c->Kind() != ControlKind::Radio || c.get() == except) continue;
    // MakeControl builds radios as CheckBox objects, which makes the cast valid after the kind
    // test.
    auto* radio = static_cast<CheckBox*>(c.get());
    if (radio->Group() == group) radio->SetCheck(false);
  }
}

}  // namespace ui

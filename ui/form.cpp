#include "ui/form.h"

#include <cstdio>

#include "ui/guithread.h"

namespace ui {

namespace {

std::unique_ptr<Control> MakeControl(const ControlSpec& s) {
  std::unique_ptr<Control> c;
  switch (s.kind) {
    case ControlKind::CheckBox:
    case ControlKind::Radio:
      c = std::make_unique<CheckBox>(s.kind, s.name, s.id, s.group);
      break;
    case ControlKind::ComboBox:
    case ControlKind::ListBox: {
      auto list = std::make_unique<ListBox>(s.kind, s.name, s.id, s.style);
      list->SetItems(s.items);
      c = std::move(list);
      break;
    }
    case ControlKind::ListView: {
      auto view = std::make_unique<ListView>(s.name, s.id);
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
    case ControlKind::Label:
    case ControlKind::Edit:
    case ControlKind::Button:
    case ControlKind::GroupBox:
      c = std::make_unique<Control>(s.kind, s.name, s.id, s.style);
      break;
  }
  c->SetText(s.text);
  c->SetTextLimit(s.limit);
  c->SetReadOnly(s.readOnly);
  c->SetEnabled(!s.disabled);
  c->SetVisible(!s.hidden);
  return c;
}

}  // namespace

Form::Form(const FormSpec& spec) : title_(spec.title), layout_(spec.layout) { Build(layout_); }

Form::~Form() = default;

void Form::Build(const LayoutNode& node) {
  if (node.type == NodeType::Control || node.type == NodeType::Group) {
    const ControlSpec& s = node.control;
    auto c = MakeControl(s);
    c->owner_ = this;
    if (!s.name.empty() && !by_name_.emplace(s.name, c.get()).second) {
      throw FormError("form \"" + title_ + "\" declares control \"" + s.name + "\" twice");
    }
    if (s.id != 0 && !by_id_.emplace(s.id, c.get()).second) {
      throw FormError("form \"" + title_ + "\" declares control id " + std::to_string(s.id) + " twice");
    }
    by_spec_[&s] = c.get();
    controls_.push_back(std::move(c));
  }
  for (const auto& child : node.children) Build(child);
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

Control* Form::ControlFor(const ControlSpec& spec) {
  auto it = by_spec_.find(&spec);
  return it == by_spec_.end() ? nullptr : it->second;
}

void Form::SetTextF(const std::string& name, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof buffer) {
    SetText(name, buffer);
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  big.resize(static_cast<std::size_t>(n));
  SetText(name, big);
}

void Form::EnableAll(std::initializer_list<const char*> names, bool enabled) {
  for (const char* name : names) Enable(name, enabled);
}

// ---- Handlers ---------------------------------------------------------------

void Form::On(const std::string& control, Event event, Handler handler) {
  if (!control.empty()) Ctl(control);  // an unknown name is an error at binding time
  handlers_[{control, event}] = std::move(handler);
}

void Form::On(int id, Event event, Handler handler) { On(Ctl(id).Name(), event, std::move(handler)); }

void Form::OnCommand(int command, Handler handler) { commands_[command] = std::move(handler); }

void Form::Fire(const std::string& control, Event event) {
  auto it = handlers_.find({control, event});
  if (it != handlers_.end()) {
    Handler h = it->second;  // the handler may rebind itself
    h();
  }
}

// ---- User input -------------------------------------------------------------

bool Form::UserClicks(const std::string& name) {
  Control& c = Ctl(name);
  if (!Usable(c)) return false;
  switch (c.Kind()) {
    case ControlKind::CheckBox: {
      auto& box = static_cast<CheckBox&>(c);
      box.SetCheck(!box.Checked());
      break;
    }
    case ControlKind::Radio:
      static_cast<CheckBox&>(c).SetCheck(true);
      break;
    case ControlKind::Button:
      break;
    default:
      return false;
  }
  if (handlers_.count({name, Event::Clicked}) != 0) {
    Fire(name, Event::Clicked);
  } else if (c.Kind() == ControlKind::Button && c.Id() == IDOK) {
    OnOK();
  } else if (c.Kind() == ControlKind::Button && c.Id() == IDCANCEL) {
    OnCancel();
  }
  return true;
}

bool Form::UserTypes(const std::string& name, const std::string& text) {
  Control& c = Ctl(name);
  const bool typable = c.Kind() == ControlKind::Edit ||
                       (c.Kind() == ControlKind::ComboBox && c.HasStyle(kEditable));
  if (!typable || !Usable(c) || c.ReadOnly()) return false;
  std::string typed = text;
  if (c.TextLimit() != 0 && typed.size() > c.TextLimit()) typed.resize(c.TextLimit());
  if (c.Kind() == ControlKind::ComboBox) static_cast<ListBox&>(c).SetCurSel(ListBox::kNone);
  c.SetText(typed);
  Fire(name, Event::Changed);
  return true;
}

bool Form::UserChecks(const std::string& name, bool checked) {
  auto& box = Get<CheckBox>(name);
  if (!Usable(box)) return false;
  if (box.Checked() == checked) return true;
  if (box.Kind() == ControlKind::Radio && !checked) return false;  // radios are cleared by siblings
  return UserClicks(name);
}

bool Form::UserSelects(const std::string& name, int index) {
  Control& c = Ctl(name);
  if (!Usable(c)) return false;
  if (auto* list = dynamic_cast<ListBox*>(&c)) {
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

bool Form::UserDoubleClicks(const std::string& name) {
  Control& c = Ctl(name);
  if (!Usable(c)) return false;
  Fire(name, Event::DoubleClick);
  return true;
}

bool Form::UserMoves(const std::string& name, int pos) {
  auto& range = Get<RangeControl>(name);
  if (!Usable(range) || range.Kind() == ControlKind::Progress) return false;
  range.SetPos(pos);
  Fire(name, Event::Changed);
  return true;
}

bool Form::UserPressesKey(const std::string& keys) {
  if (accelerators_ == nullptr) return false;
  auto command = accelerators_->Translate(keys);
  return command && RouteCommand(*command, CommandSource::Accelerator);
}

bool Form::RouteCommand(int command, CommandSource source) {
  const bool from_menu = source == CommandSource::Menu || source == CommandSource::Accelerator;
  if (from_menu && menu_ != nullptr && menu_->Contains(command) && !menu_->CanRun(command)) {
    return false;
  }
  auto it = commands_.find(command);
  if (it == commands_.end()) return false;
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

void Form::SetMenu(Menu* menu) {
  menu_ = menu;
  if (observer_ != nullptr) observer_->FormChanged(*this, FormAspect::Menu);
}

void Form::BeginModal() {
  initialized_ = false;
  ended_ = false;
  result_ = 0;
}

void Form::EndDialog(int result) {
  MEDRANA_ASSERT_GUI_THREAD();
  ended_ = true;
  result_ = result;
  Hide();
  if (observer_ != nullptr) observer_->FormChanged(*this, FormAspect::Ended);
  Fire({}, Event::Close);
}

void Form::SetObserver(FormObserver* observer) {
  observer_ = observer;
  for (auto& c : controls_) c->SetObserver(observer);
}

void Form::ClearRadioGroup(const std::string& group, const CheckBox* except) {
  for (auto& c : controls_) {
    if (c->Kind() != ControlKind::Radio || c.get() == except) continue;
    auto* radio = static_cast<CheckBox*>(c.get());
    if (radio->Group() == group) radio->SetCheck(false);
  }
}

}  // namespace ui

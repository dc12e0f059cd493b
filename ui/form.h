// Form: a dialog's controls, built from its layout description, with the
// handlers the dialog binds to them.
//
// A dialog is one class deriving Form (or PropertySheet / PropertyPage):
//
//   class DlgPort : public ui::Form {
//    public:
//     DlgPort() : Form(resources::PortForm()) {
//       Bind<DlgPort>({{"baud", ui::Event::SelChanged, &DlgPort::OnBaud},
//                      {"test", ui::Event::Clicked, &DlgPort::OnTest}});
//     }
//    protected:
//     void OnInitDialog() override { ... }
//     void OnOK() override { if (Gather()) EndDialog(ui::IDOK); }
//   };
//
// Controls are found by name or template id; an unknown name or a control of
// another kind than asked for throws FormError (a programming error that the
// dialog's first test run shows). User input arrives through the User*
// methods (called by the renderer, or by a test script): they act only on
// enabled, visible controls, change the state and then run the bound handler.
// A button with no handler bound ends the form when its id is IDOK or
// IDCANCEL (through OnOK / OnCancel).
#pragma once

#include <cstdarg>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/control.h"
#include "ui/controls_more.h"
#include "ui/layout.h"
#include "ui/menu.h"
#include "ui/treectrlx.h"

namespace ui {

class FormError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

enum class CommandSource : uint8_t { Menu, Accelerator, Tray, Code };

enum class FormAspect : uint8_t {
  Title, Visible, Position, Ended, Menu, ActivePage,
  Timers,       // a timer was set or killed
  Focus,        // the focused control changed
  WindowState,  // minimised or restored
  Raised,       // brought to the front
};

class FormObserver : public ControlObserver {
 public:
  virtual void FormChanged(Form& form, FormAspect aspect) = 0;
  // A control added at run time as the `place`-th control of `slot`.
  virtual void ControlAdded(Control& control, const std::string& slot, int place) {
    (void)control, (void)slot, (void)place;
  }
  // A control added at run time is about to go.
  virtual void ControlRemoving(Control& control) { (void)control; }

 protected:
  ~FormObserver() override = default;
};

class Form {
 public:
  using Handler = std::function<void()>;

  template <class D>
  struct MessageEntry {
    std::string control;  // empty: the form itself (Show, Close)
    Event event;
    void (D::*handler)();
  };
  template <class D>
  struct CommandEntry {
    int command;
    void (D::*handler)();
  };

  explicit Form(const FormSpec& spec);
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  // ---- Controls
  bool Has(const std::string& name) const;
  Control& Ctl(const std::string& name);
  Control& Ctl(int id);
  template <class T>
  T& Get(const std::string& name) { return Cast<T>(Ctl(name)); }
  template <class T>
  T& Get(int id) { return Cast<T>(Ctl(id)); }
  const std::vector<std::unique_ptr<Control>>& Controls() const { return controls_; }
  const LayoutNode& Layout() const { return layout_; }
  // The control built for a layout leaf (renderers walk the layout).
  Control* ControlFor(const ControlSpec& spec);
  const ControlSpec* SpecOf(const Control& control) const;

  // Shortcuts used by nearly every dialog.
  std::string Text(const std::string& name) { return Ctl(name).Text(); }
  void SetText(const std::string& name, const std::string& text) { Ctl(name).SetText(text); }
  // printf-style show of a value: SetTextF("rate", "%u", rate).
  void SetTextF(const std::string& name, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  bool IsChecked(const std::string& name) { return Get<CheckBox>(name).Checked(); }
  void SetCheck(const std::string& name, bool checked) { Get<CheckBox>(name).SetCheck(checked); }
  void Enable(const std::string& name, bool enabled) { Ctl(name).SetEnabled(enabled); }
  void EnableAll(std::initializer_list<const char*> names, bool enabled);
  void ShowControl(const std::string& name, bool visible) { Ctl(name).SetVisible(visible); }

  // ---- Controls added at run time, into a Slot of the layout. The leaf is
  // a control node (lay::Button, lay::Edit, ...); its name and id must be
  // new to the form. Only such controls may be removed.
  Control& AddControl(const std::string& slot, const LayoutNode& leaf);
  void RemoveControl(const std::string& name);
  bool HasSlot(const std::string& slot) const { return slots_.count(slot) != 0; }

  // ---- Handlers
  void On(const std::string& control, Event event, Handler handler);
  void On(int id, Event event, Handler handler);
  void OnCommand(int command, Handler handler);
  // True when a handler is bound to `command`.
  bool HasCommand(int command) const { return commands_.count(command) != 0; }
  // Runs `handler` each time timer `id` elapses.
  void BindTimer(int id, Handler handler);
  template <class D>
  void Bind(std::initializer_list<MessageEntry<D>> entries) {
    for (const auto& e : entries) {
      D* self = static_cast<D*>(this);
      On(e.control, e.event, [self, h = e.handler] { (self->*h)(); });
    }
  }
  template <class D>
  void BindCommands(std::initializer_list<CommandEntry<D>> entries) {
    for (const auto& e : entries) {
      D* self = static_cast<D*>(this);
      OnCommand(e.command, [self, h = e.handler] { (self->*h)(); });
    }
  }

  // ---- User input (renderer, test scripts). False when the control cannot
  // take it (disabled, hidden, read-only, index outside the list).
  bool UserClicks(const std::string& name);
  bool UserTypes(const std::string& name, const std::string& text);
  bool UserChecks(const std::string& name, bool checked);
  bool UserSelects(const std::string& name, int index);  // list, combo, list view row
  bool UserSelectsItem(const std::string& name, HTREEITEM item);
  bool UserDoubleClicks(const std::string& name);
  bool UserMoves(const std::string& name, int pos);  // slider, spin
  bool UserChoosesMenu(int command) { return RouteCommand(command, CommandSource::Menu); }
  bool UserPressesKey(const std::string& keys);
  // Close box or Esc: OnCancel.
  void UserCloses() { OnCancel(); }
  // Right-click on row `index` of a list box or list view (-1: below the
  // rows) at screen point `where`: the row is selected (SelChanged when it
  // changed), then RightClick runs with EventPoint() = where.
  bool UserRightClicks(const std::string& name, int index, Point where);
  bool UserRightClicksItem(const std::string& name, HTREEITEM item, Point where);
  // The mouse moves over, or clicks, pixel `at` of an image (MouseMove, Clicked).
  bool UserMovesMouse(const std::string& name, Point at);
  bool UserClicksAt(const std::string& name, Point at);
  // A multi-select list box: exactly these items selected, then SelChanged.
  bool UserSelectsMany(const std::string& name, const std::vector<int>& indexes);
  // The user moves the focus to the control: LostFocus on the one that had
  // it, then GotFocus.
  bool UserFocuses(const std::string& name);
  // The user minimises or restores the window (Minimized, Restored).
  void UserMinimizes();
  void UserRestores();

  // ---- Commands. The one way menu clicks, accelerators and tray choices
  // reach handlers: an item of the form's menu that cannot run (grayed,
  // disabled or deleted) is refused; otherwise the command's handler runs.
  // Windows that gate commands further override this.
  virtual bool RouteCommand(int command, CommandSource source);

  // ---- Window
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title);
  bool Visible() const { return visible_; }
  // Shows a created form (first time: OnInitDialog runs before).
  void Show();
  void Hide();
  // Moves the window's top-left corner, keeping its size.
  void MoveTo(Point where);
  Point Position() const { return position_; }
  void Minimize();
  void Restore();
  bool Minimized() const { return minimized_; }
  // Raises the window above the others and activates it.
  void BringToFront();

  // ---- Keyboard focus: the named control takes it ("" : none). Setting it
  // fires no event.
  void SetFocus(const std::string& name);
  const std::string& Focused() const { return focus_; }

  // ---- Timers. SetTimer starts (or restarts) timer `id`, elapsing every
  // `ms` milliseconds while the form has a window; the backend calls
  // TimerElapses, which runs the bound handler.
  void SetTimer(int id, int ms);
  bool KillTimer(int id);
  const std::map<int, int>& Timers() const { return timers_; }  // id -> ms
  // False when timer `id` is not set (a late tick after KillTimer).
  bool TimerElapses(int id);

  void SetMenu(Menu* menu);
  Menu* GetMenu() const { return menu_; }
  void SetAccelerators(const AcceleratorTable* table) { accelerators_ = table; }
  const AcceleratorTable* Accelerators() const { return accelerators_; }

  // ---- Modal life. EndDialog records the result, hides the form and fires
  // Close; the backend's modal loop then returns the result.
  void EndDialog(int result);
  bool Ended() const { return ended_; }
  int Result() const { return result_; }

  // Backends: runs OnInitDialog once (at creation, even hidden).
  void Initialize();
  bool Initialized() const { return initialized_; }
  // Backends: a modal run begins; OnInitDialog runs again, as for a new window.
  virtual void BeginModal();
  void SetObserver(FormObserver* observer);
  FormObserver* Observer() const { return observer_; }
  // Property sheets return their pages.
  virtual std::vector<Form*> Pages() { return {}; }

  // Radio buttons of one group exclude each other.
  void ClearRadioGroup(const std::string& group, const CheckBox* except);

 protected:
  virtual void OnInitDialog() {}
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  void Fire(const std::string& control, Event event);

 private:
  template <class T>
  T& Cast(Control& c) {
    if (auto* t = dynamic_cast<T*>(&c)) return *t;
    throw FormError("control \"" + c.Name() + "\" is a " + KindName(c.Kind()));
  }
  Control* Find(const std::string& name) const;
  void Build(const LayoutNode& node);
  Control& Register(const ControlSpec& spec);
  bool Usable(const Control& c) const { return c.Enabled() && c.Visible(); }

  std::string title_;
  LayoutNode layout_;
  std::vector<std::unique_ptr<Control>> controls_;
  std::map<std::string, Control*> by_name_;
  std::map<int, Control*> by_id_;
  std::map<const ControlSpec*, Control*> by_spec_;
  std::map<std::pair<std::string, Event>, Handler> handlers_;
  std::map<int, Handler> commands_;
  std::map<int, Handler> timer_handlers_;
  std::map<int, int> timers_;
  std::map<std::string, int> slots_;        // slot -> controls added so far
  std::deque<LayoutNode> added_;            // leaves of run-time controls (stable addresses)
  std::map<std::string, const ControlSpec*> added_by_name_;
  std::string focus_;
  bool minimized_ = false;
  Menu* menu_ = nullptr;
  const AcceleratorTable* accelerators_ = nullptr;
  FormObserver* observer_ = nullptr;
  Point position_;
  bool visible_ = false;
  bool initialized_ = false;
  bool ended_ = false;
  int result_ = 0;
};

}  // namespace ui

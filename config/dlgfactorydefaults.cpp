/*
 * Reads, writes and checks one factory-default entry at a time. Each button handler first turns
 * its boxes into numbers or stops there; word parameters and flags then share Read, Write and
 * Validate. These build a command for RunCommand: its body runs on the worker, and the function it
 * returns runs on the GUI thread, which is where the controls are touched. Write reports through
 * the tie instead, because a write may finish after the dialog has closed.
 */
#include "config/dlgfactorydefaults.h"

#include "config/catalogue.h"
#include "link/hcmd.h"
#include "ui/readfields.h"
#include "ui/valuex.h"

namespace {

constexpr uint32_t kReadMs = 7000;
constexpr uint8_t kTries = 5;

ui::FormSpec FactoryDefaultsForm() {
  using namespace ui::lay;
  auto number = [](const char* name, int id) { return Edit(name, id).Width(8).FixedPitch(); };
  return {"Factory Default Settings",
          Col({Group("Settings - Parameter",
                     Col({Grid(2, {Text("Index"), number("index", 1614), Text("Value"), number("value", 1575)}),
                          Row({Button("pset", "Set", 1372), Button("pvalidate", "Validate", 1373),
                               Button("preadcur", "Read (Cur)", 1615), Button("preadfac", "Read (Factory)", 1622)})})),
               Group("Settings - Flags",
                     Col({Grid(2, {Text("Index"), number("findex", 1616), Text("Offset"), number("foffset", 1620)}),
                          Check("fvalue", "Value", 1618),
                          Row({Button("fset", "Set", 1619), Button("fvalidate", "Validate", 1375),
                               Button("freadcur", "Read (Cur)", 1617),
                               Button("freadfac", "Read (Factory)", 1623)})}))})};
}

void ErrorBox(ui::Ui& ui, const std::string& text) { ui.MessageBox(text, "Error", ui::MsgIcon::Error); }

}  // namespace

DlgFactoryDefaults::DlgFactoryDefaults(ui::Ui& ui) : Form(FactoryDefaultsForm()), ui_(ui), worker_(ui) {
  Bind<DlgFactoryDefaults>({{"pset", ui::Event::Clicked, &DlgFactoryDefaults::OnParamSet},
                            {"pvalidate", ui::Event::Clicked, &DlgFactoryDefaults::OnParamValidate},
                            {"preadcur", ui::Event::Clicked, &DlgFactoryDefaults::OnParamReadCur},
                            {"preadfac", ui::Event::Clicked, &DlgFactoryDefaults::OnParamReadFactory},
                            {"fset", ui::Event::Clicked, &DlgFactoryDefaults::OnFlagSet},
                            {"fvalidate", ui::Event::Clicked, &DlgFactoryDefaults::OnFlagValidate},
                            {"freadcur", ui::Event::Clicked, &DlgFactoryDefaults::OnFlagReadCur},
                            {"freadfac", ui::Event::Clicked, &DlgFactoryDefaults::OnFlagReadFactory}});
}

int DlgFactoryDefaults::DoModal(HCmd* link) {
  link_ = link;
  const int result = ui_.RunModal(*this);
  worker_.Close();
  return result;
}

// Every command waits for the modem: it runs on the worker, the eight
// buttons unavailable meanwhile, and its outcome is shown on the GUI thread.
void DlgFactoryDefaults::RunCommand(ui::DialogWorker::Command command) {
  worker_.RunCommand(*this, {"pset", "pvalidate", "preadcur", "preadfac", "fset", "fvalidate", "freadcur", "freadfac"},
                     std::move(command));
}

std::optional<uint16_t> DlgFactoryDefaults::ParamIndex() {
  const auto v = ui::CheckNumber(ui_, Text("index"), {0, 0xFFFF, 10, fdd::kIndexRange});
  if (!v) return std::nullopt;
  return static_cast<uint16_t>(*v);
}

std::optional<uint16_t> DlgFactoryDefaults::ParamValue() {
  const auto v = ui::CheckNumber(ui_, Text("value"), {0, 0xFFFF, 10, fdd::kValueRange});
  if (!v) return std::nullopt;
  return static_cast<uint16_t>(*v);
}

// Both boxes are read before either is judged, so one message covers both. Flag word 2 with bit 14
// gives 2 x 256 + 14 = 526; word 0 or 5, or bit 16, is refused.
std::optional<uint16_t> DlgFactoryDefaults::FlagId() {
  const auto word = ui::ReadNumber(Text("findex"), {1, 4});
  const auto bit = ui::ReadNumber(Text("foffset"), {0, 15});
  if (!word || !bit) {
    ErrorBox(ui_, fdd::kFlagRange);
    return std::nullopt;
  }
  return cfg::FlagId(static_cast<uint8_t>(*word), static_cast<uint8_t>(*bit));
}

// The worker gets copies of the link, table and index, and show runs later on the GUI thread with
// the word read. A null link and a result other than one word end in the same "Error" box, and
// show is then not called.
void DlgFactoryDefaults::Read(uint8_t table, uint16_t index, const char* field,
                              std::function<void(uint16_t value)> show) {
  HCmd* link = link_;
  if (field != nullptr) ui::ShowUnread(Ctl(field));
  RunCommand([this, link, table, index, show = std::move(show)](std::stop_token) -> std::function<void()> {
    uint16_t value = 0;
    if (link == nullptr || link->GetParam(table, index, &value, 1, kReadMs, 0, kTries) != 1) {
      return [this] { ErrorBox(ui_, "Error"); };
    }
    return [show, value] { show(value); };
  });
}

void DlgFactoryDefaults::Write(uint16_t index, uint16_t value) {
  const std::string what = "This Operation will Set Factory Defaults\n\nindex " + std::to_string(index) +
                           ": " + std::to_string(value);
  // Only Yes goes on; another answer leaves before a command is started.
  if (ui_.MessageBox(what, fdd::kConfirmCaption, ui::MsgIcon::Warning, ui::MsgButtons::YesNo) != ui::IDYES) return;
  HCmd* link = link_;
  // A write-once value: never cut by a close; the dialog is reached only
  // through the tie.
  RunCommand([this, tie = worker_.Tie(), link, index, value](std::stop_token) -> std::function<void()> {
    bool ok = false;
    {
      const ui::Uncut uncut(tie);
      if (!uncut.Entered()) return {};  // closed first: nothing went out
      // A null link counts as a failed write, so it gets the same box and log line as a SetParam
      // that fails.
      ok = link != nullptr && link->SetParam(cfg::kTableDefaults, index, &value, 1, 0, kTries);
    }
    const std::string line =
        "Factory Default Settings: index " + std::to_string(index) + (ok ? " written" : " not written");
    // Tell gets both forms of the outcome: the function for an open dialog, which stays silent on
    // success, and the line for the opener's log after a close.
    tie.Tell(
        [this, ok] {
          if (!ok) ErrorBox(ui_, "Error");
        },
        line);
    // Tell has already delivered the outcome, so RunCommand gets nothing to show.
    return {};
  });
}

// The caller has to pass the kind, because the same marker means opposite things: 0xFF is "not
// set" for a word but "set" for a flag, and 0 is the reverse. Read gets no field name here, so the
// boxes keep what they show.
void DlgFactoryDefaults::Validate(uint16_t index, bool flag) {
  Read(cfg::kTableDefaultSet, index, nullptr, [this, flag](uint16_t marker) {
    const bool set = flag ? marker != 0 : marker != 0xFF;
    ui_.MessageBox(set ? fdd::kWasSet : fdd::kWasNotSet, fdd::kVerifyCaption,
                   set ? ui::MsgIcon::Warning : ui::MsgIcon::Error);
  });
}

void DlgFactoryDefaults::OnParamSet() {
  // A refused index returns before the value box is read, so one click raises at most one refusal
  // message.
  const auto index = ParamIndex();
  if (!index) return;
  const auto value = ParamValue();
  if (value) Write(*index, *value);
}

void DlgFactoryDefaults::OnParamValidate() {
  if (const auto index = ParamIndex()) Validate(*index, false);
}

void DlgFactoryDefaults::OnParamReadCur() {
  const auto index = ParamIndex();
  if (!index) return;
  Read(cfg::kTableMain, *index, "value", [this](uint16_t v) { SetTextF("value", "%u", v); });
}

void DlgFactoryDefaults::OnParamReadFactory() {
  const auto index = ParamIndex();
  if (!index) return;
  Read(cfg::kTableDefaults, *index, "value", [this](uint16_t v) { SetTextF("value", "%u", v); });
}

void DlgFactoryDefaults::OnFlagSet() {
  // A flag is written as a whole word, 1 or 0, at its flag id, through the same Write as a
  // parameter.
  if (const auto id = FlagId()) Write(*id, IsChecked("fvalue") ? 1 : 0);
}

void DlgFactoryDefaults::OnFlagValidate() {
  if (const auto id = FlagId()) Validate(*id, true);
}

void DlgFactoryDefaults::OnFlagReadCur() {
  const auto id = FlagId();
  if (!id) return;
  Read(cfg::kTableMain, *id, "fvalue", [this](uint16_t v) { SetCheck("fvalue", v != 0); });
}

void DlgFactoryDefaults::OnFlagReadFactory() {
  const auto id = FlagId();
  if (!id) return;
  Read(cfg::kTableDefaults, *id, "fvalue", [this](uint16_t v) { SetCheck("fvalue", v != 0); });
}

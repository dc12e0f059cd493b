/*
 * Describes two PHY configuration pages as data and adds direct register access to one of them.
 * The label tables feed both the form builders and the field bindings, so a control and the word
 * or flag it shows share one entry. Each PageSpec then goes to the ParamPage constructor, which
 * runs the reads, writes and commit. Register accesses bypass those chains: a click handler checks
 * the typed values on the GUI thread, a job talks to the modem on the worker, and the closure it
 * hands back updates the controls on the GUI thread.
 */
#include "config/phypages.h"

#include <string>

#include "config/pageform.h"
#include "link/hcmd.h"
#include "ui/valuex.h"

namespace cfg {

namespace {

using namespace ui::lay;
using ui::LayoutNode;

// "Byte #1".."Byte #10" on the left, "Byte #11".."Byte #20" on the right.
// Four columns of five bytes, numbered down each column.
LayoutNode ByteColumns() {
  // Eight cells per grid row make four label and edit pairs. The cells are added row by row, so
  // row 2 takes bytes 2, 7, 12 and 17 for the numbers to run down the columns. The names byte1 to
  // byte20 must match the "byte" prefix of the PhyBytes binding.
  LayoutNode grid = Grid(8, {});
  for (int row = 1; row <= 5; ++row) {
    for (int n : {row, row + 5, row + 10, row + 15}) {
      grid.children.push_back(Text("Byte #" + std::to_string(n)));
      grid.children.push_back(Edit("byte" + std::to_string(n)).Limit(2).Width(3).FixedPitch());
    }
  }
  return grid;
}

// Appends one range per flag block, so whole blocks are transferred even where the page shows only
// some of their flags.
void AddFlagBlocks(std::vector<ParamRange>& ranges) {
  for (uint16_t block : kFlagBlocks) ranges.push_back(Range(kTableMain, block, kFlagBlockItems));
}

// Label, control name and main-table index. The name creates the edit and later binds it, so an
// entry added here appears in both.
constexpr Labelled kMirotNumbers[] = {
    {"Sync th exp", "syncExp", 126},     {"Sync th mantisa", "syncMant", 127},
    {"CD th exp", "cdExp", 128},         {"CD th mantisa", "cdMant", 129},
    {"Header rate", "headerRate", 130},  {"header mod", "headerMod", 131},
    {"NPLL lock th", "npllLock", 132},   {"NPLL loop gain", "npllGain", 133},
    {"CW mu", "cwMu", 134},
};
constexpr Labelled kMirotFlags[] = {
    {"Learn when VCS not locked", "learnVcs", 1024}, {"Scrambler bypass", "scramblerBypass", 1025},
    {"DFE bypass", "dfeBypass", 1026},               {"PLL bypass", "pllBypass", 1027},
    {"CW bypass", "cwBypass", 1028},                 {"CW all pass", "cwAllPass", 1029},
    {"Noise PLL bypass", "noisePllBypass", 1030},    {"Tx Gain Max mode", "txGainMax", 1031},
    {"Noise PLL 60 Hz", "noisePll60", 1032},
};

ui::FormSpec KavelForm() {
  return {"PHY Configuration",
          Col({Group("Bytes", ByteColumns()),
               Row({Text("", "status").Width(16).Grow(1),
                    Button("set", "Set").Styled(ui::kDefaultButton)}),
               Stretch()})};
}

// Control names set here must agree with the fields of MirotPhyPageSpec and with the register
// handlers.
ui::FormSpec MirotForm() {
  LayoutNode numbers = NumberGrid(kMirotNumbers);
  LayoutNode flags = Col({});
  for (const Labelled& f : kMirotFlags) flags.children.push_back(Check(f.name, f.label));
  LayoutNode registers = Col({
      Grid(2, {Text("Address (X)"), Edit("regAddr").Width(10).FixedPitch(), Text("Data (X)"),
               Edit("regData").Width(10).FixedPitch()}),
      Row({Button("regRead", "Read"), Button("regWrite", "Write"),
           Edit("regResult").ReadOnly().Width(12)}),
  });
  return {"PHY Configuration",
          Col({Row({Group("Mirot PHY Config", Row({numbers, flags})),
                    Col({Group("PHY Symbol",
                               Col({Row({Text("PHY symbol EE address (hex)"),
                                         Edit("symbolAddr").Width(10).FixedPitch()}),
                                    Check("fromFlash", "Read PHY symbol from FLASH")})),
                         Group("HDLL Registers Interface", registers), Stretch()})}),
               Group("Kavel PHY Config", Row({ByteColumns(), Stretch()})),
               Row({Text("", "status").Width(30).Grow(1), Button("get", "Get"),
                    Button("set", "Set").Styled(ui::kDefaultButton)}),
               Stretch()})};
}

}  // namespace

PageSpec KavelPhyPageSpec() {
  PageSpec spec;
  spec.form = KavelForm();
  spec.reads = {Range(kTableMain, word::kPhyBytes, word::kPhyByteWords)};
  // Exactly the words read are written back.
  spec.writes = spec.reads;
  spec.commit = commit::kConfig;
  spec.commitPauses = false;
  // An empty name tells ParamPage there is no "Get"; KavelForm has no such button either.
  spec.getButton.clear();
  spec.fields = {{"byte", FieldKind::PhyBytes}};
  return spec;
}

PageSpec MirotPhyPageSpec() {
  PageSpec spec;
  spec.form = MirotForm();
  spec.reads = {Range(kTableMain, word::kMirotPhyBlock, word::kMirotPhyWords),
                Range(kTableMain, word::kPhyBytes, word::kPhyByteWords)};
  AddFlagBlocks(spec.reads);
  // Copied only after the flag blocks were added, so they are written back too, including flags
  // without a control.
  spec.writes = spec.reads;
  spec.commit = commit::kConfig;
  for (const Labelled& n : kMirotNumbers) spec.fields.push_back({n.name, FieldKind::Decimal, kTableMain, n.index});
  for (const Labelled& f : kMirotFlags) spec.fields.push_back({f.name, FieldKind::Flag, kTableMain, f.index});
  spec.fields.push_back({"symbolAddr", FieldKind::Hex32, kTableMain, word::kSymbolAddr});
  spec.fields.push_back({"fromFlash", FieldKind::Flag, kTableMain, flag::kSymbolFromFlash});
  // No index is given because PhyBytes implies its words.
  spec.fields.push_back({"byte", FieldKind::PhyBytes});
  return spec;
}

CDlg_PHYCfg_Kavel::CDlg_PHYCfg_Kavel(ui::Ui& ui, const PageContext& context)
    : ParamPage(ui, KavelPhyPageSpec(), context) {}

CDlg_PHYCfg_Mirot::CDlg_PHYCfg_Mirot(ui::Ui& ui, const PageContext& context)
    : ParamPage(ui, MirotPhyPageSpec(), context) {
  Bind<CDlg_PHYCfg_Mirot>({{"regRead", ui::Event::Clicked, &CDlg_PHYCfg_Mirot::OnReadRegister},
                           {"regWrite", ui::Event::Clicked, &CDlg_PHYCfg_Mirot::OnWriteRegister}});
}

void CDlg_PHYCfg_Mirot::EnableOwnButtons(bool enabled) {
  Enable("regRead", enabled);
  Enable("regWrite", enabled);
}

// `access` runs on the worker and must not touch controls; the closure it returns does that
// afterwards on the GUI thread. The shared slot carries the closure from `work` to `ended`.
void CDlg_PHYCfg_Mirot::RunRegisterAccess(std::function<std::function<void()>()> access) {
  auto show = std::make_shared<std::function<void()>>();
  OwnJob job;
  job.work = [access = std::move(access), show](std::stop_token) { *show = access(); };
  job.ended = [show] {
    // The slot is still empty if the work never ran.
    if (*show) (*show)();
  };
  RunOwnJob(std::move(job));
}

void CDlg_PHYCfg_Mirot::OnReadRegister() {
  const auto address = ui::GatherHex(Gui(), *this, "regAddr", 0, kRegisterSpace - 1);
  if (!address) return;
  HCmd* link = Context().link;
  if (link == nullptr) return;
  // The OR moves the typed offset into the register space: 0 becomes kRegisterSpace itself.
  const uint32_t at = static_cast<uint32_t>(*address) | kRegisterSpace;
  // The command waits for the modem: on the worker.
  RunRegisterAccess([this, link, at]() -> std::function<void()> {
    uint8_t byte = 0;
    // On failure regData keeps its earlier text.
    if (link->ReadMemory(at, &byte, 1) != CmdStatus::Done) return [this] { SetText("regResult", "Read Error"); };
    return [this, byte] {
      SetText("regResult", "Done");
      // Lower-case hexadecimal without padding: 10 shows as "a".
      SetTextF("regData", "%x", byte);
    };
  });
}

void CDlg_PHYCfg_Mirot::OnWriteRegister() {
  const auto address = ui::GatherHex(Gui(), *this, "regAddr", 0, kRegisterSpace - 1);
  if (!address) return;
  // Both values are checked before the job is queued, so a refused one sends nothing.
  const auto data = ui::GatherHex(Gui(), *this, "regData", 0, 0xFF);
  if (!data) return;
  HCmd* link = Context().link;
  if (link == nullptr) return;
  const uint32_t at = static_cast<uint32_t>(*address) | kRegisterSpace;
  const auto byte = static_cast<uint8_t>(*data);
  RunRegisterAccess([this, link, at, byte]() -> std::function<void()> {
    // `byte` is the lambda's own copy, so its address stays valid during the command on the
    // worker.
    const bool done = link->WriteMemory(at, &byte, 1, 0) == CmdStatus::Done;
    return [this, done] { SetText("regResult", done ? "Done" : "Write Error"); };
  });
}

}  // namespace cfg

// The saving commands whose content comes from a modem or a peer: the CCP
// statistics file, the noise window's Save All, the factory-defaults export,
// a boot-strap read and an EEPROM read saved to a file, and a file received
// over File Transfer. Each window runs against the simulated modem through
// the real serial code (File Transfer over a loopback), as in its own tests.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/dlgfactorydefaultuser.h"
#include "config/eeprompages.h"
#include "firmware/dlgbsp.h"
#include "firmware/hbspcmd.h"
#include "hostile_writes.h"
#include "link/hcmd.h"
#include "link/irec.h"
#include "link/storagectl.h"
#include "platform/settings.h"
#include "sim/sim_cmd.h"
#include "sim/sim_eeprom.h"
#include "sim/sim_workbench.h"
#include "support/run_until.h"
#include "support/sim_link.h"
#include "tools/dlgccp.h"
#include "tools/dlgft.h"
#include "tools/dlgnoisepattern.h"
#include "tools/support_ccp_rig.h"
#include "tools/support_dxf_loopback.h"

namespace hostile_writes {
namespace {

namespace fs = std::filesystem;
using medrana_test::RunUntilSettled;

constexpr int kBoundMs = 30000;

// The user waits for the window's work; the command's time is what it took.
void ClickAndWait(ui::TestUi& ui, ui::Form& form, const char* button, const std::function<bool()>& busy) {
  const CommandClock clock;
  form.UserClicks(button);
  RunUntilSettled(ui, [&] { return !busy(); }, kBoundMs);
}

// "Get Net. DB" appends the gathered data bases to the file the user picks;
// a failure is the status line.
std::string CcpNetDb(const std::string& path) {
  ccptest::CcpRig rig;
  if (!rig.Ok()) return "no simulated modem: " + rig.Error();
  CcpSettings settings;
  settings.testedNode = 5;
  CDlg_CCP dialog(rig.ui, rig.hcmd.get(), rig.remote.get(), &settings, rig.Waits());
  std::string said;
  rig.ui.ScriptModal("CCP", [&](ui::Form& form) {
    rig.RunUntil([&] { return !dialog.Busy(); });
    rig.ui.ExpectFileDialog(ui::FileDialogKind::Save, path);
    ClickAndWait(rig.ui, form, "getnetdb", [&] { return dialog.Busy(); });
    if (form.Text("status") != "Done") said = form.Text("status");
    dialog.EndDialog(ui::IDOK);
  });
  dialog.DoModal();
  return said;
}

// Save All after a read, into a folder named from the time inside the
// folder of the setting.
std::string NoiseSaveAll(const std::string& folder) {
  SimLink link{sim::SimOptions{sim::Generation::Novar}};
  if (!link.Ok()) return "no simulated modem: " + link.Error();
  uint32_t ack = 0, trailer = 0;
  uint8_t generation = 2;
  HCmd hcmd(&link.port(), &ack, &generation);
  IRec irec(&hcmd, &trailer, &generation);
  char store[] = "/tmp/medrana-noise-settings-XXXXXX";
  const int fd = ::mkstemp(store);
  if (fd >= 0) ::close(fd);
  std::string said;
  {
    SettingsStore settings(store);
    settings.SetString(DlgNoisePattern::kSettingsSection, DlgNoisePattern::kSaveFolderKey, folder);
    ui::TestUi ui(Quiet);
    DlgNoisePattern dialog(ui, &settings);
    ui.CreateModeless(dialog);
    ui.RunOnWorker([&](std::stop_token) { dialog.Initialize(&hcmd, nullptr, &irec); });
    dialog.UserClicks("read");
    RunUntilSettled(ui, [&] { return !dialog.Busy(); }, kBoundMs);
    if (dialog.Text("status") != "Reading Pattern...Done") said = "the read failed: " + dialog.Text("status");
    if (said.empty()) {
      ClickAndWait(ui, dialog, "saveall", [&] { return dialog.Busy(); });
      said = Said(ui);
      if (!said.empty() && dialog.Text("status") == "Statistics were Saved....") {
        said = "a save that failed still says Statistics were Saved....";
      }
    }
    dialog.FreeRows();
    ui.DestroyModeless(dialog);
  }
  fs::remove(store);
  return said;
}

// The factory-defaults form exports the typed Node ID.
std::string FactoryExport(const std::string& path) {
  SimLink link{sim::SimOptions{sim::Generation::Novar}};
  if (!link.Ok()) return "no simulated modem: " + link.Error();
  uint8_t generation = 2;
  HCmd hcmd(&link.port(), nullptr, &generation);
  ui::TestUi ui(Quiet);
  DlfFactoryDefaultUser dialog(ui);
  dialog.SetChipGeneration(2);
  std::string status;
  ui.ScriptModal("Factory Defaults", [&](ui::Form& form) {
    RunUntilSettled(ui, [&] { return !dialog.Busy(); }, kBoundMs);
    form.UserTypes("nodeid", "12");
    ui.ExpectFileDialog(ui::FileDialogKind::Save, path);
    ClickAndWait(ui, form, "export", [&] { return dialog.Busy(); });
    status = form.Text("status");
    form.UserCloses();
  });
  dialog.DoModal(&hcmd);
  const std::string said = Said(ui);
  return said.empty() && status != fdu::kExportDone ? "status: " + status : said;
}

// Sixteen bytes read through the boot-strap channel of the modem
// `medrana --simulated` runs, then saved.
std::string BspRead(const std::string& path) {
  sim::SimWorkbench workbench(sim::WorkbenchOptions{sim::Generation::Mirot, 0, 400});
  SimLink link(workbench.Modem());
  if (!link.Ok()) return "no simulated modem: " + link.Error();
  HBSPCmd bsp(&link.port());
  ui::TestUi ui(Quiet);
  std::string status;
  {
    DlgBSP dialog(ui);
    ui.ScriptModal("BSP", [&](ui::Form& form) {
      form.UserTypes("raddr", "0");
      form.UserTypes("rlen", "16");
      ui.ExpectFileDialog(ui::FileDialogKind::Save, path);
      ClickAndWait(ui, form, "read", [&] { return dialog.Busy() || ui.PendingPosted() > 0; });
      status = form.Text("status");
      form.UserClicks("ok");
    });
    dialog.DoModal(&bsp);
  }
  ui.DrainPosted();
  const std::string said = Said(ui);
  return said.empty() && status != "Success" ? "status: " + status : said;
}

// "EEPROM Raw Data - Files": sixteen bytes read into the chosen file.
std::string EepromRead(const std::string& path) {
  SimLink link{sim::SimOptions{sim::Generation::Novar}};
  if (!link.Ok()) return "no simulated modem: " + link.Error();
  sim::RegisterWrapperHandlers(link.modem());
  const auto memory = sim::AttachEeprom(link.modem());
  uint8_t generation = 2;
  HCmd hcmd(&link.port(), nullptr, &generation);
  StorageCtl storage(&hcmd, nullptr, nullptr);
  ui::TestUi ui(Quiet);
  std::string said;
  {
    CPropSheetEEPROM sheet(ui, storage, 3);
    ui.ScriptModal("EEPROM Module", [&](ui::Form& form) {
      if (!sheet.UserSelectsPage(1)) return;
      DlgEEPROMRaw& raw = sheet.Raw();
      ui.ExpectFileDialog(ui::FileDialogKind::Save, path);
      raw.UserClicks("readbrowse");
      raw.UserTypes("readaddress", "0");
      raw.UserTypes("readsize", "16");
      ClickAndWait(ui, raw, "read", [&] { return sheet.AnyBusy(); });
      form.UserClicks("cancel");
    });
    sheet.DoModal();
  }
  for (const std::string& text : ui.MessageTexts()) {
    if (text != "Read Data Success") said += text + "\n";
  }
  return said;
}

// A file sent from another node, offered, and saved where the user says.
std::string FileReceived(const std::string& path) {
  constexpr dxf::Timing kFast{5000, 1};
  ui::TestUi ui(Quiet);
  Loopback fromOther{10};
  Loopback toOther{2};
  dxf::DXF other{kFast};
  std::string said;
  {
    DlgFT window(ui, kFast);
    ui.CreateModeless(window);
    fromOther.peer = &window.Engine();
    toOther.peer = &other;
    other.AttachTransport(&fromOther);
    window.AttachTransport(&toOther);
    const std::string name = "report.bin";
    std::vector<uint8_t> object{static_cast<uint8_t>(name.size())};
    object.insert(object.end(), name.begin(), name.end());
    object.insert(object.end(), 3000, 0x5A);
    if (!other.SendFile(2, static_cast<uint32_t>(object.size()), object.data(), 0, 10, 80)) return "not sent";
    ui.ExpectMessageBox({"New file received\n\n Source:\t10\n Size:   \t3000\n Name:   \treport.bin\n\n Do you want to "
                         "save the file?           ",
                         ui::IDYES});
    ui.ExpectFileDialog(ui::FileDialogKind::Save, path);
    {
      const CommandClock clock;
      ui.DrainPosted();
      RunUntilSettled(ui, [&] { return !window.Saving(); }, kBoundMs);
    }
    for (const std::string& text : ui.MessageTexts()) {
      if (text.rfind("New file received", 0) != 0) said += text + "\n";
    }
    ui.DestroyModeless(window);
  }
  return said;
}

}  // namespace

std::vector<Saver> ModemSavers() {
  // An appended file in a folder without write right is still the user's
  // to append to: that target is the folder's, not the file's.
  const std::set<WriteTarget> appended = With(
      {WriteTarget::Fifo, WriteTarget::DevFull, WriteTarget::MissingFolder, WriteTarget::Folder, WriteTarget::LongName},
      kLinks);
  // Save All makes its folder (a missing one too) in the folder the user
  // names; that folder is its ordinary target.
  const std::set<WriteTarget> folder = {WriteTarget::Fifo, WriteTarget::DevFull, WriteTarget::ReadOnlyFolder};
  return {
      {"CCP statistics file", "stats.csv", appended, CcpNetDb},
      {"noise Save All", "noise", folder, NoiseSaveAll, true},
      {"factory-defaults export", "defaults.bin", kNamed, FactoryExport},
      {"BSP read to file", "flash.bin", kNamed, BspRead},
      {"EEPROM read to file", "eeprom.bin", kAny, EepromRead},
      {"file-transfer receive", "report.bin", kAny, FileReceived},
  };
}

}  // namespace hostile_writes

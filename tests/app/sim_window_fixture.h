// The set-up the headless main-window tests share: a scratch folder with its
// settings stores, the simulated modem on a pseudo-terminal that port COM7
// names (a plain one, or the one `medrana --simulated` runs), the window
// under test, and a loop that lets the window's posted work run until a
// condition holds.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/hostcfg.h"
#include "app/qeldlg.h"
#include "link/hostframe.h"
#include "platform/portmap.h"
#include "platform/settings.h"
#include "sim/sim_rx.h"
#include "sim/sim_workbench.h"
#include "sim/simmodem.h"
#include "sim/simpty.h"
#include "ui/testui_gtest.h"
#include "support/run_until.h"

// The headless backend with one more seam: what the user does while a
// message box is up (before answering it), such as closing the main window.
// For a sweep over many windows: every box is answered with its safe
// choice (and kept in `boxes`), and every modal form nobody scripted runs
// `anyModal`.
class BoxWatchingUi : public ui::GTestUi {
 public:
  std::function<void(const std::string& text)> whileBoxShown;
  bool answerAnyBox = false;
  std::vector<std::string> boxes;  // "caption: text"
  std::function<void(ui::Form& form)> anyModal;

  int MessageBox(const std::string& text, const std::string& caption, ui::MsgIcon icon,
                 ui::MsgButtons buttons) override {
    if (whileBoxShown) whileBoxShown(text);
    if (answerAnyBox) {
      boxes.push_back(caption + ": " + text);
      const int safe = buttons == ui::MsgButtons::Ok      ? ui::IDOK
                       : buttons == ui::MsgButtons::YesNo ? ui::IDNO
                                                          : ui::IDCANCEL;
      ExpectMessageBox({text, safe});
    }
    return GTestUi::MessageBox(text, caption, icon, buttons);
  }
  int RunModal(ui::Form& form) override {
    if (anyModal) ScriptModal(form.Title(), anyModal);
    return GTestUi::RunModal(form);
  }

  // The program's modeless windows, as they are created and destroyed: a
  // test reaches a tool window's controls through them.
  std::vector<ui::Form*> modeless;
  void CreateModeless(ui::Form& form) override {
    modeless.push_back(&form);
    GTestUi::CreateModeless(form);
  }
  void DestroyModeless(ui::Form& form) override {
    std::erase(modeless, &form);
    GTestUi::DestroyModeless(form);
  }
  // The modeless window of type T, nullptr when there is none.
  template <class T>
  T* Modeless() const {
    for (ui::Form* form : modeless) {
      if (auto* found = dynamic_cast<T*>(form)) return found;
    }
    return nullptr;
  }
};

class SimWindowFixture : public ::testing::Test {
 public:
  static constexpr uint8_t kCom = 7;

  // `folder` names the scratch folder (the test's name and the process id
  // are added).
  explicit SimWindowFixture(std::string folder, const sim::SimOptions& modem = {})
      : own_modem_(std::make_unique<sim::SimModem>(modem)), modem_(*own_modem_), folder_(std::move(folder)) {}
  // The modem of `medrana --simulated`, with its peers and boot-strap program.
  SimWindowFixture(std::string folder, const sim::WorkbenchOptions& workbench)
      : workbench_(std::make_unique<sim::SimWorkbench>(workbench)),
        modem_(workbench_->Modem()),
        folder_(std::move(folder)) {}

  void SetUp() override {
    namespace fs = std::filesystem;
    dir_ = fs::temp_directory_path() / (folder_ + "_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "dev");
    fs::create_directories(dir_ / "sys");
    settings_ = std::make_unique<SettingsStore>(P("settings.ini"));
    port_store_ = std::make_unique<SettingsStore>(P("ports.ini"));
    ports_ = std::make_unique<PortMap>(*port_store_, PortMap::Roots{P("dev"), P("sys")});
    pty_ = std::make_unique<sim::SimPty>(modem_, P("modem"));
    std::string error;
    ASSERT_TRUE(pty_->Open(error)) << error;
    ASSERT_TRUE(ports_->Assign(kCom, pty_->LinkPath()));
  }
  void TearDown() override {
    window_.reset();
    pty_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::string P(const std::string& name) const { return (dir_ / name).string(); }

  // The start-up's port dialog, answered with the simulated modem's port.
  void ScriptPort(const std::string& port = "COM7", const std::string& rate = "115200") {
    ui_.ScriptModal("Connect", [port, rate](ui::Form& f) {
      f.UserTypes("port", port);
      f.UserTypes("rate", rate);
      f.UserClicks("ok");
    });
  }

  // The main window, started at `level` with the port set up at `baud`.
  CQelDlg& MakeWindow(int level = 3, uint32_t baud = 115200) {
    EXPECT_TRUE(HostCfg(P("Host.cfg")).SaveUserLevel(level, kCom, baud));
    window_ = std::make_unique<CQelDlg>(ui_, CQelDlg::Environment{*settings_, *ports_, P("Host.cfg")});
    return *window_;
  }
  // Lets the window run until its start-up is over and the first
  // configuration update took.
  bool StartedUp(const CQelDlg& w) {
    return RunUntil([&] { return w.Startup() == StartupState::Done && w.ModemReady() && !w.LinkBusy(); });
  }

  // The user at the main window: lets posted work run (modal dialogs the
  // start-up asks for included) until `done` holds. The bound only keeps a
  // broken build from hanging; a passing run ends as soon as `done` holds.
  bool RunUntil(const std::function<bool()>& done) { return medrana_test::RunUntil(ui_, done, 60000); }

  // The status pane's lines without their times, in order.
  static std::vector<std::string> PaneLines(const std::string& lines) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from < lines.size()) {
      std::size_t end = lines.find('\n', from);
      if (end == std::string::npos) end = lines.size();
      std::string line = lines.substr(from, end - from);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) out.push_back(line.substr(line.find(' ') + 1));
      from = end + 1;
    }
    return out;
  }
  // The last of them ("" for none).
  static std::string LastPaneLine(const std::string& lines) {
    const std::vector<std::string> shown = PaneLines(lines);
    return shown.empty() ? std::string() : shown.back();
  }
  // The updates' verdicts among them: "OK Update", "ERROR Update" and
  // "Update incomplete - not read: ...".
  static std::vector<std::string> Outcomes(const std::string& lines) {
    std::vector<std::string> out;
    for (const std::string& line : PaneLines(lines)) {
      if (line == "OK Update" || line == "ERROR Update" || line.starts_with("Update incomplete")) out.push_back(line);
    }
    return out;
  }

  // The modem receives a Kavel packet with `text` as its payload (from node
  // `source` when given) and indicates it to the host.
  void SendRxPacket(const std::string& text, std::optional<uint16_t> source = std::nullopt) {
    sim::SimRxPacket p;
    if (source) p.source = p.originator = *source;
    p.payload.assign(text.begin(), text.end());
    modem_.SendFrame(hostframe::kClassIndication, sim::kRxIndicationType, sim::kRxIndicationOp,
                     sim::EncodeRxIndication(p, sim::Generation::Kavel));
  }

  std::filesystem::path dir_;
  BoxWatchingUi ui_;
  std::unique_ptr<SettingsStore> settings_, port_store_;
  std::unique_ptr<PortMap> ports_;
  std::unique_ptr<sim::SimModem> own_modem_;        // or
  std::unique_ptr<sim::SimWorkbench> workbench_;    // the one that holds the modem
  sim::SimModem& modem_;
  std::unique_ptr<sim::SimPty> pty_;
  std::unique_ptr<CQelDlg> window_;

 private:
  std::string folder_;
};

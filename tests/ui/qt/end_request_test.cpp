// The renderer ended from outside (a signal to end): the windows on screen
// close innermost first, as Esc closes each, so that the code that opened
// each one goes on and returns before the main form is closed as its close
// box closes it; one that will not close is asked once and left to the
// user. A signal that comes before the main form runs ends it as it starts.
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ui/layout.h"
#include "ui/menu.h"
#include "ui/qt/endsignals.h"
#include "ui/qt/qtui.h"

namespace {

using namespace ui;
using namespace ui::lay;
using ui::qt::QtUi;

FormSpec NotingForm(const std::string& title) {
  return {title, Col({Text("Work in progress"), Row({Button("ok", "OK", IDOK), Button("cancel", "Cancel", IDCANCEL)})})};
}

// A form whose close (close box, Esc) is noted; it ends unless told to stay.
class Noting : public Form {
 public:
  Noting(const std::string& title, std::vector<std::string>& log) : Form(NotingForm(title)), log_(log) {}
  bool stays = false;  // its close asks first and keeps the window (the user said No)

 protected:
  void OnCancel() override {
    log_.push_back(Title() + " asked to close");
    if (!stays) EndDialog(IDCANCEL);
  }

 private:
  std::vector<std::string>& log_;
};

// Runs `step` from the event loop once `ready` holds (the loop of whatever
// window is on screen then).
class Later {
 public:
  void When(std::function<bool()> ready, std::function<void()> step) {
    QObject::connect(&timer_, &QTimer::timeout, [this, ready = std::move(ready), step = std::move(step)] {
      if (done_ || !ready()) return;
      done_ = true;
      step();
    });
    timer_.start(10);
  }

 private:
  QTimer timer_;
  bool done_ = false;
};

// What the request closes, from the inside out, as the main form's first
// action opens it.
// MenuBarPopup: a pop-up Qt runs without a loop of ours (a menu bar's menu,
// a combo's list).
enum class Inside { ModalWithBox, PopupMenu, MenuBarPopup };

struct NestCase {
  const char* name;
  Inside inside;
  std::vector<std::string> log;
};
void PrintTo(const NestCase& c, std::ostream* os) { *os << c.name; }

class EndRequestNesting : public ::testing::TestWithParam<NestCase> {};

TEST_P(EndRequestNesting, ClosesFromTheInsideOutAndEachOpenerReturnsFirst) {
  const NestCase& c = GetParam();
  QtUi ui;
  std::vector<std::string> log;
  Noting main("Main", log), tool("Tool", log);
  Menu menu(MenuSpec{{menu::Item(101, "Init"), menu::Item(102, "Exit")}});
  main.On("", Event::Show, [&] {
    ui.Post([&] {
      if (c.inside == Inside::MenuBarPopup) {
        auto* popup = new QMenu;
        popup->setAttribute(Qt::WA_DeleteOnClose);
        popup->addAction("Init");
        popup->popup(QPoint(100, 100));
        return;
      }
      if (c.inside == Inside::PopupMenu) {
        const int chosen = ui.TrackPopupMenu(menu, {100, 100});
        log.push_back("menu returned " + std::to_string(chosen));
        return;
      }
      tool.On("", Event::Show, [&] {
        ui.Post([&] {
          const int answer = ui.MessageBox("Discard the settings read?", "Tool", MsgIcon::Question, MsgButtons::YesNo);
          log.push_back(std::string("box answered ") + (answer == IDNO ? "No" : "not No"));
        });
      });
      const int result = ui.RunModal(tool);
      log.push_back("Tool returned " + std::to_string(result));
    });
  });
  Later request;
  request.When(
      [&] {
        return c.inside != Inside::ModalWithBox
                   ? QApplication::activePopupWidget() != nullptr
                   : qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
      },
      [&] { ui.RequestEnd(); });
  // A request that stalls ends the test (and fails it) instead of hanging it.
  QTimer::singleShot(20000, [&] {
    log.push_back("stalled");
    main.EndDialog(IDCANCEL);
  });
  ui.RunMain(main);
  EXPECT_TRUE(main.Ended());
  EXPECT_EQ(log, c.log);
}

INSTANTIATE_TEST_SUITE_P(
    Nests, EndRequestNesting,
    ::testing::Values(NestCase{"ModalWithBox",
                               Inside::ModalWithBox,
                               {"box answered No", "Tool asked to close", "Tool returned " + std::to_string(IDCANCEL),
                                "Main asked to close"}},
                      NestCase{"PopupMenu", Inside::PopupMenu, {"menu returned 0", "Main asked to close"}},
                      NestCase{"MenuBarPopup", Inside::MenuBarPopup, {"Main asked to close"}}),
    [](const ::testing::TestParamInfo<NestCase>& p) { return std::string(p.param.name); });

// A window that stays when asked to close is asked once and left to the
// user; once he closes it, the main form closes.
TEST(EndRequest, AWindowThatStaysIsAskedOnceAndTheMainFormClosesAfterIt) {
  QtUi ui;
  std::vector<std::string> log;
  Noting main("Main", log), tool("Tool", log);
  tool.stays = true;
  main.On("", Event::Show, [&] {
    ui.Post([&] {
      ui.RunModal(tool);
      log.push_back("Tool returned");
    });
  });
  Later request, user;
  request.When([&] { return QApplication::activeModalWidget() != nullptr; }, [&] { ui.RequestEnd(); });
  // The user answers once the window has been asked, after the loop has
  // turned twice more: it is not asked again meanwhile.
  user.When([&] { return log.size() == 1; }, [&] {
    QTimer::singleShot(0, [&] { QTimer::singleShot(0, [&] { tool.EndDialog(IDOK); }); });
  });
  ui.RunMain(main);
  EXPECT_EQ(log, (std::vector<std::string>{"Tool asked to close", "Tool returned", "Main asked to close"}));
}

// A main form that stays when asked to close (its confirmation said No)
// is asked once: what the user opens afterwards is his.
TEST(EndRequest, AMainFormThatStaysIsAskedOnce) {
  QtUi ui;
  std::vector<std::string> log;
  Noting main("Main", log), tool("Tool", log);
  main.stays = true;
  Later request, user;
  request.When([&] { return main.Visible(); }, [&] { ui.RequestEnd(); });
  // Once asked, the user opens a window and closes it himself, then ends
  // the main form.
  user.When([&] { return log.size() == 1; }, [&] {
    tool.On("", Event::Show, [&] { ui.Post([&] { tool.EndDialog(IDOK); }); });
    log.push_back("Tool returned " + std::to_string(ui.RunModal(tool)));
    main.EndDialog(IDOK);
  });
  ui.RunMain(main);
  EXPECT_EQ(log, (std::vector<std::string>{"Main asked to close", "Tool returned " + std::to_string(IDOK)}));
}

// SIGTERM, SIGINT and SIGHUP: a signal that came before the main form runs
// (before the watch too) ends it through its close as it starts; the
// program lives on to take itself down.
class EndSignalsBeforeTheWindow : public ::testing::TestWithParam<int> {};

TEST_P(EndSignalsBeforeTheWindow, EndTheMainFormAsItStarts) {
  std::vector<std::string> log;
  {
    ui::qt::EndSignals ends;
    ASSERT_TRUE(ends.Installed());
    ASSERT_EQ(std::raise(GetParam()), 0);
    QtUi ui;
    ends.Watch([&ui] { ui.RequestEnd(); });
    Noting main("Main", log);
    EXPECT_EQ(ui.RunMain(main), IDCANCEL);
  }
  EXPECT_EQ(log, std::vector<std::string>{"Main asked to close"});
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignalsBeforeTheWindow, ::testing::ValuesIn(ui::qt::EndSignals::kSignals),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return std::string(p.param == SIGTERM ? "Term" : p.param == SIGINT ? "Int" : "Hup");
                         });

}  // namespace

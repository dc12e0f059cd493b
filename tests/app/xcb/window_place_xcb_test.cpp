// The program's windows keep their place on a real X display under a window
// manager: a sheet keeps its frame from tab to tab, and the received-packet
// pane shows its header and the newest packet whatever its height.
#include <gtest/gtest.h>

#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <memory>
#include <string>

#include "app/xcb/x_display_support.h"
#include "sim/sim_rx.h"

namespace {

using medrana_test::ChooseFromMenu;
using medrana_test::MainWidget;
using medrana_test::UserScript;

constexpr auto kStepBound = std::chrono::seconds(30);
// The tallest frame a window takes: the screen less a panel.
constexpr int kTallestFrame = medrana_test::XvfbDisplay::kHeight - 32;
// The most tabs a sheet of the program has.
constexpr int kMostTabs = 6;

// A step's condition that holds once `ms` milliseconds have passed since it
// was first asked: time for the window manager and the layout to settle.
UserScript::Check Waited(int ms) {
  auto since = std::make_shared<std::chrono::steady_clock::time_point>();
  return [since, ms] {
    const auto now = std::chrono::steady_clock::now();
    if (*since == std::chrono::steady_clock::time_point{}) *since = now;
    return now - *since >= std::chrono::milliseconds(ms);
  };
}

class NovarPlacesOnXDisplay : public medrana_test::ProgramOnXDisplay {
 protected:
  NovarPlacesOnXDisplay() : ProgramOnXDisplay(sim::Generation::Novar) {}

  void ReceivePacket(uint16_t source, const std::string& text) {
    sim::SimRxPacket p;
    p.source = source;
    p.payload.assign(text.begin(), text.end());
    modem_.SendFrame(hostframe::kClassIndication, sim::kRxIndicationType, sim::kRxIndicationOp,
                     sim::EncodeRxIndication(p, sim::Generation::Novar));
  }
};

// The buttons of a page that do not show whole in its area.
std::string HiddenButtons(QScrollArea& page) {
  std::string hidden;
  for (QPushButton* button : page.widget()->findChildren<QPushButton*>()) {
    if (!button->isVisibleTo(page.widget())) continue;
    if (button->visibleRegion().boundingRect() != button->rect()) hidden += " " + button->text().toStdString();
  }
  return hidden;
}

// Every tab of the sheet that `item` opens, chosen with the mouse: the frame
// stays where it is and as large as it is, and the page fits the sheet's
// height and shows its own buttons without scrolling.
void EveryTabKeepsTheFrame(UserScript& user, CQelDlg& window, const std::string& menu, const std::string& item) {
  ChooseFromMenu(user, window, menu, item);
  struct Sheet {
    QPointer<QWidget> window;
    QPointer<QTabWidget> tabs;
    QRect frame;
  };
  auto sheet = std::make_shared<Sheet>();
  user.Then(
      item + " shows, painted",
      [sheet] {
        QWidget* modal = QApplication::activeModalWidget();
        sheet->window = modal;
        sheet->tabs = modal != nullptr ? modal->findChild<QTabWidget*>() : nullptr;
        return sheet->tabs && medrana_test::PaintedOnScreen(modal);
      },
      [sheet, item] {
        sheet->frame = sheet->window->frameGeometry();
        EXPECT_TRUE(medrana_test::FrameOnScreen(sheet->window)) << item << medrana_test::Geometry(sheet->window);
        EXPECT_LE(sheet->frame.height(), kTallestFrame) << item << medrana_test::Geometry(sheet->window);
        EXPECT_LE(sheet->tabs->count(), kMostTabs) << item << ": the steps below visit the first " << kMostTabs;
      });
  // Each tab twice over: the first visit reads the page from the modem.
  for (int round = 0; round < 2; ++round) {
    for (int tab = 0; tab < kMostTabs; ++tab) {
      const std::string what = item + " tab " + std::to_string(tab);
      user.Then(
          "the user clicks " + what, [sheet] { return sheet->tabs != nullptr; },
          [sheet, tab] {
            if (tab >= sheet->tabs->count()) return;
            QTabBar* bar = sheet->tabs->tabBar();
            medrana_test::Click(bar, bar->tabRect(tab).center());
          });
      user.Then(
          what + " shows",
          [sheet, tab] {
            return sheet->tabs == nullptr || tab >= sheet->tabs->count() || sheet->tabs->currentIndex() == tab;
          },
          [sheet, tab, what] {
            if (sheet->tabs == nullptr || tab >= sheet->tabs->count()) return;
            EXPECT_EQ(sheet->window->frameGeometry(), sheet->frame) << what << medrana_test::Geometry(sheet->window);
            auto* page = qobject_cast<QScrollArea*>(sheet->tabs->currentWidget());
            ASSERT_NE(page, nullptr);
            // Every page of the program fits the sheet's height on this
            // screen; a page that fits the screen's width shows whole too,
            // its buttons in view, whichever page the sheet opened on.
            const QSize hint = page->widget()->sizeHint();
            EXPECT_LE(hint.height(), page->viewport()->height()) << what << medrana_test::Geometry(sheet->window);
            const int chrome = sheet->window->frameGeometry().width() - page->viewport()->width();
            if (hint.width() <= sheet->window->screen()->availableGeometry().width() - chrome) {
              EXPECT_LE(hint.width(), page->viewport()->width()) << what << medrana_test::Geometry(sheet->window);
              EXPECT_EQ(HiddenButtons(*page), "") << what;
            }
          });
    }
  }
  user.Then(item + " keeps its frame once settled", Waited(300), [sheet, item] {
    if (!sheet->window) return;
    EXPECT_EQ(sheet->window->frameGeometry(), sheet->frame) << item;
    medrana_test::PressCloseBox(sheet->window);
  });
  user.Then(item + " closes", [] { return QApplication::activeModalWidget() == nullptr; });
}

// Each generation's modem, for the sheets whose pages differ with it.
class SheetsOnXDisplay : public medrana_test::ProgramOnXDisplay,
                         public ::testing::WithParamInterface<sim::Generation> {
 protected:
  SheetsOnXDisplay() : ProgramOnXDisplay(GetParam()) {}
};

TEST_P(SheetsOnXDisplay, EverySheetKeepsItsFrameFromTabToTab) {
  ui::qt::QtUi ui;
  CQelDlg window(ui, {*settings_, *ports_, HostCfg()});
  UserScript user(window, kStepBound);
  LogInAndConnect(user, window, 3);
  EveryTabKeepsTheFrame(user, window, "Node Configuration", "System Parameters");
  EveryTabKeepsTheFrame(user, window, "More Functions", "EEPROM");
  // The embedded applications run on the newest chip only.
  if (GetParam() == sim::Generation::Novar) {
    EveryTabKeepsTheFrame(user, window, "More Functions", "Embedded Applications");
  }
  user.Then(
      "the end", [] { return true; }, [&window] { window.UserCloses(); });
  user.Start();
  ui.RunMain(window);
  EXPECT_EQ(user.Failure(), "");
}

INSTANTIATE_TEST_SUITE_P(Generations, SheetsOnXDisplay,
                         ::testing::Values(sim::Generation::Kavel, sim::Generation::Mirot, sim::Generation::Novar),
                         medrana_test::GenerationName);

// Received Packets (Receiver > More) opens below the main window's menu
// bar, never over it: the menus stay in reach.
TEST_F(NovarPlacesOnXDisplay, ReceivedPacketsOpensBelowTheMenuBar) {
  ui::qt::QtUi ui;
  CQelDlg window(ui, {*settings_, *ports_, HostCfg()});
  UserScript user(window, kStepBound);
  LogInAndConnect(user, window, 3);
  ChooseFromMenu(user, window, "Receiver", "More");
  user.Then(
      "Received Packets shows, painted",
      [] {
        QWidget* modal = QApplication::activeModalWidget();
        return modal != nullptr && modal->windowTitle() == "Received Packets" && medrana_test::PaintedOnScreen(modal);
      },
      [&window] {
        QWidget* modal = QApplication::activeModalWidget();
        QMenuBar* bar = MainWidget(window) != nullptr ? MainWidget(window)->findChild<QMenuBar*>() : nullptr;
        ASSERT_NE(bar, nullptr);
        const int below = bar->mapToGlobal(QPoint(0, bar->height())).y();
        EXPECT_GE(modal->frameGeometry().top(), below) << medrana_test::Geometry(modal);
        EXPECT_TRUE(medrana_test::FrameOnScreen(modal)) << medrana_test::Geometry(modal);
        medrana_test::PressCloseBox(modal);
      });
  user.Then("Received Packets closes", [] { return QApplication::activeModalWidget() == nullptr; });
  user.Then(
      "the end", [] { return true; }, [&window] { window.UserCloses(); });
  user.Start();
  ui.RunMain(window);
  EXPECT_EQ(user.Failure(), "");
}

// The text of the pane's `n`th visible line (0: the top one).
std::string LineAt(QPlainTextEdit& pane, int n) {
  const int line = pane.fontMetrics().lineSpacing();
  const int y = static_cast<int>(pane.document()->documentMargin()) + n * line + line / 2;
  return pane.cursorForPosition(QPoint(4, y)).block().text().toStdString();
}

TEST_F(NovarPlacesOnXDisplay, AfterTwentyPacketsThePaneShowsItsHeaderAndTheNewestPacketAtItsTop) {
  ui::qt::QtUi ui;
  CQelDlg window(ui, {*settings_, *ports_, HostCfg()});
  UserScript user(window, kStepBound);
  LogInAndConnect(user, window, 3);
  ChooseFromMenu(user, window, "Receiver", "Show Rx Window");
  auto pane = std::make_shared<QPointer<QPlainTextEdit>>();
  user.Then(
      "the pane shows",
      [&window, pane] {
        *pane = MainWidget(window) != nullptr ? MainWidget(window)->findChild<QPlainTextEdit*>("rxview") : nullptr;
        return *pane && (*pane)->isVisible();
      },
      [this] {
        for (uint16_t i = 1; i <= 20; ++i) ReceivePacket(static_cast<uint16_t>(10 + i), "packet " + std::to_string(i));
      });
  user.Then("the twentieth packet in the pane",
            [pane] { return *pane && (*pane)->toPlainText().contains("packet 20"); });
  user.Then("the pane settled", Waited(200), [pane] {
    QPlainTextEdit& view = **pane;
    const int line = view.fontMetrics().lineSpacing();
    ASSERT_GE(view.viewport()->height(), 2 * line) << "the pane shows two lines";
    EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->minimum());
    EXPECT_EQ(LineAt(view, 0).rfind("num  time", 0), 0u) << LineAt(view, 0);
    EXPECT_NE(LineAt(view, 1).find("packet 20"), std::string::npos) << LineAt(view, 1);
  });
  user.Then(
      "the end", [] { return true; }, [&window] { window.UserCloses(); });
  user.Start();
  ui.RunMain(window);
  EXPECT_EQ(user.Failure(), "");
}

}  // namespace

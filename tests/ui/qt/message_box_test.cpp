// The renderer's message boxes answer the keyboard as a user expects from any
// box: Return takes the first button (OK, Yes), which has the focus as the
// box opens; Escape the one that declines (No, Cancel; OK when it is the
// only button).
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <ostream>

#include "ui/layout.h"
#include "ui/qt/qtui.h"

namespace {

struct KeyCase {
  const char* name;
  ui::MsgButtons buttons;
  Qt::Key key;
  int answer;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class MessageBoxKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(MessageBoxKeys, AnswerAsTheKeySays) {
  const KeyCase& c = GetParam();
  ui::qt::QtUi ui;
  bool pressed = false;
  QTimer timer;
  // Once the box shows: the key, and should the box ignore it, a close that
  // gives an answer no case expects. The first button has the focus.
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    if (!pressed) {
      pressed = true;
      const bool yes = c.buttons == ui::MsgButtons::YesNo || c.buttons == ui::MsgButtons::YesNoCancel;
      const QAbstractButton* first = box->button(yes ? QMessageBox::Yes : QMessageBox::Ok);
      EXPECT_TRUE(first != nullptr && box->focusWidget() == first);
      QTest::keyClick(box, c.key);
    } else {
      box->done(QMessageBox::NoButton);
    }
  });
  timer.start(50);
  EXPECT_EQ(ui.MessageBox("Run the start sequence?", "Confirm Start Operation", ui::MsgIcon::Question, c.buttons),
            c.answer);
  EXPECT_TRUE(pressed);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MessageBoxKeys,
    ::testing::Values(KeyCase{"YesNoReturn", ui::MsgButtons::YesNo, Qt::Key_Return, ui::IDYES},
                      KeyCase{"YesNoEnter", ui::MsgButtons::YesNo, Qt::Key_Enter, ui::IDYES},
                      KeyCase{"YesNoEscape", ui::MsgButtons::YesNo, Qt::Key_Escape, ui::IDNO},
                      KeyCase{"YesNoCancelReturn", ui::MsgButtons::YesNoCancel, Qt::Key_Return, ui::IDYES},
                      KeyCase{"YesNoCancelEscape", ui::MsgButtons::YesNoCancel, Qt::Key_Escape, ui::IDCANCEL},
                      KeyCase{"OkCancelReturn", ui::MsgButtons::OkCancel, Qt::Key_Return, ui::IDOK},
                      KeyCase{"OkCancelEscape", ui::MsgButtons::OkCancel, Qt::Key_Escape, ui::IDCANCEL},
                      KeyCase{"OkReturn", ui::MsgButtons::Ok, Qt::Key_Return, ui::IDOK},
                      KeyCase{"OkEscape", ui::MsgButtons::Ok, Qt::Key_Escape, ui::IDOK}),
    [](const ::testing::TestParamInfo<KeyCase>& p) { return std::string(p.param.name); });

}  // namespace

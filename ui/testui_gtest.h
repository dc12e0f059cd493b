// GTestUi: a TestUi whose unexpected boxes, dialogs and forms fail the
// running GoogleTest test. Header-only, for test programs.
#pragma once

#include <gtest/gtest.h>

#include "ui/testui.h"

namespace ui {

class GTestUi : public TestUi {
 public:
  GTestUi() : TestUi([](const std::string& message) { ADD_FAILURE() << message; }) {}
};

}  // namespace ui

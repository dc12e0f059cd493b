// Layout of the "Novar Test Access Dialog".
#pragma once

#include "ui/layout.h"

namespace tools {
ui::FormSpec TestAccessForm();
}  // namespace tools

// Layout of the "Noise Pattern" window.
#pragma once

#include "ui/layout.h"

namespace tools {
ui::FormSpec NoisePatternForm();
}  // namespace tools

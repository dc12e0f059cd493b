// A sample form that uses every control kind, a two-page property sheet and
// a menu bar with accelerators: the renderer's reference picture and a
// worked example of the layout and menu descriptions.
#pragma once

#include "ui/layout.h"
#include "ui/menu.h"

namespace sample {

ui::FormSpec SampleForm();
ui::FormSpec SamplePageGeneral();
ui::FormSpec SamplePagePhy();
ui::MenuSpec SampleMenu();
ui::AcceleratorTable SampleAccelerators();

}  // namespace sample

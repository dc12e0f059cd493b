// Layout pieces the configuration pages share: labelled number edits in a
// two-column grid, in a fixed-pitch font so that values line up.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ui/layout.h"

namespace cfg {

// A control with its label and the word or flag id it shows.
struct Labelled {
  const char* label;
  const char* name;
  uint16_t index;
};

inline ui::LayoutNode NumberEdit(const std::string& name) {
  return ui::lay::Edit(name).Width(9).FixedPitch();
}

// Label and edit per row; `extra` cells follow (label, control pairs).
inline ui::LayoutNode NumberGrid(std::span<const Labelled> rows, std::vector<ui::LayoutNode> extra = {}) {
  ui::LayoutNode grid = ui::lay::Grid(2, {});
  for (const Labelled& r : rows) {
    grid.children.push_back(ui::lay::Text(r.label));
    grid.children.push_back(NumberEdit(r.name));
  }
  for (ui::LayoutNode& n : extra) grid.children.push_back(std::move(n));
  return grid;
}

}  // namespace cfg

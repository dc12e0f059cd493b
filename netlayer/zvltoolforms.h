// Layouts of the console's node and parameter tool windows, and the names of
// their repeated controls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/layout.h"

namespace netlayer {

ui::FormSpec ZvlTopologyForm();         // "Network  Topology"
ui::FormSpec ZvlNodeInfoForm();         // "Node Info"
ui::FormSpec ZvlVirtualDistanceForm();  // "Virtual Distance Table"
ui::FormSpec ZvlNodeKeyForm();          // "NLMng Node Key"
ui::FormSpec ZvlV3ParamsForm();         // "ZVL v.3 Parameters"

// Control `field` of column or row k, e.g. Cell("dist", 3) = "dist3".
inline std::string Cell(const char* field, int k) { return field + std::to_string(k); }

// The version-3 window's single values, in the order they are gathered.
enum class V3Kind : uint8_t {
  kWord,    // one table-6 word, "%lu"
  kRate,    // a rate combo; the word's low byte is the code
  kLong,    // two table-6 words, low word first
  kMemory,  // the memory word of the rank
};
struct V3Field {
  const char* name;  // control
  uint16_t index;    // table 6 (unused for kMemory)
  const char* label;
  V3Kind kind;
};
const std::vector<V3Field>& V3Fields();

}  // namespace netlayer

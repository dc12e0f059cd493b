// What the sheet tests change on each page: one value or more a page
// changes and sends, how the user changes its control, and the modem item
// that holds it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/form.h"

namespace cfgtest {

// One value a page changes and sends: how the user changes the control, and
// the modem item that holds it (set to `before` when the test starts).
struct Change {
  enum class By : uint8_t { Check, Type, Select };
  const char* control;
  By by;
  const char* typed;  // Type: the text; Select: the entry's index as text
  uint8_t table;
  uint16_t index;
  uint32_t before;
  uint32_t after;
};

using By = Change::By;

// The user changes the controls of `page` to the changes' `after` values.
inline bool UserChanges(ui::Form& page, const std::vector<Change>& changes) {
  for (const Change& ch : changes) {
    bool done = false;
    switch (ch.by) {
      case By::Check: done = page.UserChecks(ch.control, ch.after != 0); break;
      case By::Type: done = page.UserTypes(ch.control, ch.typed); break;
      case By::Select: done = page.UserSelects(ch.control, std::stoi(ch.typed)); break;
    }
    if (!done) return false;
  }
  return true;
}

namespace changes {
const std::vector<Change> kGeneral{{"autoStart", By::Check, "", 6, 256, 0, 1}};
const std::vector<Change> kKavelPhy{{"byte1", By::Type, "7", 6, 7, 0x12AB, 0x07AB}};
const std::vector<Change> kMirotPhy{{"learnVcs", By::Check, "", 6, 1024, 0, 1},
                                    {"symbolAddr", By::Type, "2345", 6, 143, 0x2000, 0x2345}};
const std::vector<Change> kMirotAdvanced{{"phyInit", By::Type, "77", 6, 139, 5, 77},
                                         {"rxQuality", By::Check, "", 6, 1034, 0, 1}};
const std::vector<Change> kNovarPhy{{"preambleRepRatio", By::Type, "9", 13, 52, 3, 9},
                                    {"startModulation", By::Select, "1", 6, 1025, 0, 1}};
const std::vector<Change> kNovarAdvanced{{"legacy", By::Check, "", 6, 1034, 0, 1}};

}  // namespace changes

}  // namespace cfgtest

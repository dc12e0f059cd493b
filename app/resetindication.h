// What the main window makes of an unsolicited reset or restart reply.
//
// Kind 1 (restart; the status byte holds start flags), tested in this order:
//   bit   line                            action
//   0x01  "In Factory Defaults"
//   0x04  "Restore to Default Occurred"
//   0x10  "No EEPROM"
//   0x02  "Not All Parameters set"        no configuration at the next update;
//                                         the band is asked and the default
//                                         parameter image written
//   0x40  "Safe mode"                     safe mode on
//   0x08  "In Autostart"                  no update
//   0x20  "Autostart Fatal Error"         no update
// An update follows unless one of the last two is set.
//
// Kind 0 (reset; the status byte is a reset code):
//   code   line                    action
//   2      " Undefined code"
//   6      " No EEPROM"            update
//   7      (none)                  update
//   8      " Default parameters"   update
//   9..16  " Programming mode"
//   64     " Auto Cfg OK"
//   65     " Auto Cfg Failure"
//   66     " modem in safe mode"   safe mode on, update
//   other  " unknown reset code"
// Every reset first logs "Hardware reset" (time-stamped); the lines above
// follow without time stamp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ResetReaction {
  std::vector<std::string> lines;  // after "Hardware reset"
  bool restart = false;            // start a configuration update (no modem reset)
  bool safeMode = false;           // safe mode on
  bool notAllParameters = false;   // configure-on-update off; band and defaults to write
};

ResetReaction DecodeReset(uint8_t status, uint8_t kind);

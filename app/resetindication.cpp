/*
 * Turns the status and kind bytes of an unsolicited reply into log lines and action flags, keeping
 * no state and acting on nothing itself, so logging the lines and carrying out the flags is left
 * to the caller.
 */
#include "app/resetindication.h"

ResetReaction DecodeReset(uint8_t status, uint8_t kind) {
  ResetReaction r;
  if (kind == 1) {
    r.restart = true;
    if (status & 0x01) r.lines.emplace_back("In Factory Defaults");
    if (status & 0x04) r.lines.emplace_back("Restore to Default Occurred");
    if (status & 0x10) r.lines.emplace_back("No EEPROM");
    if (status & 0x02) {
      r.lines.emplace_back("Not All Parameters set");
      r.notAllParameters = true;
    }
    if (status & 0x40) {
      r.lines.emplace_back("Safe mode");
      r.safeMode = true;
    }
    // The autostart tests run after restart was set to true and withdraw it: status 0x0A gives two
    // lines, notAllParameters true and restart false.
    if (status & 0x08) {
      r.lines.emplace_back("In Autostart");
      r.restart = false;
    }
    if (status & 0x20) {
      r.lines.emplace_back("Autostart Fatal Error");
      r.restart = false;
    }
    return r;
  }
  // Any kind but 1 lands here, where the status is one code and not a set of bits.
  switch (status) {
    case 2: r.lines.emplace_back(" Undefined code"); break;
    case 6:
      r.lines.emplace_back(" No EEPROM");
      r.restart = true;
      break;
    case 7: r.restart = true; break;
    case 8:
      r.lines.emplace_back(" Default parameters");
      r.restart = true;
      break;
    case 64: r.lines.emplace_back(" Auto Cfg OK"); break;
    case 65: r.lines.emplace_back(" Auto Cfg Failure"); break;
    case 66:
      r.lines.emplace_back(" modem in safe mode");
      r.safeMode = true;
      r.restart = true;
      break;
    default:
      if (status >= 9 && status <= 16) {
        r.lines.emplace_back(" Programming mode");
      } else {
        r.lines.emplace_back(" unknown reset code");
      }
      break;
  }
  return r;
}

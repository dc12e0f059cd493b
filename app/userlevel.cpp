/*
 * Maps level numbers to display names through plain switches; the title reuses the login names
 * except where the two differ.
 */
#include "app/userlevel.h"

namespace userlevel {

const char* LoginName(int level) {
  switch (level) {
    case 1: return "User - DLL";
    case 2: return "Advanced";
    case 3: return "R&D Expert";
    case 5: return "User - NL";
    case 6: return "Expert DLL";
    case 7: return "Expert DLL + NL";
    case 8: return "AMR";
    case 9: return "RF Evoluation";
    case 10: return "Novar Channel Study";
    default: return "No Access";
  }
}

const char* TitleName(int level) {
  switch (level) {
    case 0:
    case 4: return "";
    case 5: return "User NL";
    default: break;
  }
  // LoginName would answer "No Access" for such a value, say 12, where the title shows nothing.
  if (level < 0 || level > 10) return "";
  return LoginName(level);
}

bool RefreshesNetLayer(int level) { return level == 3 || level == 5 || level == 7 || level == 10; }

}  // namespace userlevel

// User levels: what the login grants and the window shows.
//
//   value  login name              title name
//   0      "No Access"             ""  (no access: the start-up asks again)
//   1      "User - DLL"            "User - DLL"
//   2      "Advanced"              "Advanced"
//   3      "R&D Expert"            "R&D Expert"
//   4      "No Access"             ""  (no code leads to it)
//   5      "User - NL"             "User NL"
//   6      "Expert DLL"            "Expert DLL"
//   7      "Expert DLL + NL"       "Expert DLL + NL"
//   8      "AMR"                   "AMR"  (the window is never shown)
//   9      "RF Evoluation"         "RF Evoluation"
//   10     "Novar Channel Study"   "Novar Channel Study"
#pragma once

namespace userlevel {

inline constexpr int kNoAccess = 0;
inline constexpr int kUserDll = 1;
inline constexpr int kRndExpert = 3;
inline constexpr int kBlocked = 4;
inline constexpr int kAmr = 8;

// The login dialog's name of the level; "No Access" for any other value.
const char* LoginName(int level);
// The window title's name of the level; empty for 0, 4 and other values.
const char* TitleName(int level);
// Levels 3, 5, 7 and 10 refresh the network-layer console after an update.
bool RefreshesNetLayer(int level);

}  // namespace userlevel

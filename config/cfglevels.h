// User levels as the configuration dialogs read them (the main window keeps
// the level; the login sets it).
#pragma once

namespace cfglevel {

inline constexpr int kUserDll = 1;
inline constexpr int kRndExpert = 3;
inline constexpr int kUserNl = 5;
inline constexpr int kNovarChannelStudy = 10;

// Levels 1, 5 and 10 get the read-only variants of the routing dialogs and
// may not change the imposter filter of the node settings.
inline constexpr bool IsUserVariant(int level) {
  return level == kUserDll || level == kUserNl || level == kNovarChannelStudy;
}

}  // namespace cfglevel

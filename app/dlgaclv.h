// DlgAcLv: the login "User Mode". The user types an access code and clicks
// "Change"; a code that matches a level's code sets the caller's level at
// once. The dialog ends only through "Close" (or Esc): the caller reads the
// level from its variable.
#pragma once

#include "ui/form.h"

class AccessCodes;

class DlgAcLv : public ui::Form {
 public:
  // Shown after the level name when no level has a code yet, so that the
  // user learns why no code is accepted.
  static constexpr const char* kNoCodesNote = " (no access codes set up)";
  // Said when a login without any code set up ends the program: how to set one up.
  static constexpr const char* kSetUpCodes =
      "No access codes are set up, so no code grants a level.\n"
      "An administrator sets one for each level in a shell, then starts the program again:\n"
      "    medrana --set-access-code LEVEL\n"
      "(LEVEL 1, 2, 3, 5, 6, 7, 8, 9 or 10; ./run.sh builds the program as build/release/bin/medrana).";

  explicit DlgAcLv(const AccessCodes& codes);

  // Stores the pointer to the caller's level for the next modal run.
  void SetLevel(int* level) { level_ = level; }
  // Writes the current level's name into "level".
  void ShowLevelName();
  void OnChange();

 protected:
  void OnInitDialog() override;
  // The template's hidden OK button does not end the dialog.
  void OnOK() override {}

 private:
  const AccessCodes& codes_;
  int* level_ = nullptr;
};

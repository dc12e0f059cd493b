// SimDataFiles: the data files the windows of a simulated run load, made
// here as test data of our own, so that `medrana --simulated` finds every
// one of them:
//   PHY_params/ram_<band>_<50|60>.a30  the PHY parameters of each band a
//       Mirot modem can be set to (file bands FCC, CA, CB and CA4; ARIB
//       takes FCC's): a few dozen .WORD, .BYTE and .LWORD values each
//   SubBandTbl.bin     the Novar test access's sub-band table, "number,name" lines
//   Clear_Script.bin   the script data that stops every script (2048 bytes)
// The object writes them into `folder` and makes that folder the run's data
// folder (platform/datafiles.h) for its lifetime; the real modem's run never
// sees them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sim {

class SimDataFiles {
 public:
  explicit SimDataFiles(const std::filesystem::path& folder);
  ~SimDataFiles();
  SimDataFiles(const SimDataFiles&) = delete;
  SimDataFiles& operator=(const SimDataFiles&) = delete;

  // False when a file could not be written (Error() says which and why).
  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }

  // The files' names relative to the folder, as the program looks them up.
  static std::vector<std::string> Names();

 private:
  std::string error_;
};

}  // namespace sim

// Lookup of the data files that ship with the program (versions.Ini, the
// PHY_params folder, SubBandTbl.bin, Clear_Script.bin): the working
// directory first, then the folder of the running program, then the run's
// own data folder when one is set (the simulated run's, which brings the
// files its modem's windows load).
//
// Names are the program's own relative names ("versions.Ini",
// "PHY_params/ram_0_50.a30"); an empty name, an absolute path or a name with
// a ".." part is refused, so a lookup never leaves the two folders.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

// True for a relative name without "." or ".." parts.
bool IsSafeDataFileName(std::string_view name);

// The folder of the running program; empty when it cannot be told.
std::filesystem::path ProgramDir();

// The first of `folders` that holds `name` as a regular file; an empty path
// when none does or the name is refused.
std::filesystem::path FindDataFileIn(std::string_view name,
                                     std::span<const std::filesystem::path> folders);

// The run's own data folder, looked in last; empty: none. Any thread.
void SetRunDataFolder(const std::filesystem::path& folder);

// The folders FindDataFile looks in, in order: the working directory,
// ProgramDir() (each only when it can be told) and the run's data folder.
std::vector<std::filesystem::path> DataFileFolders();

// FindDataFileIn over DataFileFolders().
std::filesystem::path FindDataFile(std::string_view name);

/*
 * Turns port numbers into device paths from three sources: hand-set entries in the settings store,
 * adapter numbers handed out at run time, and fixed default paths. A COM lookup tries them in that
 * order and scans the device folder when the number has no adapter yet. The adapter table changes
 * even in const methods and is guarded by mutex_, which RescanLocked expects to be held. The
 * settings store is also read while mutex_ is held.
 */
#include "platform/portmap.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>

#include "platform/settings.h"

namespace {

constexpr const char* kSection = "ports";

std::string Key(uint8_t number) { return "COM" + std::to_string(number); }

bool IsCom(uint8_t number) { return number >= PortMap::kFirstCom && number <= PortMap::kLastCom; }
bool IsSpi(uint8_t number) { return number >= PortMap::kFirstSpi && number <= PortMap::kLastSpi; }

// The path with every link resolved; the path itself when it cannot be.
std::string Resolve(const std::string& path) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) return path;
  return buffer;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

// "ttyUSB10" sorts after "ttyUSB9": compare the stem, then the number.
bool DeviceOrder(const std::string& a, const std::string& b) {
  auto split = [](const std::string& path) {
    // Splits "/dev/ttyUSB10" into ("/dev/ttyUSB", 10). A path without trailing digits gets -1,
    // which sorts it ahead of the same stem with number 0.
    std::size_t digits = path.size();
    while (digits > 0 && path[digits - 1] >= '0' && path[digits - 1] <= '9') --digits;
    const std::string tail = path.substr(digits);
    return std::make_pair(path.substr(0, digits), tail.empty() ? -1L : std::strtol(tail.c_str(), nullptr, 10));
  };
  return split(a) < split(b);
}

}  // namespace

PortMap::PortMap(SettingsStore& store, Roots roots) : store_(store), roots_(std::move(roots)) {}

std::string PortMap::ExplicitPath(uint8_t number) const {
  // Blanks around a hand-typed path are not part of it.
  const std::string path = store_.GetString(kSection, Key(number));
  const auto first = path.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return path.substr(first, path.find_last_not_of(" \t") - first + 1);
}

std::string PortMap::DefaultPath(uint8_t number) const {
  return roots_.dev + "/ttyS" + std::to_string(number - 1);
}

bool PortMap::IsPresent(const std::string& device) const {
  struct stat info {};
  if (stat(device.c_str(), &info) != 0) return false;
  // A ttyS node stands for a UART slot; the kernel's UART type 0 means that
  // no UART answers there.
  const auto slash = device.rfind('/');
  const std::string name = device.substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.rfind("ttyS", 0) == 0 && name.size() > 4 &&
      name.find_first_not_of("0123456789", 4) == std::string::npos) {
    std::ifstream type_file(roots_.sys + "/class/tty/" + name + "/type");
    int type = -1;
    // If the type cannot be read, the existing node counts as present.
    if (type_file >> type) return type != 0;
  }
  return true;
}

std::vector<std::string> PortMap::FindAdapters() const {
  std::set<std::string> found;
  for (const auto& name : Entries(roots_.dev)) {
    if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) {
      // Resolved paths let the set merge an adapter found here with its by-id link below.
      found.insert(Resolve(roots_.dev + "/" + name));
    }
  }
  const std::string by_id = roots_.dev + "/serial/by-id";
  for (const auto& name : Entries(by_id)) {
    const std::string target = Resolve(by_id + "/" + name);
    // Resolve hands back its argument when a link leads nowhere, so an unchanged path is no link
    // to a device.
    if (target != by_id + "/" + name) found.insert(target);
  }
  std::vector<std::string> sorted(found.begin(), found.end());
  // The set is in plain text order, which puts ttyUSB10 ahead of ttyUSB2; COM numbers are handed
  // out in the order returned, so it is sorted again by number.
  std::sort(sorted.begin(), sorted.end(), DeviceOrder);
  return sorted;
}

// The caller must hold mutex_. Entries are only added here, so an unplugged adapter keeps its
// number. Example: with an explicit COM1, a real UART at ttyS1 and none at ttyS2, the first new
// adapter becomes COM3, and the search for the next one goes on from there.
void PortMap::RescanLocked() const {
  std::set<std::string> known;
  // Collects the devices that already have a number, automatic or explicit. Both are held in
  // resolved form, as FindAdapters returns them; otherwise an explicit by-id path would not match
  // its adapter.
  for (const auto& [number, device] : adapters_) known.insert(device);
  std::set<uint8_t> taken;
  for (uint8_t n = kFirstCom; n <= kLastCom; ++n) {
    const std::string path = ExplicitPath(n);
    if (!path.empty()) {
      taken.insert(n);
      known.insert(Resolve(path));
    }
  }
  uint8_t next = kFirstCom;
  for (const auto& device : FindAdapters()) {
    if (known.count(device) != 0) continue;
    while (next <= kLastCom &&
           (taken.count(next) != 0 || adapters_.count(next) != 0 || IsPresent(DefaultPath(next)))) {
      ++next;
    }
    if (next > kLastCom) return;  // every number is in use
    adapters_[next] = device;
    known.insert(device);
  }
}

void PortMap::Rescan() const {
  std::lock_guard guard(mutex_);
  RescanLocked();
}

std::string PortMap::DevicePath(uint8_t number) const {
  if (IsSpi(number)) return roots_.dev + "/parport" + std::to_string(number - kFirstSpi);
  if (!IsCom(number)) return {};
  std::string path = ExplicitPath(number);
  if (!path.empty()) return path;
  std::lock_guard guard(mutex_);
  // An adapter plugged in since the last look may now get this number.
  if (adapters_.count(number) == 0) RescanLocked();
  const auto it = adapters_.find(number);
  return it != adapters_.end() ? it->second : DefaultPath(number);
}

bool PortMap::Assign(uint8_t number, const std::string& device) {
  if (!IsCom(number) || device.empty() || device.front() != '/' ||
      device.find_first_of("\r\n") != std::string::npos) {
    return false;
  }
  {
    std::lock_guard guard(mutex_);
    const std::string resolved = Resolve(device);
    // Frees both sides: the number now has an explicit entry, and the device must not keep a
    // second, automatic number.
    std::erase_if(adapters_, [&](const auto& item) {
      return item.first == number || item.second == resolved;
    });
  }
  if (!store_.SetString(kSection, Key(number), device)) return false;
  return store_.Save();
}

std::vector<PortMap::Entry> PortMap::List() const {
  Rescan();
  std::vector<Entry> list;
  for (uint8_t n = kFirstCom; n <= kLastCom; ++n) {
    const std::string device = DevicePath(n);
    list.push_back({n, device, IsPresent(device)});
  }
  for (uint8_t n = kFirstSpi; n <= kLastSpi; ++n) {
    const std::string device = DevicePath(n);
    list.push_back({n, device, IsPresent(device)});
  }
  return list;
}

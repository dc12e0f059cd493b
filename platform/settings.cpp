#include "platform/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/filereplace.h"

namespace {

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool ValidName(const std::string& name, bool is_key) {
  if (name.empty() || name != Trim(name)) return false;
  for (char c : name) {
    if (c == '\n' || c == '\r' || c == '[' || c == ']') return false;
    if (is_key && (c == '=' || c == ';' || c == '#')) return false;
  }
  return true;
}

std::string Escape(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Unescape(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char next = value[i + 1];
      if (next == '\\' || next == 'n' || next == 'r') {
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
        ++i;
        continue;
      }
    }
    out += value[i];
  }
  return out;
}

std::string ErrnoText(int err) { return std::strerror(err); }

// Creates every missing folder of `dir` (mode 0700 for new ones).
bool MakeFolders(const std::string& dir) {
  if (dir.empty()) return true;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = dir.find('/', pos + 1);
    const std::string part = dir.substr(0, pos);
    if (part.empty()) continue;
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

std::string SettingsStore::DefaultPath() {
  if (const char* explicit_path = std::getenv("MEDRANA_SETTINGS"); explicit_path && *explicit_path) {
    return explicit_path;
  }
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    return std::string(xdg) + "/medrana/settings.ini";
  }
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.config/medrana/settings.ini";
}

SettingsStore::SettingsStore() : SettingsStore(DefaultPath()) {}

SettingsStore::SettingsStore(std::string path) : path_(std::move(path)) { Load(); }

std::string SettingsStore::LastError() const {
  std::lock_guard guard(mutex_);
  return last_error_;
}

bool SettingsStore::Load() {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  const int open_err = errno;
  std::string text;
  int err = fd < 0 ? open_err : 0;
  if (fd >= 0) {
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) err = errno;
      if (n <= 0) break;
      text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
  }
  std::lock_guard guard(mutex_);
  if (fd < 0 && err == ENOENT) {
    sections_.clear();
    return true;
  }
  if (err != 0) {
    last_error_ = "Cannot read the settings file " + path_ + ": " + ErrnoText(err);
    return false;
  }
  return ParseLocked(text);
}

bool SettingsStore::ParseLocked(const std::string& text) {
  std::vector<Section> parsed(1);
  std::istringstream in(text);
  std::string raw;
  while (std::getline(in, raw)) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const std::string line = Trim(raw);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      const std::string name = Trim(line.substr(1, line.size() - 2));
      if (ValidName(name, false)) {
        parsed.push_back({name, {}});
        continue;
      }
    }
    Line entry;
    const auto eq = raw.find('=');
    const bool comment = line.empty() || line.front() == ';' || line.front() == '#';
    if (!comment && eq != std::string::npos && ValidName(Trim(raw.substr(0, eq)), true)) {
      entry.is_value = true;
      entry.key = Trim(raw.substr(0, eq));
      entry.value = Unescape(raw.substr(eq + 1));
    } else {
      entry.value = raw;  // kept as written
    }
    parsed.back().lines.push_back(std::move(entry));
  }
  sections_ = std::move(parsed);
  return true;
}

std::string SettingsStore::SerializeLocked() const {
  std::string out;
  for (const auto& section : sections_) {
    if (!section.name.empty()) out += "[" + section.name + "]\n";
    for (const auto& line : section.lines) {
      out += line.is_value ? line.key + "=" + Escape(line.value) : line.value;
      out += '\n';
    }
  }
  return out;
}

bool SettingsStore::Save() {
  std::lock_guard guard(mutex_);
  const std::string text = SerializeLocked();
  const auto slash = path_.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path_.substr(0, slash);
  if (!MakeFolders(dir)) {
    last_error_ = "Cannot create the folder " + dir + ": " + ErrnoText(errno);
    return false;
  }
  const FileReplaceResult written = ReplaceFile(path_, text, FileMode::kOwnerOnly);
  if (!written.ok()) {
    last_error_ = "Cannot write the settings file " + path_ + ": " + ErrnoText(written.error);
    return false;
  }
  return true;
}

const SettingsStore::Line* SettingsStore::FindLocked(const std::string& section,
                                                     const std::string& key) const {
  for (const auto& s : sections_) {
    if (s.name != section) continue;
    for (const auto& line : s.lines) {
      if (line.is_value && line.key == key) return &line;
    }
  }
  return nullptr;
}

std::string SettingsStore::GetString(const std::string& section, const std::string& key,
                                     bool* found) const {
  std::lock_guard guard(mutex_);
  const Line* line = FindLocked(section, key);
  if (found) *found = line != nullptr;
  return line ? line->value : std::string();
}

bool SettingsStore::SetString(const std::string& section, const std::string& key,
                              const std::string& value) {
  if (!ValidName(section, false) || !ValidName(key, true)) return false;
  std::lock_guard guard(mutex_);
  if (auto* line = const_cast<Line*>(FindLocked(section, key))) {
    line->value = value;
    return true;
  }
  Section* target = nullptr;
  for (auto& s : sections_) {
    if (s.name == section) target = &s;
  }
  if (target == nullptr) {
    sections_.push_back({section, {}});
    target = &sections_.back();
  }
  // Insert after the section's last value, ahead of trailing blank lines.
  auto pos = target->lines.end();
  while (pos != target->lines.begin() && !std::prev(pos)->is_value && Trim(std::prev(pos)->value).empty()) {
    --pos;
  }
  target->lines.insert(pos, Line{true, key, value});
  return true;
}

uint32_t SettingsStore::GetU32(const std::string& section, const std::string& key, bool* found) const {
  bool present = false;
  const std::string text = Trim(GetString(section, key, &present));
  uint64_t value = 0;
  bool ok = present && !text.empty() && text.size() <= 10;
  for (char c : text) {
    if (!ok) break;
    if (c < '0' || c > '9') ok = false;
    else value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  ok = ok && value <= 0xFFFFFFFFull;
  if (found) *found = ok;
  return ok ? static_cast<uint32_t>(value) : 0;
}

bool SettingsStore::SetU32(const std::string& section, const std::string& key, uint32_t value) {
  return SetString(section, key, std::to_string(value));
}

bool SettingsStore::Remove(const std::string& section, const std::string& key) {
  std::lock_guard guard(mutex_);
  for (auto& s : sections_) {
    if (s.name != section) continue;
    for (auto it = s.lines.begin(); it != s.lines.end(); ++it) {
      if (it->is_value && it->key == key) {
        s.lines.erase(it);
        return true;
      }
    }
  }
  return false;
}

std::vector<std::string> SettingsStore::Keys(const std::string& section) const {
  std::lock_guard guard(mutex_);
  std::vector<std::string> keys;
  for (const auto& s : sections_) {
    if (s.name != section) continue;
    for (const auto& line : s.lines) {
      if (line.is_value) keys.push_back(line.key);
    }
  }
  return keys;
}

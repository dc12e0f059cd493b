/*
 * Keeps an INI file in memory as sections of lines, with comments and unrecognised lines kept as
 * written. Setting or removing a key alters the held sections and records a Change. Save reads the
 * file again under a lock on its folder, applies the recorded changes to that fresh copy and
 * replaces the file, so other keys keep the values that other programs saved. Load likewise puts
 * pending changes on top of what it reads. mutex_ guards the sections, the changes and the last
 * error, and methods ending in Locked expect it held.
 */
#include "platform/settings.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/filereader.h"
#include "platform/filereplace.h"

namespace {

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Accepts names that Parse reads back unchanged. Parse trims names, splits at the first '=' and
// takes a leading ';' or '#' for a comment, so such characters would turn a saved key into
// something else.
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
    // Just the three pairs that Escape writes are decoded. Another backslash stays as typed:
    // C:\temp keeps its backslash, is saved as C:\\temp and reads back the same.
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
    // Starting at pos + 1 skips a leading slash: "/a/b" gives "/a", then "/a/b" when find returns
    // npos. An existing name is accepted whatever it is; the O_DIRECTORY open in Save rejects one
    // that is no folder.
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

bool SettingsStore::ReadLocked(std::vector<Section>& parsed) {
  std::string text;
  const FileReadResult read = ReadFileCapped(path_, kMaxFileSize, text);
  if (read.status == FileRead::kMissing) {
    // A missing file reads as empty: one unnamed section, the shape Parse gives for empty text.
    parsed.assign(1, Section{});
    return true;
  }
  // An unreadable file is an error rather than empty settings; otherwise Save would replace its
  // contents with the recorded changes alone.
  if (!read.ok()) {
    last_error_ = "Cannot read the settings file " + path_ + ": " + FileReadReason(read, kMaxFileSize) +
                  " (it is left as it is)";
    return false;
  }
  parsed = Parse(text);
  return true;
}

bool SettingsStore::Load() {
  std::lock_guard guard(mutex_);
  std::vector<Section> parsed;
  if (!ReadLocked(parsed)) return false;
  // Without this a reload would drop values set but not yet saved.
  for (const Change& change : changes_) Apply(parsed, change);
  sections_ = std::move(parsed);
  return true;
}

std::vector<SettingsStore::Section> SettingsStore::Parse(const std::string& text) {
  // The first, unnamed section takes the lines ahead of the first header, so parsed.back() below
  // has an element from the start.
  std::vector<Section> parsed(1);
  std::istringstream in(text);
  std::string raw;
  while (std::getline(in, raw)) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const std::string line = Trim(raw);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      const std::string name = Trim(line.substr(1, line.size() - 2));
      // A header with an unusable name, such as "[]", falls through and is kept as a plain line.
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
      // Taken from raw, not from the trimmed line, so blanks around the value survive; GetU32
      // trims them for itself.
      entry.value = Unescape(raw.substr(eq + 1));
    } else {
      entry.value = raw;  // kept as written
    }
    parsed.back().lines.push_back(std::move(entry));
  }
  return parsed;
}

std::string SettingsStore::Serialize(const std::vector<Section>& sections) {
  std::string out;
  for (const auto& section : sections) {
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
  // A link is written through, by the writer's rules for links: a link to
  // nothing or another user's is refused here; what else is found at the
  // name the reader below says as it was found.
  std::string target;
  const FileReplaceResult checked = ResolveWriteTarget(path_, target);
  if (IsRefusedLink(checked)) {
    last_error_ = "Cannot write the settings file " + FileWriteError(path_, checked);
    return false;
  }
  const auto slash = target.rfind('/');
  // "settings.ini" has no slash and "/settings.ini" only the leading one; both leave dir empty,
  // and the folder to lock is then "." or "/".
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash);
  if (!MakeFolders(dir)) {
    last_error_ = "Cannot create the folder " + dir + ": " + ErrnoText(errno);
    return false;
  }
  // One saver at a time, across programs: the lock is on the folder (the
  // settings file's own inode changes with every save).
  const std::string folder = !dir.empty() ? dir : slash == std::string::npos ? "." : "/";
  const int lock = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    last_error_ = "Cannot lock the settings file " + target + ": " + ErrnoText(errno);
    if (lock >= 0) ::close(lock);
    return false;
  }
  RemoveLeftTemporaries(target);
  std::vector<Section> merged;
  // The file is read after the lock is taken, so no saver that uses the same lock can write
  // between this read and the replacement.
  bool ok = ReadLocked(merged);
  if (ok) {
    for (const Change& change : changes_) Apply(merged, change);
    const FileReplaceResult written = ReplaceFile(target, Serialize(merged), FileMode::kOwnerOnly);
    if (!written.ok()) {
      last_error_ = "Cannot write the settings file " + FileWriteError(path_, written);
      ok = false;
    }
  }
  ::close(lock);  // releases the lock
  // changes_ is kept on failure, so a later Save tries them again.
  if (!ok) return false;
  sections_ = std::move(merged);
  changes_.clear();
  return true;
}

// The first match wins, also across sections of the same name. The pointer leads into sections_,
// so it may be used only while mutex_ is held and the sections stay unchanged.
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

void SettingsStore::Apply(std::vector<Section>& sections, const Change& change) {
  // Removes every duplicate in every section of that name; otherwise a later duplicate would show
  // up as the value.
  if (change.remove) {
    for (auto& s : sections) {
      if (s.name != change.section) continue;
      std::erase_if(s.lines, [&](const Line& line) { return line.is_value && line.key == change.key; });
    }
    return;
  }
  // Changes the first match, the one FindLocked returns.
  for (auto& s : sections) {
    if (s.name != change.section) continue;
    for (auto& line : s.lines) {
      if (line.is_value && line.key == change.key) {
        line.value = change.value;
        return;
      }
    }
  }
  Section* target = nullptr;
  for (auto& s : sections) {
    // No break: with repeated sections the last one gets the new key.
    if (s.name == change.section) target = &s;
  }
  if (target == nullptr) {
    sections.push_back({change.section, {}});
    target = &sections.back();
  }
  // Insert after the section's last value, ahead of trailing blank lines.
  auto pos = target->lines.end();
  // With the lines "a=1" and a blank one, a new key b lands between them and the blank still parts
  // the sections. A trailing comment stops the search, so the key goes below it.
  while (pos != target->lines.begin() && !std::prev(pos)->is_value && Trim(std::prev(pos)->value).empty()) {
    --pos;
  }
  target->lines.insert(pos, Line{true, change.key, change.value});
}

// Applies the change to what is held and remembers it for the next Save;
// a later change of the same key replaces an earlier one.
void SettingsStore::NoteLocked(Change change) {
  Apply(sections_, change);
  // Leaves at most one change per key, so replaying them in Load or Save meets a single value for
  // it.
  std::erase_if(changes_, [&](const Change& c) { return c.section == change.section && c.key == change.key; });
  changes_.push_back(std::move(change));
}

// Gives up an unsaved change: the held value becomes `value`, or the key goes when there is none.
// As no change is recorded, the next Save leaves the file's own entry alone and takes it over.
void SettingsStore::Forget(const std::string& section, const std::string& key,
                           const std::optional<std::string>& value) {
  std::lock_guard guard(mutex_);
  std::erase_if(changes_, [&](const Change& c) { return c.section == section && c.key == key; });
  Apply(sections_, {section, key, !value.has_value(), value.value_or("")});
}

bool SettingsStore::SetString(const std::string& section, const std::string& key,
                              const std::string& value) {
  if (!ValidName(section, false) || !ValidName(key, true)) return false;
  std::lock_guard guard(mutex_);
  NoteLocked({section, key, false, value});
  return true;
}

uint32_t SettingsStore::GetU32(const std::string& section, const std::string& key, bool* found) const {
  bool present = false;
  const std::string text = Trim(GetString(section, key, &present));
  uint64_t value = 0;
  // 4294967295 has ten digits, and at most ten digits keep value far below the uint64_t limit, so
  // the range check can wait until after the loop. Signs and other characters fail, and `found`
  // tells a stored 0 from a failure.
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
  const bool existed = FindLocked(section, key) != nullptr;
  if (existed) NoteLocked({section, key, true, {}});
  return existed;
}

std::vector<std::string> SettingsStore::Keys(const std::string& section) const {
  std::lock_guard guard(mutex_);
  // Keys come in file order, repeated when the section holds duplicates.
  std::vector<std::string> keys;
  for (const auto& s : sections_) {
    if (s.name != section) continue;
    for (const auto& line : s.lines) {
      if (line.is_value) keys.push_back(line.key);
    }
  }
  return keys;
}

// The program's persistent settings: a small text file of sections holding
// key=value lines, kept for the user between runs (port-number table, the
// Connect dialog's check boxes, login access codes).
//
// File format (UTF-8 text, one item per line):
//   [section]        starts a section; names hold no '[', ']' or line break
//   key=value        keys hold no '=' or line break; surrounding blanks of the
//                    key are ignored, the value is taken as written after '='
//   ; or # ...       comment; kept as written when the file is saved again
// In values a backslash is written "\\", a line feed "\n", a carriage return
// "\r". Lines the store cannot read are kept as written too, so that saving
// never loses what a person typed into the file.
//
// The store never loses what the file holds:
//   - a file that exists but cannot be read (no right, larger than
//     kMaxFileSize, not a file) is never written over: Load and Save fail
//     with a clear error;
//   - Save writes only the keys this store set or removed since the last
//     Save: under a lock (an exclusive lock on the file's folder) it
//     reads the file again, applies those changes to what it found, and
//     writes the result atomically (a temporary file in the same folder,
//     flushed, then renamed over the old one). So a code set meanwhile by
//     another program (the shell command) survives a running program's save;
//   - a settings path that is a symbolic link is written through to its
//     target, which stays a link's target;
//   - temporary files left by a save that was killed are removed by the
//     next save.
// The file is created readable by its owner only, since it may hold access
// codes.
//
// All methods are safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class SettingsStore {
 public:
  // $MEDRANA_SETTINGS when set, else $XDG_CONFIG_HOME/medrana/settings.ini,
  // else ~/.config/medrana/settings.ini.
  static std::string DefaultPath();

  // Uses DefaultPath() and loads it.
  SettingsStore();
  // Uses `path` and loads it. A missing file is an empty store.
  explicit SettingsStore(std::string path);
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  const std::string& Path() const { return path_; }

  static constexpr std::size_t kMaxFileSize = 1 << 20;  // bytes

  // Reads the file again; the changes not yet saved stay applied on top.
  // False (and the held values stay as they were) when the file exists but
  // cannot be read.
  bool Load();
  // Writes the changes made since the last Save into the file as it is now
  // (see above). False when it could not be read or written; the file is
  // then unchanged and the changes stay pending.
  bool Save();
  // The reason of the last failed Load or Save.
  std::string LastError() const;

  // `found` (when given) tells whether the key exists; a missing key gives
  // the empty text / 0.
  std::string GetString(const std::string& section, const std::string& key,
                        bool* found = nullptr) const;
  // False when the section or key name cannot be stored (empty, or holding
  // a character the format reserves).
  bool SetString(const std::string& section, const std::string& key, const std::string& value);
  // A stored text that is not a whole decimal number from 0 to 4294967295
  // counts as not found.
  uint32_t GetU32(const std::string& section, const std::string& key, bool* found = nullptr) const;
  bool SetU32(const std::string& section, const std::string& key, uint32_t value);
  // True when the key existed.
  bool Remove(const std::string& section, const std::string& key);
  // Drops the unsaved change of a key (its Save failed): the key holds
  // `value` again (nullopt: it is absent) and no later Save writes it.
  void Forget(const std::string& section, const std::string& key, const std::optional<std::string>& value);
  // The keys of a section in file order.
  std::vector<std::string> Keys(const std::string& section) const;

 private:
  struct Line {
    bool is_value = false;
    std::string key;    // is_value: the key
    std::string value;  // is_value: the value; else the raw line
  };
  struct Section {
    std::string name;  // empty: lines before the first section header
    std::vector<Line> lines;
  };

  // A change not yet saved: a value set, or (no value) a key removed.
  struct Change {
    std::string section, key;
    bool remove = false;
    std::string value;
  };

  const Line* FindLocked(const std::string& section, const std::string& key) const;
  // Reads and parses the file into `parsed`; false (last_error_ set) when it
  // exists but cannot be read.
  bool ReadLocked(std::vector<Section>& parsed);
  static std::vector<Section> Parse(const std::string& text);
  static std::string Serialize(const std::vector<Section>& sections);
  static void Apply(std::vector<Section>& sections, const Change& change);
  void NoteLocked(Change change);

  const std::string path_;
  mutable std::mutex mutex_;
  std::vector<Section> sections_;
  std::vector<Change> changes_;  // since the last Save, in order
  std::string last_error_;
};

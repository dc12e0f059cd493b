#include "link/textutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

bool LoadPayloadFile(const std::string& path, std::size_t maximum, std::string& text) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  std::string bytes(maximum, '\0');
  const std::size_t got = std::fread(bytes.data(), 1, maximum, file.get());
  if (std::ferror(file.get())) return false;
  bytes.resize(got);
  bytes.resize(std::min(bytes.size(), bytes.find('\0')));
  text = std::move(bytes);
  return true;
}

bool SavePayloadFile(const std::string& path, std::string_view text) { return WriteWholeFile(path, text); }

bool WriteWholeFile(const std::string& path, std::string_view bytes) {
  if (path.empty()) return false;
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  // mkstemp creates the file for its owner only: keep the mode of the file
  // being replaced, or give a new file the usual rw-r--r--.
  struct stat old {};
  ::fchmod(fd, ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);

  const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

void RemoveBlanks(std::string& text) { std::erase(text, ' '); }

bool HasNonHexChar(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
  });
}

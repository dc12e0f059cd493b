#include "link/textutil.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/filereplace.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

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
  return !path.empty() && ReplaceFile(path, bytes).ok();
}

void RemoveBlanks(std::string& text) { std::erase(text, ' '); }

bool HasNonHexChar(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
  });
}

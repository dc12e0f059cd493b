// Every Qt test program draws on the same screen with the same fonts,
// whatever the machine has set up: an offscreen screen of 1366 x 768 (the
// smallest laptop screen the windows must fit) and the font set named by
// MEDRANA_TEST_FONTS ("dejavu", "noto" or "liberation"; "noto", the largest
// set, when unset). Linked into each Qt test program, it sets the
// environment before main() builds the QApplication:
//   QT_QPA_PLATFORM  offscreen with a screen file (only when the platform is
//                    offscreen or not chosen: a real display keeps its own)
//   FONTCONFIG_FILE  the system's configuration with the set's sans-serif
//                    and monospace families preferred
// The files go to <build>/qt-test-env/.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#ifndef MEDRANA_SCREENSHOT_DIR
#define MEDRANA_SCREENSHOT_DIR "."
#endif

namespace {

namespace fs = std::filesystem;

struct FontSet {
  const char* name;
  const char* sans;
  const char* mono;
};

constexpr FontSet kFontSets[] = {
    {"dejavu", "DejaVu Sans", "DejaVu Sans Mono"},
    {"noto", "Noto Sans", "Noto Sans Mono"},
    {"liberation", "Liberation Sans", "Liberation Mono"},
};

// Writes `text` to `path` through a file of this process, so that test
// programs running side by side never read half a file. A file that already
// holds the text is left as it is: the many programs starting at once
// replace nothing that another is reading.
bool WriteWhole(const fs::path& path, const std::string& text) {
  {
    std::ifstream in(path, std::ios::binary);
    const std::string held{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in && held == text) return true;
  }
  const fs::path part = path.string() + "." + std::to_string(getpid());
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!(out << text)) return false;
  }
  std::error_code error;
  fs::rename(part, path, error);
  return !error;
}

std::string FontConfig(const FontSet& set) {
  std::string text =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
      "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n";
  for (const char* family : {"sans-serif", "Sans Serif"}) {
    text += std::string("  <alias binding=\"strong\"><family>") + family + "</family><prefer><family>" + set.sans +
            "</family></prefer></alias>\n";
  }
  text += std::string("  <alias binding=\"strong\"><family>monospace</family><prefer><family>") + set.mono +
          "</family></prefer></alias>\n</fontconfig>\n";
  return text;
}

struct TestScreen {
  TestScreen() {
    const fs::path dir = fs::path(MEDRANA_SCREENSHOT_DIR) / "qt-test-env";
    std::error_code error;
    fs::create_directories(dir, error);

    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform == nullptr || std::strcmp(platform, "offscreen") == 0) {
      const fs::path screen = dir / "screen-1366x768.json";
      const std::string json =
          "{\"screens\": [{\"name\": \"laptop\", \"x\": 0, \"y\": 0, \"width\": 1366, \"height\": 768, "
          "\"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}\n";
      if (WriteWhole(screen, json)) setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screen.string()).c_str(), 1);
    }

    const char* wanted = std::getenv("MEDRANA_TEST_FONTS");
    const FontSet* set = &kFontSets[1];
    for (const auto& candidate : kFontSets) {
      if (wanted != nullptr && std::strcmp(wanted, candidate.name) == 0) set = &candidate;
    }
    if (wanted != nullptr && std::strcmp(wanted, set->name) != 0) {
      std::fprintf(stderr, "MEDRANA_TEST_FONTS=%s is not a font set (dejavu, noto, liberation); using %s\n", wanted,
                   set->name);
    }
    const fs::path fonts = dir / (std::string("fonts-") + set->name + ".conf");
    if (WriteWhole(fonts, FontConfig(*set))) setenv("FONTCONFIG_FILE", fonts.c_str(), 1);
  }
};

const TestScreen kTestScreen;

}  // namespace

// Every reader of an outside file against what a hostile user can name: an
// empty, truncated, out-of-range, junk or oversize file, a folder, a FIFO,
// /dev/zero, a symbolic-link loop and a file that cannot be read. Each is
// refused with a message, the reader's state is left as it was, and nothing
// waits (a FIFO without a writer would block a reader that opens it
// blocking; ctest's time-out would then end the test).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/dlgsessionstatistics.h"
#include "app/hostcfg.h"
#include "config/bandimage.h"
#include "config/cfg_bench.h"
#include "config/symbolfile.h"
#include "firmware/binfile.h"
#include "firmware/rdlimage.h"
#include "link/hcfg.h"
#include "link/hcmd.h"
#include "link/hostframe.h"
#include "link/htx.h"
#include "link/inifilemngr.h"
#include "link/mstable.h"
#include "link/textutil.h"
#include "link/txsettings.h"
#include "link/versions.h"
#include "netlayer/admission.h"
#include "platform/filereader.h"
#include "platform/settings.h"
#include "support/sim_link.h"
#include "tools/dlgft.h"
#include "tools/dlgtestaccess.h"
#include "tools/scriptconv.h"
#include "tools/snifferparser.h"
#include "ui/testui.h"

namespace {

namespace fs = std::filesystem;

// The order matters. Kinds up to Oversize are ordinary files whose content depends on the reader;
// those after it are file-system objects made the same way for every reader. Cases() compares
// against Oversize to tell them apart and uses ReadError as the end of its loop, so a new kind
// must go on the proper side and before ReadError.
enum class Hostile { Empty, Truncated, OutOfRange, Junk, Oversize, Folder, Fifo, DevZero, LinkLoop, Unreadable, ReadError };

// These texts become part of the test names, where Cases() replaces characters such as the slash.
const char* NameOf(Hostile h) {
  switch (h) {
    case Hostile::Empty: return "empty";
    case Hostile::Truncated: return "truncated";
    case Hostile::OutOfRange: return "out-of-range";
    case Hostile::Junk: return "junk";
    case Hostile::Oversize: return "oversize";
    case Hostile::Folder: return "folder";
    case Hostile::Fifo: return "FIFO";
    case Hostile::DevZero: return "/dev/zero";
    case Hostile::LinkLoop: return "link loop";
    case Hostile::Unreadable: return "unreadable";
    case Hostile::ReadError: return "read error";
  }
  return "?";
}

// What a file's content is for a reader: its bytes, or a size of zeros (an
// oversize file is made sparse, so that it costs no time to write).
struct Content {
  std::string bytes;
  std::size_t zeros = 0;
};
using Contents = std::function<std::optional<Content>(Hostile)>;

// Reads `path` as the program does and checks that nothing changed;
// returns the message the user is shown (empty: the file was taken).
using Read = std::function<std::string(const std::string& path)>;

// One row of the table: what a bad file looks like in this format, and how the program reads it.
// The two are separate because contents is asked while the tests are being registered, whereas
// make builds the reader's state only inside a running test.
struct Reader {
  const char* name;
  Contents contents;  // nullopt: the case does not apply to the format
  std::function<Read()> make;  // a fresh reader with its state
};

std::string Repeat(const std::string& unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Copies the image, so the string stays valid after the table or settings object it came from is
// gone.
std::string Bytes(std::span<const uint8_t> image) { return {reinterpret_cast<const char*>(image.data()), image.size()}; }

// Builds the table the whole suite runs from. Each entry's read function checks for itself that
// its reader's state is unchanged and hands back only the message, which the test body then judges
// alike for all readers. Limits are tested one step past the constant where the reader has one, so
// a changed limit moves the case with it.
std::vector<Reader> Readers() {
  std::vector<Reader> readers;
  readers.push_back({"Host.cfg",
                     [](Hostile h) -> std::optional<Content> {
                       switch (h) {
                         case Hostile::Empty: return Content{};
                         // 130 bytes hold the whole 128-byte level block but end before the full
                         // 133 bytes, so the port and baud are cut.
                         case Hostile::Truncated: return Content{std::string(130, '\xFF')};
                         case Hostile::OutOfRange: return Content{std::string(133, '\0')};  // port 0
                         case Hostile::Junk: return Content{std::string(133, '\xFF')};
                         // Longer than the 133 bytes of a whole file.
                         case Hostile::Oversize: return Content{{}, 200};
                         default: return std::nullopt;
                       }
                     },
                     [] {
                       return [](const std::string& path) {
                         const HostCfg cfg(path);
                         // Starting values that differ from one another and are valid, so that a
                         // load which overwrites any of them shows up below.
                         int level = 7;
                         uint8_t port = 9;
                         uint32_t baud = 9600;
                         std::string levelError, portError;
                         cfg.LoadUserLevel(level, &levelError);
                         cfg.LoadPortSettings(port, baud, &portError);
                         EXPECT_EQ(level, 7);
                         EXPECT_EQ(port, 9);
                         EXPECT_EQ(baud, 9600u);
                         // Both loads can fail on one file; the level's message is preferred, and
                         // the port's counts only when the level raised none.
                         return levelError.empty() ? portError : levelError;
                       };
                     }});
  readers.push_back({".a30 symbol file",
                     [](Hostile h) -> std::optional<Content> {
                       switch (h) {
                         case Hostile::Empty: return Content{};
                         // The first line is well formed and the second has nine digits, one more
                         // than the eight that make a byte in the oversize case, so the reader
                         // must refuse a file it has already begun to accept.
                         case Hostile::OutOfRange: return Content{".WORD 00001H\n.BYTE 100000001\n"};
                         case Hostile::Junk: return Content{"\x01\x02 no directive\n"};
                         case Hostile::Oversize: return Content{Repeat(".BYTE 00000001\n", 70000)};  // 70000 bytes of values
                         default: return std::nullopt;  // any prefix of a file is a file
                       }
                     },
                     [] {
                       // Held by a shared pointer because the bench must outlive this function and
                       // std::function needs a callable that can be copied. The same pattern is
                       // used below wherever a reader has state to keep.
                       auto bench = std::make_shared<cfgtest::Bench>(sim::SimOptions{sim::Generation::Mirot});
                       return [bench](const std::string& path) {
                         std::string said;
                         cfg::SymbolLoadHooks hooks;
                         // Keeps the latest status text, which is the message the user would be
                         // left with.
                         hooks.status = [&](const std::string& text) { said = text; };
                         EXPECT_FALSE(cfg::LoadSymbolFile(path, *bench->hcmd, cfg::SymbolTarget::Table16, hooks));
                         // A refusal half-way through the file would not be enough: the simulated
                         // modem must not have received a single request.
                         EXPECT_TRUE(bench->Requests().empty()) << "nothing is written, no commit";
                         return said;
                       };
                     }});
  readers.push_back({"band image",
                     [](Hostile h) -> std::optional<Content> {
                       if (h == Hostile::Empty) return Content{};
                       // One byte past the limit; the zeros are made by resizing the file, not by
                       // writing them.
                       if (h == Hostile::Oversize) return Content{{}, cfg::kBandImageMax + 1};
                       return std::nullopt;  // any bytes are an image
                     },
                     [] {
                       return [](const std::string& path) {
                         std::string error;
                         EXPECT_FALSE(cfg::ReadBandImageFile(path, error).has_value());
                         return error;
                       };
                     }});
  readers.push_back({".lst node list",
                     [](Hostile h) -> std::optional<Content> {
                       switch (h) {
                         case Hostile::Empty: return Content{};
                         // A bad entry followed by a good one: the list must come back empty, not
                         // holding just the 5.
                         case Hostile::OutOfRange: return Content{"0\n5\n"};
                         case Hostile::Junk: return Content{"no numbers here\n"};
                         // Each line is two bytes, so this file is twice the allowed size.
                         case Hostile::Oversize: return Content{Repeat("5\n", firmware::kLstFileMax)};
                         default: return std::nullopt;
                       }
                     },
                     [] {
                       return [](const std::string& path) {
                         const firmware::NodeListRead read = firmware::ReadNodeListFile(path);
                         EXPECT_TRUE(read.ids.empty());
                         return read.error;
                       };
                     }});
  readers.push_back({"remote firmware image",
                     [](Hostile h) -> std::optional<Content> {
                       if (h == Hostile::Empty) return Content{};
                       if (h == Hostile::Truncated) return Content{"\x01\x02\x03\x04\x05"};  // no version
                       if (h == Hostile::Oversize) return Content{{}, firmware::kRdlMaxImage + 1};
                       return std::nullopt;
                     },
                     [] {
                       return [](const std::string& path) {
                         firmware::RdlImage image;
                         // The loader may give its reason in words or only as an error code. When
                         // the text is empty, the message is put together from the path and the
                         // code's text, so that it names the file in both cases.
                         std::string reason;
                         const firmware::ImageError error = firmware::LoadImageFile(path, image, &reason);
                         EXPECT_NE(error, firmware::ImageError::None);
                         EXPECT_FALSE(image.Loaded());
                         // As the window says it (firmware/userremotedownload_ops.cpp).
                         return reason.empty() ? FileRefusal(path, firmware::ImageErrorText(error)) : reason;
                       };
                     }});
  readers.push_back({"local firmware image",
                     [](Hostile h) -> std::optional<Content> {
                       if (h == Hostile::Oversize) return Content{{}, firmware::kBinFileMax + 1};
                       return std::nullopt;  // any bytes are an image; an empty one is the upload's to refuse
                     },
                     [] {
                       return [](const std::string& path) {
                         std::string error;
                         EXPECT_FALSE(firmware::ReadBinFile(path, error).has_value());
                         return error;
                       };
                     }});
  readers.push_back({"converter script",
                     [](Hostile h) -> std::optional<Content> {
                       switch (h) {
                         case Hostile::Empty: return Content{};
                         // The record stops after its second field, with a comma still promising
                         // more.
                         case Hostile::Truncated: return Content{"heading\n1,6,"};
                         // A well-formed record that is merely too long: 00 and 2043 times 01 make
                         // 2044 byte values after the four leading fields.
                         case Hostile::OutOfRange: return Content{"heading\n1,6,0,0,00" + Repeat(",01", 2043) + "\n"};
                         case Hostile::Junk: return Content{"heading\n\x01\x02\x03 junk\n"};
                         case Hostile::Oversize: return Content{{}, (64u << 20) + 1};
                         default: return std::nullopt;
                       }
                     },
                     [] {
                       return [](const std::string& path) {
                         // The generator adds 1.bin and 2.bin to this base name. The process id
                         // keeps parallel runs from finding each other's output in the shared
                         // temporary folder.
                         const std::string base = (fs::temp_directory_path() /
                                                   ("medrana-hostile-schedule-" + std::to_string(::getpid())))
                                                      .string();
                         const scriptconv::Result result = scriptconv::Generate(base, {{path, {0, 0, 12, 1, 1, 26}}}, {});
                         EXPECT_FALSE(result.ok);
                         // A refused script must not leave a partial schedule behind under either
                         // name.
                         EXPECT_FALSE(fs::exists(base + "1.bin"));
                         EXPECT_FALSE(fs::exists(base + "2.bin"));
                         return result.error;
                       };
                     }});
  // With no content cases, this reader is still run against the folder, the FIFO, the link loop
  // and the other file-system objects, because Cases() does not ask contents about those.
  readers.push_back({"packet log",
                     [](Hostile) -> std::optional<Content> { return std::nullopt; },  // its format: the parser's tests
                     [] {
                       return [](const std::string& path) {
                         const std::string dir = fs::temp_directory_path().string();
                         const std::string tag = std::to_string(::getpid());
                         const std::string csv = dir + "/Parsed-" + tag + ".txt", report = dir + "/Report-" + tag + ".txt";
                         // Laid out like a command line: an empty program name, then the log to
                         // read and the two files to write.
                         const char* const argv[] = {"", path.c_str(), csv.c_str(), report.c_str()};
                         sniffer::CSnifferParser parser;
                         EXPECT_NE(parser.Run(4, argv), sniffer::CSnifferParser::kOk);
                         // The log has to be refused before either output file is created.
                         EXPECT_FALSE(fs::exists(csv) || fs::exists(report));
                         return parser.Error();
                       };
                     }});
  readers.push_back({".zva admission list",
                     [](Hostile h) -> std::optional<Content> {
                       switch (h) {
                         case Hostile::Empty: return Content{};
                         case Hostile::Truncated: return Content{std::string(AdmissionTable::kFileSize - 1, '\0')};
                         // Exactly the right size, so the length check cannot refuse it and the
                         // content has to.
                         case Hostile::Junk: return Content{std::string(AdmissionTable::kFileSize, 'A')};
                         case Hostile::Oversize: return Content{{}, AdmissionTable::kFileSize + 1};
                         default: return std::nullopt;
                       }
                     },
                     [] {
                       auto table = std::make_shared<AdmissionTable>();
                       SerialNumber serial;
                       serial.fill(0x5A);
                       // The table gets one entry first; with an empty table, a load that wrongly
                       // cleared it would go unnoticed.
                       EXPECT_EQ(AddAdmission(*table, serial, "kept"), "");
                       return [table](const std::string& path) {
                         // A copy taken just before the load, compared byte by byte afterwards, so
                         // a partial overwrite is caught wherever it falls.
                         const AdmissionTable before = *table;
                         std::string reason;
                         EXPECT_FALSE(LoadAdmissionFile(path, *table, &reason));
                         EXPECT_EQ(std::memcmp(table.get(), &before, sizeof before), 0);
                         return reason;
                       };
                     }});
  readers.push_back({".lmxm multisession table",
                     [](Hostile h) -> std::optional<Content> {
                       const std::string valid = Bytes(MsTable::BuiltIn().image());
                       MsTable loud = MsTable::BuiltIn();
                       // Only this one gain is out of range. The rest of the image is the built-in
                       // table, so a refusal can come only from checking the field's value.
                       loud.row(0).SetGain(200);
                       switch (h) {
                         case Hostile::Empty: return Content{};
                         // One byte short of a valid image, the closest a cut file can come to a
                         // whole one.
                         case Hostile::Truncated: return Content{valid.substr(0, valid.size() - 1)};
                         case Hostile::OutOfRange: return Content{Bytes(loud.image())};
                         case Hostile::Junk: return Content{std::string(valid.size(), '\xFF')};
                         case Hostile::Oversize: return Content{{}, kMaxTrailingFile + 1};
                         default: return std::nullopt;
                       }
                     },
                     [] {
                       auto table = std::make_shared<MsTable>(MsTable::BuiltIn());
                       return [table](const std::string& path) {
                         const ImageFileResult result = table->Load(path);
                         EXPECT_FALSE(result.ok());
                         // Compares the complete image, since a load that copied some rows before
                         // it found the bad one would otherwise pass.
                         EXPECT_TRUE(table->image() == MsTable::BuiltIn().image());
                         return result.message;
                       };
                     }});
  readers.push_back({".lmxt transmit settings",
                     [](Hostile h) -> std::optional<Content> {
                       const std::string valid = Bytes(TxSettings::BuiltIn().image());
                       TxSettings loud = TxSettings::BuiltIn();
                       // As with the multisession table, a single bad field in an otherwise valid
                       // image.
                       loud.SetGain(200);
                       switch (h) {
                         case Hostile::Empty: return Content{};
                         case Hostile::Truncated: return Content{valid.substr(0, valid.size() - 1)};
                         case Hostile::OutOfRange: return Content{Bytes(loud.image())};
                         case Hostile::Junk: return Content{std::string(valid.size(), '\xFF')};
                         // One byte after a valid image is already too much here.
                         case Hostile::Oversize: return Content{valid + "x"};
                         default: return std::nullopt;
                       }
                     },
                     [] {
                       auto settings = std::make_shared<TxSettings>(TxSettings::BuiltIn());
                       return [settings](const std::string& path) {
                         const ImageFileResult result = settings->Load(path);
                         EXPECT_FALSE(result.ok());
                         EXPECT_TRUE(settings->image() == TxSettings::BuiltIn().image());
                         return result.message;
                       };
                     }});
  readers.push_back({"CWRejRatio.txt",
                     [](Hostile h) -> std::optional<Content> {
                       switch (h) {
                         case Hostile::Empty: return Content{};
                         // It parses as a number, so this case reaches the range check and not the
                         // parser's refusal.
                         case Hostile::OutOfRange: return Content{"1.5\n"};
                         case Hostile::Junk: return Content{"\x01\x02 ratio\n"};
                         case Hostile::Oversize: return Content{{}, 4097};
                         default: return std::nullopt;  // a cut number is still a number
                       }
                     },
                     [] {
                       return [](const std::string& path) {
                         const CwRejRatioRead read = ReadCwRejRatioFile(path);
                         EXPECT_FALSE(read.ok);
                         // The result carries a value even when the read failed, so a caller that
                         // ignores ok must find the default in it and not a half-read number.
                         EXPECT_EQ(read.value, 0.0f) << "the ratio stays at its default";
                         return read.error;
                       };
                     }});
  readers.push_back({"versions.Ini",
                     [](Hostile h) -> std::optional<Content> {
                       switch (h) {
                         // The syntax is right and only the number is too large; the factor has to
                         // fall back to 1.
                         case Hostile::OutOfRange: return Content{"[Configuration]\nTOFactor=1000\n"};
                         case Hostile::Junk: return Content{"[Versions]\nversion1=\x01\x02 junk\n"};
                         case Hostile::Oversize: return Content{{}, CIniFileMngr::kMaxFileSize + 1};
                         default: return std::nullopt;  // an empty or cut INI file gives its defaults
                       }
                     },
                     [] {
                       return [](const std::string& path) {
                         const VersionsConfig config = LoadVersionsIni(path);
                         // A refused file leads to the complete built-in configuration, so each
                         // part of it is checked, and nothing from the file may be mixed in.
                         EXPECT_FALSE(config.loadedFromFile);
                         EXPECT_FALSE(config.multiPhy);
                         EXPECT_EQ(config.toFactor, 1u);
                         EXPECT_EQ(config.rowCount, kBuiltInVersionRows.size());
                         // The count check above does not stop the test, so the loop is bounded by
                         // both counts to stay inside the rows when they differ.
                         for (std::size_t i = 0; i < kBuiltInVersionRows.size() && i < config.rowCount; ++i) {
                           EXPECT_EQ(config.rows[i], kBuiltInVersionRows[i]);
                         }
                         return config.error;
                       };
                     }});
  readers.push_back({"payload text",
                     [](Hostile h) -> std::optional<Content> {
                       // Real characters are used instead of zeros because this is text; one more
                       // than the payload can hold.
                       if (h == Hostile::Oversize) return Content{std::string(TxSettings::kPayloadCapacity + 1, 'x')};
                       return std::nullopt;  // free text; an empty file is the empty text
                     },
                     [] {
                       return [](const std::string& path) {
                         // The old text must survive. A reader that filled the caller's string
                         // before checking the length would lose it.
                         std::string text = "kept", error;
                         EXPECT_FALSE(LoadPayloadFile(path, TxSettings::kPayloadCapacity, text, &error));
                         EXPECT_EQ(text, "kept");
                         return error;
                       };
                     }});
  readers.push_back({"settings file",
                     [](Hostile h) -> std::optional<Content> {
                       if (h == Hostile::Oversize) return Content{{}, SettingsStore::kMaxFileSize + 1};
                       return std::nullopt;  // lines it cannot read are kept; values are their users' to check
                     },
                     [] {
                       return [](const std::string& path) {
                         SettingsStore store(path);
                         // Taken before the calls below, so that the message is the one from
                         // reading the file and not from the failed save.
                         const std::string error = store.LastError();
                         EXPECT_TRUE(store.Keys("Ports").empty());
                         // Changing a value in memory still works; it gives Save something to
                         // write, so its refusal is a real one.
                         EXPECT_TRUE(store.SetU32("Ports", "COM1", 1));
                         EXPECT_FALSE(store.Save()) << "a file that cannot be read is never written over";
                         return error;
                       };
                     }});
  readers.push_back({"session statistics",
                     [](Hostile h) -> std::optional<Content> {
                       if (h == Hostile::Empty) return Content{};
                       // One byte less than a full table of time stamps.
                       if (h == Hostile::Truncated) return Content{std::string(TxTimestampTable::kFileSize - 1, '\0')};
                       return std::nullopt;  // any bytes are time stamps; a longer file's head is read
                     },
                     [] {
                       return [](const std::string& path) {
                         ui::TestUi ui([](const std::string&) {});  // the boxes are the result
                         DlgSessionStatistics dialog(ui);
                         ui.CreateModeless(dialog);
                         dialog.Show();
                         // The answer has to be queued before the click, because the click opens
                         // the file dialog and takes it at once.
                         ui.ExpectFileDialog(ui::FileDialogKind::Open, path);
                         dialog.UserClicks("txbrowse");
                         // The path box stays empty, so the dialog does not show a file it has
                         // refused as if it were loaded.
                         EXPECT_EQ(dialog.Text("txpath"), "");
                         ui.DestroyModeless(dialog);
                         std::string said;
                         // All message texts are joined, so the test does not depend on how many
                         // boxes the refusal takes.
                         for (const std::string& text : ui.MessageTexts()) said += text;
                         return said;
                       };
                     }});
  readers.push_back({"file-transfer send file",
                     [](Hostile h) -> std::optional<Content> {
                       if (h == Hostile::Empty) return Content{};
                       // Exactly the limit and not one more: a file of kMaxObject bytes is already
                       // too large to send.
                       if (h == Hostile::Oversize) return Content{{}, dxf::kMaxObject};
                       return std::nullopt;  // any bytes are a file to send
                     },
                     [] {
                       return [](const std::string& path) {
                         ui::TestUi ui([](const std::string&) {});
                         DlgFT window(ui);
                         ui.CreateModeless(window);
                         window.SetDestination(2, 0, 10);
                         window.SetText("path", path);
                         window.SetText("name", "sent");
                         window.UserClicks("send");
                         // The log is complete only when the send has ended; reading it earlier
                         // could miss the refusal.
                         window.WaitSendDone();
                         const std::string log = window.LogText();
                         ui.DestroyModeless(window);
                         EXPECT_EQ(log.find("File size"), std::string::npos) << "nothing is sent";
                         // What follows the "Sending:" line (which names the path in any case).
                         const std::size_t sending = log.find("Sending:");
                         // Guards the second search: with no "Sending:" line the position is npos,
                         // and the function returns an empty text, which the test reports as a
                         // missing message.
                         const std::size_t end = sending == std::string::npos ? sending : log.find('\n', sending);
                         // The "Sending:" line is cut off because it would satisfy the check for
                         // the path by itself. From "Sending: p" followed by a line "refused",
                         // only the second line is returned.
                         return end == std::string::npos ? std::string() : log.substr(end + 1);
                       };
                     }});
  readers.push_back({"test-access block file",
                     [](Hostile h) -> std::optional<Content> {
                       if (h == Hostile::Oversize) return Content{{}, CDlg_TestAccessNovar::kMaxBlockFile + 1};
                       return std::nullopt;  // any bytes are blocks; an empty file sends none
                     },
                     [] {
                       return [](const std::string& path) {
                         SimLink link{{sim::Generation::Novar}};
                         EXPECT_TRUE(link.Ok()) << link.Error();
                         uint32_t ack = 0;
                         uint8_t generation = 2;
                         HCmd hcmd(&link.port(), &ack, &generation);
                         hcmd.SetMultiPhy(1);
                         ui::TestUi ui([](const std::string&) {});
                         CDlg_TestAccessNovar dialog(ui);
                         std::string status;
                         ui.ExpectFileDialog(ui::FileDialogKind::Open, path);
                         // The script must be in place before DoModal, which runs it while the
                         // dialog is open and returns once the script has clicked OK.
                         ui.ScriptModal("Novar Test Access Dialog", [&](ui::Form&) {
                           dialog.UserSelects("datatoset", CDlg_TestAccessNovar::kInterpreter);
                           dialog.UserClicks("set");
                           // The set command goes on after the click returns. The deadline turns a
                           // reader that hangs, for instance on the FIFO, into a failed check
                           // instead of an endless loop.
                           const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                           while (dialog.Busy() && std::chrono::steady_clock::now() < deadline) {
                             // Results posted to the dialog are delivered here, so the loop has to
                             // drain them while it waits.
                             ui.DrainPosted();
                             std::this_thread::sleep_for(std::chrono::milliseconds(1));
                           }
                           // Collects what was posted between the last drain and the moment Busy
                           // turned false; without it the final status could be missed.
                           ui.DrainPosted();
                           status = dialog.Text("status");
                           dialog.UserClicks("ok");
                         });
                         EXPECT_EQ(dialog.DoModal(&hcmd), ui::IDOK);
                         for (const auto& frame : link.modem().Log()) {
                           // Other traffic with the simulated modem is allowed; only a host frame
                           // whose fifth byte is this command counts as a block. The size test
                           // comes first so that a shorter frame is not read past its end.
                           EXPECT_FALSE(frame.direction == sim::Direction::HostToModem && frame.bytes.size() > 4 &&
                                        frame.bytes[4] == hostframe::CommandByte(0, 16))
                               << "no block is sent";
                         }
                         return status;
                       };
                     }});
  return readers;
}

// Holds an index instead of the Reader itself, so that a parameter made at registration carries no
// live state; the test builds the table again and picks its row.
struct Case {
  std::size_t reader;
  Hostile hostile;
  std::string name;
};
// GoogleTest finds this by its argument's type and prints the name in place of the raw bytes of
// the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Pairs each reader with each kind of hostile file that fits it. The band image, for example, has
// content for Empty and Oversize only, and with the six file-system objects that gives eight
// cases.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  const std::vector<Reader> readers = Readers();
  for (std::size_t r = 0; r < readers.size(); ++r) {
    for (int h = 0; h <= static_cast<int>(Hostile::ReadError); ++h) {
      const auto hostile = static_cast<Hostile>(h);
      // Only content kinds are put to the reader. The functions answer nullopt for the object
      // kinds too, so without the first condition those cases would be dropped for every reader.
      if (h <= static_cast<int>(Hostile::Oversize) && !readers[r].contents(hostile)) continue;
      std::string name = std::string(readers[r].name) + "_" + NameOf(hostile);
      // Test names may contain only letters, digits and underscores: "Host.cfg_out-of-range"
      // becomes "Host_cfg_out_of_range". Reader names must therefore still differ after this
      // replacement, or two tests would share a name.
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      cases.push_back({r, hostile, name});
    }
  }
  return cases;
}

// Gives each case an empty folder and makes the hostile object in it. The folder is named by the
// process id alone, which is enough because the tests within one process run one after another.
class HostileFile : public ::testing::TestWithParam<Case> {
 protected:
  HostileFile() {
    dir_ = fs::temp_directory_path() / ("medrana-hostile-" + std::to_string(::getpid()));
    // Clears what an aborted run with the same process id may have left, since creating the FIFO
    // or the links fails when the name is taken.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~HostileFile() override {
    std::error_code ignored;
    // Gives back the permissions the unreadable case took away. In other cases there may be no
    // such file, or just a link that leads nowhere; the error code form keeps that from throwing
    // out of the destructor.
    fs::permissions(dir_ / "file", fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }

  // Makes the hostile object; its path, or nullopt when it cannot be made.
  std::optional<std::string> Make(const Reader& reader, Hostile h) {
    const std::string path = (dir_ / "file").string();
    switch (h) {
      case Hostile::Folder: fs::create_directory(path); return path;
      case Hostile::Fifo:
        if (::mkfifo(path.c_str(), 0600) != 0) return std::nullopt;
        return path;
      case Hostile::DevZero: return "/dev/zero";
      case Hostile::LinkLoop:
        // Each link names the other, so following either never arrives at a file. The first can be
        // created although its target does not exist yet.
        fs::create_symlink(dir_ / "other", path);
        fs::create_symlink(path, dir_ / "other");
        return path;
      case Hostile::Unreadable:
        // The temporary stream is closed at the end of the statement, so the byte is written
        // before the permissions are removed.
        std::ofstream(path) << "x";
        fs::permissions(path, fs::perms::none);
        return path;
      case Hostile::ReadError: return "/proc/self/mem";  // a regular file whose first byte cannot be read
      default: break;
    }
    // There is a value here because Cases() left out the pairs for which contents returns nullopt.
    const Content content = *reader.contents(h);
    std::ofstream(path, std::ios::binary) << content.bytes;
    // Runs after the stream above has closed. The table gives either bytes or a number of zeros,
    // never both, so the resize only stretches an empty file.
    if (content.zeros != 0) fs::resize_file(path, content.zeros);
    return path;
  }

  fs::path dir_;
};

// The steps common to all readers: build the state, make the object, read it, and judge the
// message. What "unchanged" means is checked inside the read function, as it differs from reader
// to reader.
TEST_P(HostileFile, IsRefusedWithAMessageAndChangesNothing) {
  const Case& c = GetParam();
  // Permissions do not stop root, so the one-byte file would be read and the refusal could not be
  // tested.
  if (c.hostile == Hostile::Unreadable && ::geteuid() == 0) {
    GTEST_SKIP() << "running as root: a file without read permission is still read (the read-error case "
                    "covers a file that cannot be read)";
  }
  // Copied out of the table, because the vector is a temporary that ends with this statement.
  const Reader reader = Readers()[c.reader];
  // The state is set up before the hostile object exists, so nothing in the preparation can touch
  // it.
  const Read read = reader.make();
  const auto path = Make(reader, c.hostile);
  ASSERT_TRUE(path.has_value()) << "cannot make the hostile object";
  const std::string message = read(*path);
  EXPECT_FALSE(message.empty()) << "refused without a word";
  // A user who has picked several files must be able to tell which one was refused, so a general
  // message is not enough.
  EXPECT_NE(message.find(*path), std::string::npos) << "the file is not named: " << message;
}

// Cases() runs while the tests are registered, before any of them starts, and the names it
// prepared are used as the parameter part of each test's name.
INSTANTIATE_TEST_SUITE_P(Readers, HostileFile, ::testing::ValuesIn(Cases()),
                         [](const auto& p) { return p.param.name; });

}  // namespace

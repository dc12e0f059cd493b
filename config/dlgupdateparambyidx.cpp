/*
 * Reads or writes one parameter, addressed by table and index, in the local modem or in a remote
 * node. Handlers validate the fields on the GUI thread, capture the results by value and pass a
 * command to RunCommand, which locks the fields until the worker has finished. Writes that succeed
 * are noted in written_locally_ and written_nodes_, which only the GUI thread touches, and "Save
 * and Exit" commits exactly those places. The value travels as a raw 32-bit item whose meaning
 * depends on the table.
 */
#include "config/dlgupdateparambyidx.h"

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <vector>

#include "config/catalogue.h"
#include "link/hcmd.h"
#include "link/lebytes.h"
#include "link/remotehcmd.h"
#include "ui/valuex.h"

namespace bypidx {

namespace {

constexpr uint32_t kReadMs = 7000;
constexpr uint8_t kTries = 5;
constexpr uint32_t kRemoteWriteMs = 10000;

// Items of these two tables take 32 bits, those of any other table 16. Buffer sizes, word counts
// and value limits below all follow from this.
bool IsWide(uint8_t table) { return table == cfg::kTableNovarInt || table == cfg::kTableNovarFloat; }

}  // namespace

std::string ReadDone(uint8_t table, uint16_t index, std::optional<uint16_t> node) {
  std::string text = std::string(kDone) + ": table " + std::to_string(table) + ", index " + std::to_string(index);
  if (node) text += ", node " + std::to_string(*node);
  return text;
}

// Undoes the integer forms of ShowItem, so a value just read can be set again unedited: "65535
// (dec: -1, hex: ffff)" gives "65535". Text without that tail comes back unchanged.
std::string_view ShownNumber(std::string_view text) {
  constexpr std::string_view kDec = " (dec: ", kHex = ", hex: ";
  const std::size_t dec = text.find(kDec);
  if (dec == std::string_view::npos) return text;
  const std::size_t hex = text.find(kHex, dec);
  const std::size_t close = hex == std::string_view::npos ? hex : text.find(')', hex);
  if (close == std::string_view::npos) return text;
  // The length cannot drop below zero: the search for kHex starts at dec, and its leading comma
  // does not occur in kDec, so a match lies behind the whole of kDec.
  const std::string_view signedPart = text.substr(dec + kDec.size(), hex - dec - kDec.size());
  const std::string_view hexPart = text.substr(hex + kHex.size(), close - hex - kHex.size());
  // Only the dialog's own form: anything else is read whole, and refused.
  if (!ui::ParseSigned(signedPart) || !ui::ParseUnsigned(hexPart, 16) || !ui::IsBlank(text.substr(close + 1))) {
    return text;
  }
  return text.substr(0, dec);
}

// The same bits are shown unsigned, signed and in hex. An item of 0xFFFF reads as -1 in a 16-bit
// table but as 65535 in the wide integer table.
std::string ShowItem(uint8_t table, uint32_t item) {
  char text[96];
  if (table == cfg::kTableNovarFloat) {
    float f;
    // Copies the bit pattern; a cast would convert the integer's value instead.
    std::memcpy(&f, &item, sizeof f);
    std::snprintf(text, sizeof text, "%f", static_cast<double>(f));
  } else if (table == cfg::kTableNovarInt) {
    std::snprintf(text, sizeof text, "%u (dec: %d, hex: %x)", item, static_cast<int32_t>(item), item);
  } else {
    // Cut to 16 bits first, so that the sign comes from bit 15.
    const auto word = static_cast<uint16_t>(item);
    std::snprintf(text, sizeof text, "%u (dec: %d, hex: %x)", word, static_cast<int16_t>(word), word);
  }
  return text;
}

}  // namespace bypidx

namespace {

ui::FormSpec ByIndexForm() {
  using namespace ui::lay;
  return {"Update Parameter By Index",
          Col({Grid(2, {Text("Table"), Edit("table", 1687).Width(8).FixedPitch(), Text("Index"),
                        Edit("index", 1683).Width(8).FixedPitch(), Text("Value"),
                        Edit("value", 1684).Width(36).FixedPitch()}),
               Group("Remote Configuration",
                     Row({Check("remote", "Update Remote Station", 1631), Text("Node ID"),
                          Edit("node", 1464).Width(8).FixedPitch().Disabled()})),
               Edit("status", 1492).ReadOnly().Width(36),
               Row({Stretch(), Button("set", "Set", 1685).Styled(ui::kDefaultButton), Button("read", "Read", 1686),
                    Button("saveexit", "Save and Exit", 3)})})};
}

}  // namespace

CDlgUpdateParamByIdx::CDlgUpdateParamByIdx(ui::Ui& ui) : Form(ByIndexForm()), ui_(ui), worker_(ui) {
  Bind<CDlgUpdateParamByIdx>({{"set", ui::Event::Clicked, &CDlgUpdateParamByIdx::OnSet},
                              {"read", ui::Event::Clicked, &CDlgUpdateParamByIdx::OnRead},
                              {"saveexit", ui::Event::Clicked, &CDlgUpdateParamByIdx::OnSaveAndExit},
                              {"remote", ui::Event::Clicked, &CDlgUpdateParamByIdx::OnRemoteCheck}});
}

// The record of unsaved writes belongs to the links used so far, so new links start with an empty
// one.
void CDlgUpdateParamByIdx::SetLinks(HCmd* link, RemoteHCmd* remoteLink) {
  link_ = link;
  remote_ = remoteLink;
  written_locally_ = false;
  written_nodes_.clear();
}

int CDlgUpdateParamByIdx::DoModal(HCmd* link, RemoteHCmd* remoteLink) {
  SetLinks(link, remoteLink);
  const int result = ui_.RunModal(*this);
  worker_.Close();
  return result;
}

// The buttons and the fields that address the command: unavailable while a
// command runs, so that what it answers is what the fields say.
void CDlgUpdateParamByIdx::EnableFields(bool enabled) {
  for (const char* name : {"set", "read", "saveexit", "table", "index", "value", "remote"}) Enable(name, enabled);
  // The node edit comes back only if the remote box is ticked, as OnRemoteCheck would leave it.
  Enable("node", enabled && IsChecked("remote"));
}

// Call it on the GUI thread, since it touches controls. The command runs on the worker and returns
// what is to be done on the GUI thread afterwards; an empty function means there is nothing to
// post.
void CDlgUpdateParamByIdx::RunCommand(ui::DialogWorker::Command command) {
  EnableFields(false);
  worker_.Start(
      [tie = worker_.Tie(), command = std::move(command)](std::stop_token stop) {
        if (auto then = command(stop)) tie.Post(std::move(then));
      },
      [this] { EnableFields(true); });
}

void CDlgUpdateParamByIdx::OnInitDialog() {
  if (link_ == nullptr || remote_ == nullptr) return;
  // Before any remote command: the worker runs one command at a time.
  RunCommand([link = link_, remote = remote_](std::stop_token) -> std::function<void()> {
    uint16_t encrypted = 0;
    // If the flag cannot be read, the remote link keeps the setting it had.
    if (link->GetParam(cfg::kTableMain, bypidx::kEncryptFlag, &encrypted, 1, bypidx::kReadMs, 0, bypidx::kTries) == 1) {
      remote->SetEncrypted(static_cast<uint8_t>(encrypted));
    }
    return {};
  });
}

void CDlgUpdateParamByIdx::OnRemoteCheck() { Enable("node", IsChecked("remote")); }

// Checks table, index and node in that order and stops at the first failure, so the status names
// one problem. An empty refusal stands for success, and the dereferences at the end rely on it: a
// check that fails must leave text there.
std::optional<CDlgUpdateParamByIdx::Address> CDlgUpdateParamByIdx::ReadAddress() {
  std::string refusal;
  const auto table = ui::ReadNumber(Text("table"), {0, 0xFF, 10, bypidx::kTableRange}, &refusal);
  const auto index =
      table ? ui::ReadNumber(Text("index"), {0, 0xFFFF, 10, bypidx::kIndexRange}, &refusal) : std::nullopt;
  // This table's number passes the range check, so it has to be refused separately.
  if (index && *table == cfg::kTableSerial) refusal = bypidx::kSerialTable;
  std::optional<uint64_t> node;
  if (index && refusal.empty() && IsChecked("remote")) {
    node = ui::ReadNumber(Text("node"), {1, 0xFFFF, 10, bypidx::kNodeRange}, &refusal);
  }
  if (!refusal.empty()) {
    SetText("status", refusal);
    return std::nullopt;
  }
  Address a{static_cast<uint8_t>(*table), static_cast<uint16_t>(*index), std::nullopt};
  if (node) a.node = static_cast<uint16_t>(*node);
  return a;
}

// Returns the item's bits and not its numeric value: 1.0 in the float table gives 0x3F800000.
// Integers are taken unsigned, so -1 in a 16-bit table is entered as 65535.
std::optional<uint32_t> CDlgUpdateParamByIdx::ReadValue(uint8_t table) {
  const std::string text = Text("value");
  std::string refusal;
  if (table == cfg::kTableNovarFloat) {
    // The bounds are applied before the narrowing cast below, because converting a number outside
    // float's range is undefined.
    const auto v = ui::ReadDecimal(text, -FLT_MAX, FLT_MAX, "Value must be a single float", &refusal);
    if (!v) {
      SetText("status", refusal);
      return std::nullopt;
    }
    const float f = static_cast<float>(*v);
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
  }
  const uint64_t max = table == cfg::kTableNovarInt ? 0xFFFFFFFFu : 0xFFFFu;
  // A value a read put here ("7 (dec: 7, hex: 7)") goes back as its number.
  const auto v = ui::ReadNumber(bypidx::ShownNumber(text), {0, max, 10, "Value must be 0 to " + std::to_string(max)},
                                &refusal);
  if (!v) {
    SetText("status", refusal);
    return std::nullopt;
  }
  return static_cast<uint32_t>(*v);
}

void CDlgUpdateParamByIdx::OnRead() {
  if (Busy()) return;
  const auto a = ReadAddress();
  if (!a) return;
  // The value shown is the one this read returns, or none: never an earlier
  // one beside a failure.
  SetText("status", bypidx::kReading);
  SetText("value", "");
  RunCommand([this, a = *a, link = link_, remote = remote_](std::stop_token) -> std::function<void()> {
    const bool wide = bypidx::IsWide(a.table);
    uint32_t item = 0;
    bool ok;
    if (a.node) {
      // Items arrive as little-endian bytes.
      uint8_t reply[CmdResult::kMaxData];
      const uint16_t got = remote != nullptr ? remote->GetParamBytes(a.table, a.index, 1, reply, sizeof reply, *a.node) : 0;
      // A reply shorter than one item counts as a failure, which also keeps the uninitialised part
      // of the buffer from being decoded.
      ok = got >= (wide ? 4 : 2);
      if (ok) item = wide ? le::Get32(reply) : le::Get16(reply);
    } else {
      uint16_t word = 0;
      ok = link != nullptr &&
           link->GetParam(a.table, a.index, wide ? static_cast<void*>(&item) : &word, 1, bypidx::kReadMs, 0, bypidx::kTries) == 1;
      if (!wide) item = word;
    }
    // Asked on the worker right after the read, so a failure can be told apart from a missing
    // connection. For a remote node this is still the state of the local link.
    const bool connected = link != nullptr && link->IsConnected();
    return [this, ok, connected, a, item] {
      SetText("status", ok          ? bypidx::ReadDone(a.table, a.index, a.node)
                        : connected ? bypidx::kReadError
                                    : bypidx::kReadNotConnected);
      SetText("value", ok ? bypidx::ShowItem(a.table, item) : std::string());
    };
  });
}

void CDlgUpdateParamByIdx::OnSet() {
  if (Busy()) return;
  const auto a = ReadAddress();
  if (!a) return;
  // Comes after the address because the table decides how the value is parsed.
  const auto value = ReadValue(a->table);
  if (!value) return;
  // The dialog is reached only through the tie: it may close meanwhile.
  RunCommand([this, tie = worker_.Tie(), a = *a, value = *value, link = link_,
              remote = remote_](std::stop_token) -> std::function<void()> {
    const bool wide = bypidx::IsWide(a.table);
    bool ok;
    {
      const ui::Uncut uncut(tie);
      if (!uncut.Entered()) return {};  // closed first: nothing went out
      if (a.node) {
        // The remote call counts 16-bit words, low word first: 0x3F800000 goes out as 0x0000,
        // 0x3F80 with a count of 2. The local call below passes the same value as one item.
        const uint16_t words[2] = {static_cast<uint16_t>(value), static_cast<uint16_t>(value >> 16)};
        ok = remote != nullptr && remote->SetParam(a.table, a.index, words, wide ? 2 : 1, *a.node, bypidx::kRemoteWriteMs);
      } else {
        const uint16_t word = static_cast<uint16_t>(value);
        const void* item = wide ? static_cast<const void*>(&value) : &word;
        ok = link != nullptr && link->SetParam(a.table, a.index, item, 1, 0, bypidx::kTries);
      }
    }
    std::string line = "Update Parameter By Index: table " + std::to_string(a.table) + " index " +
                       std::to_string(a.index) + (a.node ? " of node " + std::to_string(*a.node) : std::string());
    line += ok ? " written, not saved" : std::string(" ") + bypidx::kWriteError;
    tie.Tell(
        [this, ok, node = a.node] {
          // Only confirmed writes are noted, so a failed one does not lead to a commit later. This
          // runs on the GUI thread, where OnSaveAndExit reads both records.
          if (ok && node) written_nodes_.insert(*node);
          if (ok && !node) written_locally_ = true;
          SetText("status", ok ? bypidx::kDone : bypidx::kWriteError);
        },
        line);
    return {};
  });
}

void CDlgUpdateParamByIdx::OnSaveAndExit() {
  if (Busy()) return;
  const bool local = written_locally_;
  // The nodes written to, whatever "Node ID" holds now.
  const std::vector<uint16_t> nodes(written_nodes_.begin(), written_nodes_.end());
  // Nothing was written since the links were set or the last save, so the dialog closes without
  // sending a command.
  if (!local && nodes.empty()) {
    EndDialog(ui::IDCANCEL);
    return;
  }
  SetText("status", bypidx::kSaving);
  written_locally_ = false;
  written_nodes_.clear();
  RunCommand([this, tie = worker_.Tie(), local, nodes, link = link_,
              remote = remote_](std::stop_token) -> std::function<void()> {
    bool ok = true;
    {
      // One scope spans the local commit and those of all nodes, so closing the dialog does not
      // cut the series half way.
      const ui::Uncut uncut(tie);
      if (!uncut.Entered()) return {};  // closed first: nothing went out
      if (local) ok = link != nullptr && link->ParamsCommit(bypidx::kCommitSelector);
      for (uint16_t node : nodes) {
        // ok stands last on purpose. With nodes 5 and 9, a failure at 5 still lets 9 be committed
        // and the total stays false; with ok in front, the && would skip 9.
        ok = remote != nullptr && remote->ParamsCommit(bypidx::kCommitSelector, node, bypidx::kRemoteWriteMs) && ok;
      }
    }
    tie.Tell(
        [this, ok] {
          if (!ok) SetText("status", bypidx::kSaveError);
          // The dialog ends whether or not the commits succeeded; the line passed along with this
          // closure carries the result as well.
          EndDialog(ui::IDCANCEL);
        },
        std::string("Update Parameter By Index: ") + (ok ? "saved" : bypidx::kSaveError));
    return {};
  });
}

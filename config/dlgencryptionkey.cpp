/*
 * Collects a 16-byte key, a counter and a key type in a modal dialog and sends them to the modem
 * on a worker. OnSet confirms, parses the boxes into record_, copies that into a heap record for
 * the worker and wipes record_ at once. The worker wipes its copy after the send and reports
 * through the tie, since the dialog may have closed by then. Each way out of OnSet after parsing
 * has begun wipes record_, and the boxes are emptied on opening, on success and on closing.
 */
#include "config/dlgencryptionkey.h"

#include <memory>

#include "link/hcmd.h"
#include "ui/valuex.h"

namespace enckey {

std::optional<uint8_t> ParseKeyByte(const std::string& text) {
  const auto v = ui::ReadNumber(text, {0, 0xFF, 16, {}, 2});
  if (!v) return std::nullopt;
  return static_cast<uint8_t>(*v);
}

std::optional<uint8_t> ParseCounter(const std::string& text) {
  // Blank has to be tested first, because ReadNumber gives no value for an empty box. A blank box
  // thus yields 0 and "255" yields 255, while "256" is refused.
  if (ui::IsBlank(text)) return 0;
  const auto v = ui::ReadNumber(text, {0, 0xFF, 10, {}, 3});
  if (!v) return std::nullopt;
  return static_cast<uint8_t>(*v);
}

void Wipe(void* bytes, std::size_t count) {
  volatile auto* p = static_cast<volatile uint8_t*>(bytes);
  for (std::size_t i = 0; i < count; ++i) p[i] = 0;
}

}  // namespace enckey

namespace {

// Template ids of the key boxes, byte 0 first (the rightmost box).
constexpr int kKeyBoxIds[enckey::kKeyBytes] = {1318, 1319, 1321, 1322, 1323, 1324, 1325, 1326,
                                               1327, 1328, 1329, 1330, 1331, 1332, 1333, 1334};

// The ids skip 1320, so a box's id has to come from the table and cannot be computed from its byte
// number.
ui::LayoutNode KeyBox(std::size_t byte) {
  return ui::lay::Edit(DlgEnc::KeyBoxName(byte), kKeyBoxIds[byte])
      .Styled(ui::kPassword)
      .Limit(2)
      .Width(4)
      .FixedWidth()
      .FixedPitch();
}

ui::FormSpec EncForm() {
  using namespace ui::lay;
  // Byte 15 at the left down to byte 0 at the right.
  ui::LayoutNode boxes = Row({});
  // The index is unsigned, so the test uses the value before the decrement: i runs from 15 down to
  // 0 and the wrapped value is not used.
  for (std::size_t i = enckey::kKeyBytes; i-- > 0;) boxes.children.push_back(KeyBox(i));
  return {"Encryption",
          Col({Group("Encryption Key", Col({boxes, Check("reveal", "Show Key")})),
               Row({Group(" Encryption Key Counter", Edit("counter", 1373).Limit(3).Width(6).FixedWidth()),
                    Group(" Encryption Key Type", Combo("type", 1643).Items({"DLL ", "Active NSK"}).Width(14)),
                    Stretch()}),
               Row({Text(".", "status", 1268).Width(30).Grow(1), Button("set", "Set", 1372),
                    Button("close", "Close", ui::IDCANCEL)})})};
}

}  // namespace

std::string DlgEnc::KeyBoxName(std::size_t byte) { return "key" + std::to_string(byte); }

DlgEnc::DlgEnc(ui::Ui& ui) : Form(EncForm()), ui_(ui), worker_(ui) {
  Bind<DlgEnc>({{"set", ui::Event::Clicked, &DlgEnc::OnSet},
                {"reveal", ui::Event::Clicked, &DlgEnc::OnReveal}});
}

DlgEnc::~DlgEnc() {
  enckey::Wipe(record_.data(), record_.size());
  ClearKeyBoxes();
}

int DlgEnc::DoModal(HCmd* link) {
  link_ = link;
  const int result = ui_.RunModal(*this);
  worker_.Close();
  return result;
}

void DlgEnc::OnInitDialog() {
  ClearKeyBoxes();
  SetCheck("reveal", false);
  // The explicit call makes the masks match the cleared check box, even if the last showing ended
  // with the key revealed.
  OnReveal();
  SetText("counter", "");
  Get<ui::ListBox>("type").SelectString("Active NSK");
  SetText("status", ".");
}

void DlgEnc::OnReveal() {
  const bool masked = !IsChecked("reveal");
  for (std::size_t i = 0; i < enckey::kKeyBytes; ++i) Ctl(KeyBoxName(i)).SetMasked(masked);
}

void DlgEnc::ClearKeyBoxes() {
  for (std::size_t i = 0; i < enckey::kKeyBytes; ++i) SetText(KeyBoxName(i), "");
}

void DlgEnc::OnSet() {
  if (ui_.MessageBox(enckey::kConfirm, enckey::kConfirmCaption, ui::MsgIcon::Question,
                     ui::MsgButtons::YesNo) != ui::IDYES) {
    return;
  }
  for (std::size_t i = 0; i < enckey::kKeyBytes; ++i) {
    const auto byte = enckey::ParseKeyByte(Text(KeyBoxName(i)));
    if (!byte) {
      // Boxes before the bad one have already put their bytes into record_, so a refusal wipes the
      // whole record.
      enckey::Wipe(record_.data(), record_.size());
      ui_.MessageBox(enckey::kWrongKey, "");
      return;
    }
    // Offset 0 belongs to the counter, so key byte 15 lands in record_[16], the last element.
    record_[1 + i] = *byte;
  }
  const auto counter = enckey::ParseCounter(Text("counter"));
  if (!counter) {
    enckey::Wipe(record_.data(), record_.size());
    ui_.MessageBox(enckey::kWrongCounter, "");
    return;
  }
  record_[0] = *counter;
  // No entry selected counts as not 0 (the other command form).
  const int selected = Get<ui::ListBox>("type").CurSel();
  const uint8_t keyType = selected == 0 ? 0 : 1;
  if (link_ == nullptr) {
    enckey::Wipe(record_.data(), record_.size());
    SetText("status", enckey::kFailure);
    return;
  }
  // The command waits for the modem: it runs on the worker ("Set"
  // unavailable meanwhile) with its own copy of the record, wiped after.
  auto record = std::make_shared<enckey::Record>(record_);
  // Copies of the lambda below share the one heap record, so the worker's single wipe clears the
  // key for all of them.
  enckey::Wipe(record_.data(), record_.size());
  HCmd* link = link_;
  Enable("set", false);
  // The dialog is reached only through the tie: it may close meanwhile.
  worker_.Start(
      [this, tie = worker_.Tie(), link, record, keyType](std::stop_token) {
        bool sent = false, ok = false;
        {
          const ui::Uncut uncut(tie);
          sent = uncut.Entered();  // not when the dialog closed first: nothing goes out
          if (sent) ok = link->SetEncryptionKey(record->data(), keyType);
        }
        // Comes before the test of sent, so the copy is cleared also when the dialog closed first.
        enckey::Wipe(record->data(), record->size());
        if (!sent) return;
        tie.Tell(
            [this, ok] {
              SetText("status", ok ? enckey::kSuccess : enckey::kFailure);
              // After a failure the boxes keep the key, so it can be sent again without retyping.
              if (ok) ClearKeyBoxes();
            },
            std::string("Encryption key: ") + (ok ? enckey::kSuccess : enckey::kFailure));
      },
      [this] { Enable("set", true); });
}

void DlgEnc::OnOK() {
  ClearKeyBoxes();
  Form::OnOK();
}

void DlgEnc::OnCancel() {
  ClearKeyBoxes();
  Form::OnCancel();
}

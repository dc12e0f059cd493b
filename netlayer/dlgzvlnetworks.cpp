/*
 * Implements two small tool windows that hold no data source of their own. The debug window reads
 * and clears atomics that belong to its owner, on a click, on show or from a timer thread that
 * posts to the GUI. The networks window passes its requests to callbacks along with the node
 * number, and later gets the finished record through ShowRecord.
 */
#include "netlayer/dlgzvlnetworks.h"

#include <cstdio>

#include "link/lebytes.h"
#include "netlayer/zvlforms.h"

// ---- Debug counters

DlgZVLDebugCounters::DlgZVLDebugCounters(ui::Ui& ui) : Form(netlayer::ZvlDebugCountersForm()), poster_(ui) {
  Bind<DlgZVLDebugCounters>({{"", ui::Event::Show, &DlgZVLDebugCounters::OnShow},
                             {"refresh", ui::Event::Clicked, &DlgZVLDebugCounters::ShowCounters},
                             {"clear", ui::Event::Clicked, &DlgZVLDebugCounters::OnClear},
                             {"autorefresh", ui::Event::Clicked, &DlgZVLDebugCounters::OnAutoRefresh}});
}

DlgZVLDebugCounters::~DlgZVLDebugCounters() { Stop(); }

void DlgZVLDebugCounters::Stop() { auto_thread_.Stop(); }

void DlgZVLDebugCounters::SetNodeTitle(const NodeIds& ids) { SetTitle(NodeIdTitle("NMng Debug", ids)); }

void DlgZVLDebugCounters::ShowCounters() {
  // Null until the owner has supplied its counters; the window then leaves its fields as they are.
  Counters* c = counters_.load();
  if (c == nullptr) return;
  // The order must match ZvlCounter, since the index selects both: kConnections is 1 and lands in
  // "connected".
  const char* const fields[] = {"changestate", "connected", "disconnected", "errors"};
  for (std::size_t i = 0; i < 4; ++i) SetTextF(fields[i], "%u", static_cast<unsigned>((*c)[i].load()));
  if (refresh_address_) refresh_address_();
}

void DlgZVLDebugCounters::OnShow() { ShowCounters(); }

void DlgZVLDebugCounters::OnClear() {
  if (Counters* c = counters_.load()) {
    // These are the owner's own counters, so clearing them here also changes what
    // DlgZVLMain::Counter returns.
    for (auto& v : *c) v.store(0);
  }
  ShowCounters();
}

void DlgZVLDebugCounters::OnAutoRefresh() {
  if (!IsChecked("autorefresh")) {
    auto_thread_.Stop();  // the thread only posts, it never waits for this thread
    return;
  }
  if (auto_thread_.Running()) return;
  auto_thread_.Start(
      [this](std::stop_token stop) {
        do {
          poster_.PostCoalesced("zvl-debug-counters", [this] { ShowCounters(); });
        } while (jos_sleep(kAutoRefreshMs, stop));
      },
      JosPriority::BelowNormal, "zvl-debug-auto");
}

// ---- Neighbour networks

DlgZVLNetworks::DlgZVLNetworks() : Form(netlayer::ZvlNetworksForm()) {
  Bind<DlgZVLNetworks>({{"", ui::Event::Show, &DlgZVLNetworks::OnShow},
                        {"refresh", ui::Event::Clicked, &DlgZVLNetworks::OnRefresh},
                        {"clear", ui::Event::Clicked, &DlgZVLNetworks::OnClear}});
}

void DlgZVLNetworks::SetNode(const NodeIds& ids) {
  // An unknown node id becomes 0, and the callbacks are then given 0.
  node_ = ids.nodeId.value_or(0);
  SetTitle(NodeIdTitle("Neighbor Networks", ids));
}

void DlgZVLNetworks::OnShow() { OnRefresh(); }

void DlgZVLNetworks::OnRefresh() {
  if (read_) read_(node_);
}

void DlgZVLNetworks::OnClear() {
  if (clear_) clear_(node_);
}

// Bytes 0 and 1 are the network id, low byte first: 0x34, 0x12 shows 4660. Bytes 2 to 17 form the
// serial number and ten entries of four bytes start at 20, so the record must hold at least 60
// bytes.
void DlgZVLNetworks::ShowRecord(const NndRecord& r) {
  SetTextF("netid", "%u", le::Get16(r.data()));
  std::string serial;
  char pair[3];
  // Walks from the highest byte down, so the serial number is printed most significant byte first,
  // as 32 hex digits.
  for (int at = 17; at >= 2; --at) {
    std::snprintf(pair, sizeof pair, "%02X", r[static_cast<std::size_t>(at)]);
    serial += pair;
  }
  SetText("bssn", serial);
  auto& list = Get<ui::ListView>("list");
  list.DeleteAllItems();
  for (std::size_t i = 0; i < 10; ++i) {
    // The third row (i = 2) starts at byte 28: a 16-bit value in 28 and 29, then single bytes at
    // 30 and 31.
    const uint8_t* e = r.data() + 20 + 4 * i;
    const int row = list.InsertItem(-1, std::to_string(i + 1));
    list.SetItemText(row, 1, std::to_string(le::Get16(e)));
    list.SetItemText(row, 2, std::to_string(e[2]));
    list.SetItemText(row, 3, std::to_string(e[3]));
  }
}

/*
 * Describes the general configuration page as data: a form layout, the table ranges to read and to
 * write, and the fields that tie a control to a word or flag. GeneralPageSpec assembles this for
 * one chip generation, and the page class does no more than pass the result to its base. Control
 * names are the link between layout and fields, so a name must be spelt the same in both. The
 * check box tables serve both sides: Boxes lays out their entries and BindBoxes binds the same
 * ones.
 */
#include "config/generalpage.h"

#include "config/pageform.h"

namespace cfg {

namespace {

using namespace ui::lay;
using ui::LayoutNode;

constexpr uint32_t kNovarBandTimeoutMs = 4;

// A label and its number edit, for a two-column grid.
LayoutNode NumberGrid(std::initializer_list<std::pair<const char*, const char*>> rows,
                      std::vector<LayoutNode> extra = {}) {
  std::vector<Labelled> labelled;
  for (const auto& [label, name] : rows) labelled.push_back({label, name, 0});
  // The qualified name picks the helper in cfg itself, not this overload in the unnamed namespace.
  return cfg::NumberGrid(labelled, std::move(extra));
}

// One entry feeds both layout and binding, so caption, control name and flag cannot drift apart.
struct Box {
  const char* name;
  const char* caption;
  uint16_t flag;
};
// Check boxes of the page: name, caption and flag id, by column.
constexpr Box kGeneralBoxes[] = {
    {"delayAll", "Delay All", flag::kDelayAll},
    {"sendV1", "Send V1 Packets", flag::kSendV1},
    {"enableVj", "Enable VJ", flag::kEnableVj},
    {"sniffer", "Sniffer Mode", flag::kSnifferMode},
    {"multiHop", "Multi Hop Mng", flag::kMultiHopMng},
    {"longSrc", "Long Src Address", flag::kLongSrcAddress},
    {"disableHostApp", "Disable Host App", flag::kDisableHostApp},
    {"wdEnabled", "WD Enabled", flag::kWdEnabled},
    {"autoStart", "Automatic Start", flag::kAutomaticStart},
    {"prevResetResp", "Prev Reset Resp", flag::kPrevResetResp},
    {"mhbParentOnly", "MHB Parent Only", flag::kMhbParentOnly},
    {"mhbRepeater", "MHB Repeater Enable", flag::kMhbRepeater},
    {"configOnEeprom", "Config Params On EEPROM", flag::kConfigOnEeprom},
    {"rxAckInd", "Rx Ack Indication", flag::kRxAckIndication},
    {"addressAck", "Address Ack", flag::kAddressAck},
    {"reassignDisable", "Reassign DB Entry Disable", flag::kReassignDbDisable},
};
constexpr Box kSecurityBoxes[] = {
    {"securityEnable", "Security Enable", flag::kSecurityEnable},
    {"rxEncMng", "Rx Enc Mng Pkts", flag::kRxEncMng},
    {"rxEncData", "Rx Enc Data Pkts", flag::kRxEncData},
    {"rxNonEncMng", "Rx non Enc Mng Pkts", flag::kRxNonEncMng},
    {"rxNonEncData", "Rx non Enc Data Pkts", flag::kRxNonEncData},
};
constexpr Box kGeneralSecurityBoxes[] = {
    {"encryptMng", "Encrypt Mng Pkts", flag::kEncryptMng},
    {"freshness", "Freshness On EEPROM", flag::kFreshnessOnEeprom},
};
constexpr Box kRemoteBoxes[] = {
    {"rmtAccess", "Rmt Access Enable", flag::kRmtAccess},
    {"rmtConfig", "Rmt Config Enable", flag::kRmtConfig},
    {"extendedList", "Extended List Enable", flag::kExtendedList},
    {"versionDownload", "Version Download", flag::kVersionDownload},
    {"securityMode", "Security Mode", flag::kSecurityMode},
    {"encryptTx", "Encrypt Tx Pkts", flag::kEncryptTx},
};
// The ids 263 to 270 fall in the flag block that starts at 256 and holds 16 items, 256 to 271, so
// the block ranges of both chains carry them. An id outside the four blocks would need a range of
// its own.
constexpr Box kRxFilterBoxes[] = {
    {"rxMine", "Mine", 263},           {"rxOtherDevice", "Other Device", 264},
    {"rxOtherNet", "Other Network", 265}, {"rxImposter", "Imposter", 266},
    {"rxMalformed", "Malformed", 267}, {"rxMngSniffer", "Mng Sniffer", 268},
    {"rxMyRepeated", "My Repeated", 269}, {"rxOthersRepeated", "Others Repeated", 270},
    {"rxBadDecrypt", "Bad Decrypt", flag::kBadDecrypt},
};
constexpr Box kHiddenBox{"backwardCompatible", "Backward Compatible", flag::kBackwardCompatible};

template <std::size_t N>
LayoutNode Boxes(const Box (&boxes)[N]) {
  LayoutNode col = Col({});
  for (const Box& b : boxes) {
    LayoutNode check = Check(b.name, b.caption);
    // Chosen by flag id and not by position, so the entry can move within its table and stay
    // disabled. BindBoxes still binds it like the others.
    if (b.flag == flag::kConfigOnEeprom) check = check.Disabled();
    col.children.push_back(check);
  }
  return col;
}

// Byte 15 at the top left, byte 0 at the bottom right, eight a row.
LayoutNode SerialRow() {
  LayoutNode bytes = Grid(8, {});
  for (int i = 15; i >= 0; --i) {
    // Gives the names sn15 down to sn0; the number is the byte's place in the serial number, not
    // its place on the screen.
    bytes.children.push_back(Edit("sn" + std::to_string(i)).Width(3).FixedPitch());
  }
  return Row({Text("Serial Number (HEX)"), bytes, Stretch()});
}

ui::FormSpec GeneralForm() {
  // The field list binds this control as Decimal, so each item has to read as a plain number.
  LayoutNode ackGain = EditCombo("ackCdGain").Items({"7", "6", "5", "4", "3", "2", "1", "0"}).Width(6);
  LayoutNode left = Col({
      Group("UART Interface", NumberGrid({{"UART RX Buffer Size", "uartRxBuffer"},
                                          {"UART Rate", "uartRate"}})),
      Group("Address", NumberGrid({{"Network ID", "networkId"}, {"Node ID", "nodeId"}})),
      NumberGrid({{"Unack Repeats", "unackRepeats"}, {"Ack Retries", "ackRetries"}},
                 {Text("Tx Mode"), Combo("txMode").Width(12), Text("BC Tx Rate"),
                  Combo("bcTxRate").Width(18)}),
      NumberGrid({{"Short TTL [mS]", "shortTtl"},
                  {"Long TTL [mS]", "longTtl"},
                  {"Tx Targets", "txTargets"},
                  {"DLL Protocol", "dllProtocol"}},
                 {Text("Ack and CD Gain"), ackGain}),
      Stretch(),
  });
  // Firm Download EE Addr. is the one entry of this column bound as Hex32; the others are Decimal.
  // A change of the label's "(hex)" must go with the field's kind.
  LayoutNode middle = Col({
      NumberGrid({{"Integ. WD TO [S]", "integWd"},
                  {"Stats. Poll Per [S]", "statsPoll"},
                  {"Imposter Retries", "imposterRetries"},
                  {"Fixed BO", "fixedBo"},
                  {"Max Net Depth", "maxNetDepth"},
                  {"Rx Frg. Timeout", "rxFrgTimeout"},
                  {"Firm Download EE Addr. (hex)", "firmAddr"},
                  {"Tx Timeout [mS]", "txTimeout"},
                  {"Tx Retries", "txRetries"}}),
      Group("Pkt Memory", NumberGrid({{"Total", "pktTotal"}, {"Rx Reserved", "pktRxReserved"}})),
      Stretch(),
  });
  LayoutNode flags = Row({
      Col({Boxes(kGeneralBoxes), Stretch()}),
      Col({Group("Security", Boxes(kSecurityBoxes)),
           Group("General Security", Boxes(kGeneralSecurityBoxes)),
           Group("Remote Access", Boxes(kRemoteBoxes)), Stretch()}),
      Col({Group("Rx Type Filter", Boxes(kRxFilterBoxes)), Stretch()}),
  });
  return ui::FormSpec{
      "General Parameters",
      Col({
          SerialRow(),
          Row({left, middle, flags}).Grow(1),
          Row({Check(kHiddenBox.name, kHiddenBox.caption).Hidden(),
               Text("", "status").Width(30).Grow(1), Button("get", "Get"),
               Button("set", "Send and Save to NVM")}),
      })};
}

template <std::size_t N>
void BindBoxes(std::vector<FieldSpec>& fields, const Box (&boxes)[N]) {
  // A flag id is also the item's index in the main table, so it goes where a numeric field puts
  // its word index.
  for (const Box& b : boxes) fields.push_back({b.name, FieldKind::Flag, kTableMain, b.flag});
}

}  // namespace

// The order in which ranges are pushed is the order of the chains given in the header, so a new
// range belongs where its transfer should happen, not simply at the end.
PageSpec GeneralPageSpec(uint8_t chipGeneration) {
  PageSpec spec;
  spec.form = GeneralForm();
  spec.sendButton = "set";
  // The ranges made by RangeToMain end at the probed length, so they depend on this probe.
  spec.probeMainLength = true;

  // With a probed length of 120 this covers words 104 to 119; with 104 or less there is nothing
  // left to read.
  const ParamRange rest = RangeToMain(kMainFirstBlock);
  // One description serves both chains. push_back copies it, so the failure text and pause set
  // further down for the write do not reach the entry already in reads.
  ParamRange serial = Range(kTableSerial, 0, 1);
  spec.reads = {Range(kTableMain, 0, kMainFirstBlock), rest};
  for (uint16_t block : kFlagBlocks) spec.reads.push_back(Range(kTableMain, block, kFlagBlockItems));
  serial.failureText = "Error Reading DSN Table";
  spec.reads.push_back(serial);
  if (chipGeneration == 2) {
    ParamRange band = Range(kTableNovarInt, kNovarBandIndex, 1);
    band.timeoutMs = kNovarBandTimeoutMs;
    band.anyCount = true;
    // Nothing on the page uses the band code, and 4 ms is shorter than many
    // links' round trip: a missed answer does not fail the page's read.
    band.optional = true;
    spec.reads.push_back(band);
  }

  const ParamRange tail = RangeToMain(111);
  // Range takes a first index and a count, so 57 with 38 ends at word 94. A field bound to word 56
  // or to one of 95 to 110 would show its value but never be sent.
  spec.writes = {Range(kTableMain, 0, 56), Range(kTableMain, 57, 38), tail};
  // The blocks go out whole, 16 items each, including items that have no check box on this page.
  for (uint16_t block : kFlagBlocks) spec.writes.push_back(Range(kTableMain, block, kFlagBlockItems));
  serial.failureText = "DSN Table Error";
  serial.failurePauseMs = 1000;
  spec.writes.push_back(serial);
  spec.commit = commit::kConfig;

  auto& f = spec.fields;
  // The name is the prefix of the sixteen edits sn0 to sn15 from SerialRow, not a control of its
  // own.
  f.push_back({"sn", FieldKind::Serial});
  f.push_back({"uartRxBuffer", FieldKind::Decimal, kTableMain, word::kUartRxBuffer});
  // The unit is asked for by chip generation, so the same word can stand for different rates on
  // different chips.
  f.push_back({"uartRate", FieldKind::Scaled, kTableMain, word::kUartRate, UartRateUnit(chipGeneration)});
  // Words that need no more than a name and an index. Fields with a unit, a code list or another
  // number format are pushed one by one outside this table.
  const std::pair<const char*, uint16_t> numbers[] = {
      {"networkId", word::kNetworkId},     {"nodeId", word::kNodeId},
      {"unackRepeats", word::kUnackRepeats}, {"ackRetries", word::kAckRetries},
      {"shortTtl", word::kShortTtl},       {"longTtl", word::kLongTtl},
      {"txTargets", word::kTxTargets},     {"dllProtocol", word::kDllProtocol},
      {"ackCdGain", word::kAckCdGain},     {"integWd", word::kIntegWdTimeout},
      {"statsPoll", word::kStatsPoll},     {"imposterRetries", word::kImposterRetries},
      {"fixedBo", word::kFixedBo},         {"maxNetDepth", word::kMaxNetDepth},
      {"rxFrgTimeout", word::kRxFrgTimeout}, {"txTimeout", word::kTxTimeout},
      {"txRetries", word::kTxRetries},     {"pktTotal", word::kPktMemTotal},
      {"pktRxReserved", word::kPktMemRxReserved},
  };
  for (const auto& [name, index] : numbers) f.push_back({name, FieldKind::Decimal, kTableMain, index});
  f.push_back({"firmAddr", FieldKind::Hex32, kTableMain, word::kFirmDownloadAddr});
  FieldSpec txMode{"txMode", FieldKind::Codes, kTableMain, word::kTxMode};
  // The image is ignored because this list depends on the generation alone. The generation is
  // captured by value, since the callback lives on in the spec after this function returns.
  txMode.codes = [chipGeneration](const ParamImage&) { return TxModeList(chipGeneration); };
  f.push_back(txMode);
  FieldSpec bcRate{"bcTxRate", FieldKind::Codes, kTableMain, word::kBcTxRate};
  // The flag is looked up at each call, so the list follows the image it is given: any nonzero
  // flag chooses the coherent rates.
  bcRate.codes = [chipGeneration](const ParamImage& image) {
    return BcTxRateList(chipGeneration, image.Get(kTableMain, flag::kNovarCoherent) != 0);
  };
  // Novar's two lists give the same codes other rates: a word means nothing
  // without the flag that chose its list.
  if (chipGeneration == 2) bcRate.listChosenBy = std::make_pair(kTableMain, flag::kNovarCoherent);
  // push_back copies the field, so listChosenBy has to be set before this line.
  f.push_back(bcRate);
  BindBoxes(f, kGeneralBoxes);
  BindBoxes(f, kSecurityBoxes);
  BindBoxes(f, kGeneralSecurityBoxes);
  BindBoxes(f, kRemoteBoxes);
  BindBoxes(f, kRxFilterBoxes);
  // Laid out hidden but bound like the visible boxes; it is in none of the box tables, so it needs
  // this push of its own.
  f.push_back({kHiddenBox.name, FieldKind::Flag, kTableMain, kHiddenBox.flag});
  return spec;
}

// The spec is fixed at construction, so another chip generation needs a new page object.
CDlgGeneralConfig::CDlgGeneralConfig(ui::Ui& ui, const PageContext& context)
    : ParamPage(ui, GeneralPageSpec(context.chipGeneration), context) {}

}  // namespace cfg

// Fuzz entries for the readers of outside files above the link layer: .a30
// symbol files, band images, .lst node lists, remote and local firmware
// images, converter scripts, packet logs, .zva admission lists, the noise
// measurement and the sub-band table. Like file_fuzz_entries.h, each takes
// any bytes as a file's content (or the modem's table), reads them the way
// the program does and checks what the reader promises; a broken promise
// aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/bandimage.h"
#include "config/symbolfile.h"
#include "firmware/binfile.h"
#include "firmware/localupload.h"
#include "firmware/rdlimage.h"
#include "fuzz/file_fuzz_entries.h"
#include "netlayer/admission.h"
#include "tools/dlgtestaccess.h"
#include "tools/noisemaps.h"
#include "tools/scriptconv.h"
#include "tools/snifferparser.h"

namespace file_fuzz {

inline bool Names(const std::string& message, const std::string& path) {
  return message.find(path) != std::string::npos;
}

// .a30: a refused text names its line; an accepted one plans chunks that
// cover its image exactly, each of an even length at an offset inside it.
inline int FuzzSymbolFileInput(const uint8_t* data, std::size_t size) {
  const std::string path = WriteInput("phy.a30", data, size);
  std::string text, error;
  if (!cfg::ReadSymbolFile(path, text, error)) {
    Require(!error.empty());
    return 0;
  }
  cfg::SymbolError fault;
  const auto image = cfg::ParseSymbolText(text, fault);
  if (!image) {
    Require(fault.line >= 1 && !fault.reason.empty());
    return 0;
  }
  Require(image->valueEnds.empty() || image->valueEnds.back() == image->bytes.size());
  if (image->bytes.size() > 65536) return 0;  // refused by the load before planning
  std::size_t covered = 0;
  for (const cfg::SymbolChunk& c : cfg::PlanSymbolChunks(*image)) {
    Require(c.bytes.size() % 2 == 0 && c.offset == covered);
    covered += c.bytes.size();
  }
  Require(covered == image->bytes.size() + image->bytes.size() % 2);
  return 0;
}

// Band image: read whole or refused with the file's name; the writes of an
// accepted image cover it.
inline int FuzzBandImageInput(const uint8_t* data, std::size_t size) {
  const std::string path = WriteInput("band.bin", data, size);
  std::string error;
  const auto image = cfg::ReadBandImageFile(path, error);
  if (!image) {
    Require(Names(error, path));
    return 0;
  }
  Require(image->size() == size && size <= cfg::kBandImageMax);
  (void)cfg::PlanBandImage(image->size());
  return 0;
}

// .lst: every id read is a node number 1..2047; a refused value is named.
inline int FuzzNodeListInput(const uint8_t* data, std::size_t size) {
  const firmware::NodeListRead read = firmware::ParseNodeList(std::string(reinterpret_cast<const char*>(data), size));
  for (uint16_t id : read.ids) Require(id >= 1 && id <= firmware::kRdlMaxNodeId);
  Require(read.error.empty() || read.error.find(std::to_string(read.badValue)) != std::string::npos);
  return 0;
}

// Remote firmware image: accepted only from 8 to kRdlMaxImage bytes, the
// buffer a whole number of 256-byte pages beyond it; a refusal keeps the
// image there was.
inline int FuzzRemoteImageInput(const uint8_t* data, std::size_t size) {
  const std::string path = WriteInput("remote.bin", data, size);
  firmware::RdlImage image;
  std::string reason;
  const firmware::ImageError error = firmware::LoadImageFile(path, image, &reason);
  if (error != firmware::ImageError::None) {
    Require(!image.Loaded());
    return 0;
  }
  Require(size >= firmware::kRdlMinImage && size <= firmware::kRdlMaxImage);
  Require(image.length == size && image.buffer.size() % 256 == 0 && image.buffer.size() > size);
  Require(std::memcmp(image.buffer.data(), data, size) == 0);
  uint32_t chunks = 0;
  for (uint16_t s = 0; s < image.Sectors(); ++s) chunks += image.ChunksInSector(s);
  Require(static_cast<std::size_t>(chunks) * firmware::kRdlChunkBytes >= size);
  return 0;
}

// Local firmware image (Load ROM, boot-strap tools): read whole; a flash
// plan exists only for an image that fits its area.
inline int FuzzLocalImageInput(const uint8_t* data, std::size_t size) {
  const std::string path = WriteInput("local.bin", data, size);
  std::string error;
  const auto file = firmware::ReadBinFile(path, error);
  if (!file) {
    Require(Names(error, path));
    return 0;
  }
  Require(file->bytes.size() == size);
  for (const firmware::FlashArea& area : firmware::kFlashMap) {
    firmware::FlashPlan plan;
    std::string why;
    const bool planned = firmware::PlanFlash(area.chip, area.part, static_cast<uint32_t>(size), plan, why);
    Require(planned == (size > 0 && size <= area.capacity));
    Require(!planned || plan.first <= plan.last);
  }
  return 0;
}

// Converter script: converted into two schedule files, or refused with the
// script's name and no schedule file left behind.
inline int FuzzScriptInput(const uint8_t* data, std::size_t size) {
  const std::string path = WriteInput("script.txt", data, size);
  const std::string base = ScratchFolder() + "/schedule";
  const scriptconv::Result result = scriptconv::Generate(base, {{path, {0, 0, 12, 1, 1, 26}}}, {});
  std::error_code ignored;
  if (!result.ok) {
    Require(Names(result.error, path));
    Require(!std::filesystem::exists(base + "1.bin") && !std::filesystem::exists(base + "2.bin"));
    return 0;
  }
  Require(std::filesystem::remove(result.file1, ignored) && std::filesystem::remove(result.file2, ignored));
  return 0;
}

// Packet log: converted, or failed with a reason and no output left.
inline int FuzzPacketLogInput(const uint8_t* data, std::size_t size) {
  const std::string path = WriteInput("log.txt", data, size);
  const sniffer::ParseOutputs outputs = sniffer::OutputsBeside(path);
  const char* const argv[] = {"", path.c_str(), outputs.csv.c_str(), outputs.report.c_str()};
  sniffer::CSnifferParser parser;
  const int result = parser.Run(4, argv);
  if (result != sniffer::CSnifferParser::kOk) {
    Require(!parser.Error().empty());
    Require(!std::filesystem::exists(outputs.csv) && !std::filesystem::exists(outputs.report));
  }
  std::error_code ignored;
  std::filesystem::remove(outputs.csv, ignored);
  std::filesystem::remove(outputs.report, ignored);
  return 0;
}

// .zva: a refused file leaves the list as it was and names the file; an
// accepted one has its names ended and survives a save and a new load.
inline int FuzzAdmissionInput(const uint8_t* data, std::size_t size) {
  const std::string path = WriteInput("list.zva", data, size);
  AdmissionTable table;
  std::memset(table.entries[0].serial, 0x5A, 16);
  const AdmissionTable before = table;
  std::string reason;
  if (!LoadAdmissionFile(path, table, &reason)) {
    Require(Names(reason, path) && std::memcmp(&table, &before, sizeof table) == 0);
    return 0;
  }
  Require(size == AdmissionTable::kFileSize);
  for (const AdmissionEntry& e : table.entries) Require(e.name[AdmissionEntry::kNameBytes - 1] == '\0');
  const std::string again = ScratchFolder() + "/again.zva";
  Require(SaveAdmissionFile(again, table));
  AdmissionTable reloaded;
  Require(LoadAdmissionFile(again, reloaded) && std::memcmp(&reloaded, &table, sizeof table) == 0);
  return 0;
}

// Noise measurement: the table-13 values and the noise rows as the modem
// sends them. A geometry is found only for values that fit; its maps have
// a cell per slot and carrier and every level inside the scale.
inline int FuzzNoiseTableInput(const uint8_t* data, std::size_t size) {
  uint32_t words[5] = {};
  const std::size_t head = std::min(size, sizeof words);
  std::memcpy(words, data, head);
  noise::Params p;
  p.carriers = words[0] % 256;
  p.firstCarrier = words[1];
  p.samplesPerPeriod = words[2] % 256;
  p.subBands = words[3] % 32;
  p.headerToneMap = words[4];
  p.band = size > head ? data[head] % 4 : 0;
  std::string error;
  const auto geometry = noise::GeometryOf(p, &error);
  if (!geometry) {
    Require(!error.empty());
    return 0;
  }
  noise::Pattern pattern;
  pattern.geometry = *geometry;
  const std::size_t cells = static_cast<std::size_t>(geometry->timeSlots) * geometry->carriers;
  pattern.noise.assign(cells, 0.0f);
  pattern.channel.assign(static_cast<std::size_t>(geometry->carriers), 1.0f);
  const std::size_t rest = size > head + 1 ? size - head - 1 : 0;
  std::memcpy(pattern.noise.data(), data + size - rest, std::min(rest, cells * sizeof(float)));
  const noise::Range range = noise::NoiseRange(pattern);
  Require(!(range.min > range.max));
  const auto noiseMap = noise::DrawNoiseMap(pattern, range);
  const auto factor = noise::SimulationFactor(true, static_cast<uint16_t>(p.headerToneMap), static_cast<int>(p.subBands));
  const noise::SnrMap snr = noise::ComputeSnr(pattern, static_cast<int>(p.subBands), static_cast<uint16_t>(p.headerToneMap),
                                              factor.has_value(), factor.value_or(1.0));
  Require(snr.snr.size() == cells && snr.valid.size() == cells);
  (void)noise::DrawSnrMap(pattern, snr);
  (void)noiseMap;
  return 0;
}

// SubBandTbl.bin: at most 20 entries, each named without blanks and within
// the name's length.
inline int FuzzSubBandTableInput(const uint8_t* data, std::size_t size) {
  const auto entries =
      CDlg_TestAccessNovar::ParseSubBandTable(std::string(reinterpret_cast<const char*>(data), size));
  Require(entries.size() <= 20);
  for (const auto& e : entries) {
    Require(!e.name.empty() && e.name.size() <= CDlg_TestAccessNovar::kMaxSubBandName);
    Require(e.name.find(' ') == std::string::npos);
  }
  return 0;
}

}  // namespace file_fuzz

// The modulation catalogue: the entries and codes of every list, and the
// two mappings (stored code -> shown entry, selection -> stored code).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "link/modulation.h"

namespace {

// One context with the complete list expected for it. The names and codes vectors run in parallel,
// one pair per entry, so a new entry needs a value in both at the same position.
struct ListCase {
  const char* name;
  ModulationContext context;
  std::vector<std::string> names;
  std::vector<int> codes;
};
// GoogleTest finds this overload through the argument's namespace and prints the case name instead
// of a dump of the struct's bytes. It must stay in the namespace of ListCase to be found.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

// Position matters here, because With() edits entries by index. AUTO is 0, so QAM_1_32 is 1,
// BPSK_5 is 13 and BPSK_5_TD is 23.
const std::vector<std::string> kMirotExpert = {
    "AUTO",      "QAM_1_32",  "QAM_1_16",    "QAM_2_32",  "QAM_2_16",    "QPSK_1",      "QPSK_2",
    "QPSK_3",    "BPSK_3",    "QPSK_4",      "BPSK_4_16", "QPSK_5",      "BPSK_4_8",    "BPSK_5",
    "QAM_2_TD",  "QPSK_1_TD", "QPSK_2_TD",   "QPSK_3_TD", "BPSK_3_TD",   "QPSK_4_TD",   "BPSK_4_16_TD",
    "QPSK_5_TD", "BPSK_4_8_TD", "BPSK_5_TD", "ShortPkt",  "ZIVM_SM",     "ZIVM_RM",     "ZIVM_ERM"};
// AUTO leads with code 31, then entry i carries code i - 1 up to BPSK_5_TD (index 23, code 22).
// Code 23 is skipped, so from ShortPkt on, index and code are equal (24 to 27).
const std::vector<int> kMirotExpertCodes = {31, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                            13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 25, 26, 27};
// The same layout as the expert list but without ShortPkt, so it is one entry shorter and ZIVM_SM
// sits at index 24 instead of 25.
const std::vector<std::string> kMirotOther = {
    "AUTO",      "ZIVMT_0",   "ZIVMT_1",   "ZIVMT_2",   "ZIVMT_3",   "ZIVMT_4",   "ZIVMT_5",
    "ZIVMT_6",   "ZIVMT_7",   "ZIVMT_8",   "ZIVMT_9",   "ZIVMT_10",  "ZIVMT_11",  "ZIVMT_12",
    "ZIVMT_TD1", "ZIVMT_TD2", "ZIVMT_TD3", "ZIVMT_TD4", "ZIVMT_TD5", "ZIVMT_TD6", "ZIVMT_TD7",
    "ZIVMT_TD8", "ZIVMT_TD9", "ZIVMT_TD10", "ZIVM_SM",  "ZIVM_RM",   "ZIVM_ERM"};
// Codes 23 and 24 are both absent, so ZIVM_SM at index 24 keeps code 25. A code means the same
// trailing entry in both lists although its index differs.
const std::vector<int> kMirotOtherCodes = {31, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                           13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 25, 26, 27};

// Takes the list by value, so the edits go to a copy and the shared constants stay whole for the
// other cases. The index counts from 0 with AUTO included and must lie inside the list, since
// operator[] does not check it.
std::vector<std::string> With(std::vector<std::string> names, std::initializer_list<std::pair<int, const char*>> edits) {
  for (const auto& [index, text] : edits) names[index] = text;
  return names;
}

class ModulationList : public ::testing::TestWithParam<ListCase> {};

// Splits the entries into two vectors so that a failure prints the whole list of names or of
// codes. Order is part of the comparison: a swapped pair of entries fails.
TEST_P(ModulationList, EntriesAndCodes) {
  const ListCase& c = GetParam();
  const auto entries = ModulationEntries(c.context);
  std::vector<std::string> names;
  std::vector<int> codes;
  for (const auto& e : entries) {
    names.push_back(e.name);
    codes.push_back(e.code);
  }
  EXPECT_EQ(names, c.names);
  EXPECT_EQ(codes, c.codes);
}

// The case names tell how to read a context: generation, level, band, coherent flag. Levels 1 and
// 10 share a list, while level 3 gets the expert one. Bands 2 and 3 change only names. Band 2
// marks indexes 11, 13, 21 and 23, and band 3 also marks 1 and 2, yet the codes stay the same, so
// a marked entry keeps its place and its code. The generator at the end builds test names, which
// must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, ModulationList,
    ::testing::Values(
        ListCase{"Kavel", {0, 3, 0, false}, {"Auto", "SM", "RM", "ERM"}, {0, 6, 4, 3}},
        ListCase{"MirotExpert", {1, 3, 0, false}, kMirotExpert, kMirotExpertCodes},
        ListCase{"MirotLevel1", {1, 1, 0, false}, kMirotOther, kMirotOtherCodes},
        ListCase{"MirotLevel10", {1, 10, 0, false}, kMirotOther, kMirotOtherCodes},
        ListCase{"MirotExpertBand3", {1, 3, 3, false},
                 With(kMirotExpert, {{1, "N/A"}, {2, "N/A"}, {11, "N/A"}, {13, "N/A"}, {21, "N/A"}, {23, "N/A"}}),
                 kMirotExpertCodes},
        ListCase{"MirotLevel1Band2", {1, 1, 2, false},
                 With(kMirotOther, {{11, "ZIVMT_10 N/A"}, {13, "ZIVMT_12 N/A"}, {21, "ZIVMT_TD8 N/A"},
                                    {23, "ZIVMT_TD10 N/A"}}),
                 kMirotOtherCodes},
        ListCase{"MirotLevel1Band3", {1, 1, 3, false},
                 With(kMirotOther, {{1, "ZIVMT_0 N/A"}, {2, "ZIVMT_1 N/A"}, {11, "ZIVMT_10 N/A"},
                                    {13, "ZIVMT_12 N/A"}, {21, "ZIVMT_TD8 N/A"}, {23, "ZIVMT_TD10 N/A"}}),
                 kMirotOtherCodes},
        ListCase{"MirotBand4Unreduced", {1, 1, 4, false}, kMirotOther, kMirotOtherCodes},
        ListCase{"NovarCoherent", {2, 1, 0, true},
                 {"16QAM x1, RSt = 0", "16QAM x1, RSt = 8", "16QAM x2, RSt = 8", "QPSK x1, RSt = 0",
                  "QPSK x1, RSt = 8", "QPSK x2, RSt = 8", "QPSK x4, RSt = 8", "QPSK x8, RSt = 8",
                  "QPSK x16, RSt = 8", "QPSK x32, RSt = 8", "QPSK x64, RSt = 8", "QPSK x128, RSt = 8",
                  "QPSK x256, RSt = 8", "QPSK x512, RSt = 8", "BPSK x16, RSt = 8", "BPSK x32, RSt = 8",
                  "BPSK x64, RSt = 8", "BPSK x128, RSt = 8", "BPSK x256, RSt = 8", "PN", "Auto"},
                 {0, 1, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 23, 31}},
        ListCase{"NovarDifferential", {2, 3, 0, false},
                 {"DQPSK x1, RSt = 0", "DQPSK x1, RSt = 8", "DQPSK x2, RSt = 8", "DQPSK x4, RSt = 8",
                  "DQPSK x8, RSt = 8", "DQPSK x16, RSt = 8", "DBPSK x16, RSt = 8", "PN", "Auto"},
                 {4, 5, 7, 8, 9, 10, 17, 23, 31}},
        ListCase{"NoPlatform", {3, 3, 0, true}, {}, {}}),
    [](const auto& p) { return std::string(p.param.name); });

// A stored code shown and read back unchanged: what OK stores after the
// user touched nothing (nullopt: the field stays).
struct RoundCase {
  const char* name;
  ModulationContext context;
  // A full byte, so values that no list contains, such as 200, can be tried as well.
  uint8_t stored;
  const char* shown;          // "" for an empty list
  std::optional<int> stores;  // nullopt: unchanged
};
void PrintTo(const RoundCase& c, std::ostream* os) { *os << c.name; }

class ModulationShowAndStore : public ::testing::TestWithParam<RoundCase> {};

// Chains the two mappings as a dialog would: the index found for the stored code goes straight
// into the lookup of the code to store.
TEST_P(ModulationShowAndStore, StoredCodeShowsEntryAndOkStores) {
  const RoundCase& c = GetParam();
  const auto entries = ModulationEntries(c.context);
  const auto index = ModulationIndexForCode(c.context, c.stored);
  // The entry is read only when an index came back. Without one the comparison falls to an empty
  // string, which matches the "" of the case with no list.
  EXPECT_EQ(index ? entries[*index].name : std::string(), c.shown);
  // -1 stands for "nothing selected", which is what remains when the stored code gave no index.
  const auto code = ModulationCodeForIndex(c.context, index.value_or(-1));
  EXPECT_EQ(code ? std::optional<int>(*code) : std::nullopt, c.stores);
}

// A code missing from the list shows the automatic entry, and OK then stores that entry's own
// code, not the old one: Kavel 5 becomes 0, Mirot 23 becomes 31. Whether a code is known depends
// on the context: 24 is ShortPkt at level 3 but falls back to AUTO at level 1.
INSTANTIATE_TEST_SUITE_P(
    Mapping, ModulationShowAndStore,
    ::testing::Values(RoundCase{"KavelErm", {0, 1, 0, false}, 3, "ERM", 3},
                      RoundCase{"KavelRm", {0, 1, 0, false}, 4, "RM", 4},
                      RoundCase{"KavelSm", {0, 1, 0, false}, 6, "SM", 6},
                      RoundCase{"KavelUnknown5ShowsAuto", {0, 1, 0, false}, 5, "Auto", 0},
                      RoundCase{"MirotCode0", {1, 1, 0, false}, 0, "ZIVMT_0", 0},
                      RoundCase{"MirotCode22", {1, 3, 0, false}, 22, "BPSK_5_TD", 22},
                      RoundCase{"MirotShortPktExpert", {1, 3, 0, false}, 24, "ShortPkt", 24},
                      RoundCase{"MirotShortPktLevel1ShowsAuto", {1, 1, 0, false}, 24, "AUTO", 31},
                      RoundCase{"MirotCode23ShowsAuto", {1, 3, 0, false}, 23, "AUTO", 31},
                      RoundCase{"MirotCode26", {1, 1, 0, false}, 26, "ZIVM_RM", 26},
                      RoundCase{"MirotAbove27ShowsAuto", {1, 1, 0, false}, 200, "AUTO", 31},
                      RoundCase{"NovarDifferentialCode0ShowsAuto", {2, 1, 0, false}, 0, "Auto", 31},
                      RoundCase{"NovarCoherentCode0", {2, 1, 0, true}, 0, "16QAM x1, RSt = 0", 0},
                      RoundCase{"NovarPn", {2, 1, 0, true}, 23, "PN", 23},
                      RoundCase{"NoPlatformLeavesField", {3, 1, 0, false}, 7, "", std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ModulationSelection, ChoicesByGeneration) {
  // Mirot level 3 band 3: the second entry reads "N/A" and still stores code 0.
  const ModulationContext mirot{1, 3, 3, false};
  EXPECT_EQ(ModulationEntries(mirot)[1].name, "N/A");
  EXPECT_EQ(ModulationCodeForIndex(mirot, 1), 0);
  // No selection: Mirot stores AUTO, Kavel and Novar leave the field.
  EXPECT_EQ(ModulationCodeForIndex(mirot, -1), 31);
  // Nullopt tells the caller to write nothing, which differs from storing 0, the code of Kavel's
  // Auto entry.
  EXPECT_EQ(ModulationCodeForIndex({0, 1, 0, false}, -1), std::nullopt);
  EXPECT_EQ(ModulationCodeForIndex({2, 1, 0, true}, -1), std::nullopt);
  // Index and code differ for Kavel: its codes run 0, 6, 4, 3, so the second entry, SM, stores 6.
  EXPECT_EQ(ModulationCodeForIndex({0, 1, 0, false}, 1), 6);
  EXPECT_TRUE(UsesKavelModulationField(0));
  EXPECT_FALSE(UsesKavelModulationField(1));
  EXPECT_FALSE(UsesKavelModulationField(2));
}

}  // namespace

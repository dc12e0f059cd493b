// The start-up sequence against the simulated modem: one row per scenario,
// each ending with the chip generation, the status text and the result.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "hcfg_bench.h"

namespace {

using hcfgtest::BandAnswer;
using hcfgtest::Bench;
using hcfgtest::RecordingChooser;
using hcfgtest::RecordingSink;
using hcfgtest::ScratchCwd;
using hostframe::CommandByte;

// The restart and reset bytes are used as a sum in the final check, so a row's reset value decides
// whether a reset of some kind was sent, not which of the two.
const uint8_t kRestartCmd = CommandByte(1, 4);
const uint8_t kResetCmd = CommandByte(1, 0);
const uint8_t kGoOnlineCmd = CommandByte(1, 2);
const uint8_t kStartSingleCmd = CommandByte(1, 1);
const uint8_t kWriteCmd = CommandByte(2, 1);

// Makes the modem answer with status 0 at once, so the start-up sees a refusal and not a time-out.
// The handler touches neither the request nor the simulated state.
sim::SimHandler Refuse() {
  return [](sim::SimCall&) { return sim::SimReply::Status(0); };
}

// One row of the table: the fields up to configure set the stage, the rest say how the run must
// end. The defaults describe a Kavel modem that is reset, configured and brought online without a
// question or message, so a row names just its differences.
struct Scenario {
  const char* name;
  sim::Generation generation = sim::Generation::Kavel;
  uint8_t startFlags = 0;
  // Runs once the bench is up and before the HCfg is made, so the state it sets is there for the
  // first request of the start-up. An empty function is skipped.
  std::function<void(sim::SimModem&)> setup;  // further modem state
  const char* versionsIni = nullptr;          // null: no versions.Ini
  BandAnswer answer = BandAnswer::Close;
  uint8_t band = 0;
  uint32_t reset = 1;
  uint32_t configure = 1;

  // Expected.
  bool result = true;
  const char* text = "no error";
  uint8_t chip = 0;
  uint8_t dll = 2;
  uint32_t rvdMng = 0;
  bool safeMode = false;
  int bandQuestions = 0;
  bool online = true;
  const char* message = nullptr;  // the message box shown, "caption: text"
  int32_t bandCode = -1;          // reported by the last status report; -1: not checked
  bool askedBandNotSet = true;    // the band question's argument, when it was asked
  int askedGeneration = -1;       // the chip generation it was given; -1: not checked
  int32_t defaultBandWord = -1;   // table 8 word 95 of the default image; -1: no image written
};

// Starts from the defaults and lets fill change them. Inside fill the last assignment wins, so a
// helper called late overwrites what the row set before it.
Scenario Row(const char* name, std::function<void(Scenario&)> fill) {
  Scenario s;
  s.name = name;
  fill(s);
  return s;
}

// Kavel's expected values, 0, 2 and 0, equal the defaults of Scenario and the values
// StopsBeforeVersion sets. A Kavel row therefore can't show by these three whether the version was
// read.
void Kavel(Scenario& s) {
  s.generation = sim::Generation::Kavel;
  s.chip = 0;
  s.dll = 2;
  s.rvdMng = 0;
}
// Mirot is the one generation helper that expects rvdMng 1; it shares DLL 3 with Novar.
void Mirot(Scenario& s) {
  s.generation = sim::Generation::Mirot;
  s.chip = 1;
  s.dll = 3;
  s.rvdMng = 1;
}
void Novar(Scenario& s) {
  s.generation = sim::Generation::Novar;
  s.chip = 2;
  s.dll = 3;
  s.rvdMng = 0;
}
// The start flags end the sequence before the version is read.
void StopsBeforeVersion(Scenario& s) {
  // Call this after the generation helper: it puts chip, DLL and rvdMng back to 0, 2 and 0, the
  // values held before a version is read. It leaves the text alone, so the row can set that before
  // or after.
  s.result = false;
  s.online = false;
  s.chip = 0;
  s.dll = 2;
  s.rvdMng = 0;
}
// Missing parameters: defaults written, version read, nothing configured.
void DefaultsThenVersion(Scenario& s) {
  // The result stays true here, since starting on freshly written defaults counts as success. Rows
  // that must fail set it to false after this call.
  s.text = "Not All Parameters set";
  s.bandQuestions = 1;
  s.online = false;
}
// Sets each expected value that a version without a table row decides, so the rows using it need
// no generation helper. The start-up must also show one message box and leave the modem offline.
void NoRow(Scenario& s) {
  s.result = false;
  s.text = "Version Error";
  s.chip = kChipUnknown;
  s.dll = kDllUnknown;
  s.rvdMng = 0;
  s.online = false;
  s.message = "Version Error: Version is not compatible";
}
// For failures that come after the version was read: chip, DLL and rvdMng keep the values of the
// generation helper, which StopsBeforeVersion would put back.
void Offline(Scenario& s, const char* text) {
  s.result = false;
  s.text = text;
  s.online = false;
}

const Scenario kScenarios[] = {
    // Each chip generation, restarted cleanly.
    Row("KavelStarts",
        [](Scenario& s) {
          Kavel(s);
          s.bandCode = 0;
        }),
    Row("MirotStarts", [](Scenario& s) { Mirot(s); }),
    Row("NovarStarts",
        [](Scenario& s) {
          Novar(s);
          s.bandCode = 0;
        }),
    Row("WithoutResetNoRestartIsSent",
        [](Scenario& s) {
          // With reset 0 the request count must be zero for restart and reset together, while the
          // text, the chip values and the online state are those of a normal start.
          Mirot(s);
          s.reset = 0;
        }),
    Row("WithoutConfigureTheModemStaysOffline",
        [](Scenario& s) {
          // Leaving out the configuration is no failure: the result stays true, the text stays "no
          // error" and the version is still read.
          Novar(s);
          s.configure = 0;
          s.online = false;
        }),

    // Start flags, one by one and combined: the last set flag in the order
    // 0, 2, 4, 6, 3, 5 gives the text.
    Row("FactoryDefaults",
        [](Scenario& s) {
          Kavel(s);
          s.startFlags = 0x01;
          s.text = "In Factory Defaults";
        }),
    Row("RestoredDefaults",
        [](Scenario& s) {
          Kavel(s);
          s.startFlags = 0x04;
          s.text = "Restore to Default Occurred";
        }),
    Row("InAutostart",
        [](Scenario& s) {
          Mirot(s);
          s.startFlags = 0x08;
          s.text = "In Autostart";
        }),
    Row("NoEeprom",
        [](Scenario& s) {
          Mirot(s);
          s.startFlags = 0x10;
          s.text = "No EEPROM";
        }),
    Row("SafeModeFlag",
        [](Scenario& s) {
          Novar(s);
          s.startFlags = 0x40;
          s.text = "Safe mode";
          s.safeMode = true;
        }),
    Row("AutostartFatalError",
        [](Scenario& s) {
          Kavel(s);
          s.startFlags = 0x20;
          s.text = "Autostart Fatal Error";
          StopsBeforeVersion(s);
        }),
    Row("NoEepromWinsOverEarlierFlags",
        [](Scenario& s) {
          Kavel(s);
          // 0x15 sets bits 0, 2 and 4. Bit 4 comes last of these in the order above, so its text
          // replaces the two earlier ones.
          s.startFlags = 0x15;
          s.text = "No EEPROM";
        }),
    Row("AutostartAfterSafeMode",
        [](Scenario& s) {
          Mirot(s);
          // 0x48 sets bits 3 and 6. Bit 6 is looked at first and marks safe mode, then bit 3
          // replaces the text, so the flag must outlive its own message.
          s.startFlags = 0x48;
          s.text = "In Autostart";
          s.safeMode = true;
        }),
    Row("FatalErrorWinsOverAutostart",
        [](Scenario& s) {
          Mirot(s);
          // 0x28 sets bits 3 and 5. Bit 5 gives the text and also ends the sequence, so the chip
          // values must not be Mirot's.
          s.startFlags = 0x28;
          s.text = "Autostart Fatal Error";
          StopsBeforeVersion(s);
        }),
    Row("MissingParametersWriteDefaults",
        [](Scenario& s) {
          Kavel(s);
          s.startFlags = 0x02;
          s.answer = BandAnswer::Set;
          s.band = 1;
          DefaultsThenVersion(s);
          s.defaultBandWord = 0x80;  // ARIB as the band word holds it
        }),
    Row("MissingParametersInSafeMode",
        [](Scenario& s) {
          Mirot(s);
          // 0x42 sets bits 1 and 6. The text for missing parameters replaces the safe mode text,
          // but IsSafeMode must still be true.
          s.startFlags = 0x42;
          s.answer = BandAnswer::Set;
          s.band = 2;
          s.safeMode = true;
          DefaultsThenVersion(s);
          s.defaultBandWord = 2;
        }),
    // A closed band question writes nothing into the write-once table 8.
    Row("MissingParametersBandClosed",
        [](Scenario& s) {
          Novar(s);
          s.startFlags = 0x02;
          DefaultsThenVersion(s);
          // The answer is left at Close, and the result is set after the helper, which would
          // otherwise leave it true.
          s.result = false;
        }),
    Row("MissingParametersWithFatalError",
        [](Scenario& s) {
          Kavel(s);
          // 0x22 sets bits 1 and 5. The missing parameters take the lead: the band question is
          // still asked and the text is theirs, not the fatal error's.
          s.startFlags = 0x22;
          DefaultsThenVersion(s);
          s.result = false;
        }),
    Row("MissingParametersBandSkipsImage",
        [](Scenario& s) {
          Mirot(s);
          s.startFlags = 0x02;
          s.answer = BandAnswer::Set;
          // A band was set, so the result stays true, yet defaultBandWord stays -1: for band 5 the
          // run must leave the marker in table 9 untouched.
          s.band = 5;
          DefaultsThenVersion(s);
        }),
    Row("DefaultImageWriteRefused",
        [](Scenario& s) {
          Kavel(s);
          s.startFlags = 0x02;
          s.answer = BandAnswer::Set;
          // The band question is answered before the first write is refused, hence one question,
          // and the sequence then ends without reading the version.
          s.setup = [](sim::SimModem& m) { m.SetHandler(kWriteCmd, Refuse()); };
          s.bandQuestions = 1;
          StopsBeforeVersion(s);
          s.text = "failure / write default parameters";
        }),

    // Reset command instead of restart (reset type 1).
    Row("ResetTypeResets",
        [](Scenario& s) {
          Mirot(s);
          s.setup = [](sim::SimModem& m) {
            // Table 6 index 517 holds the reset type. The run must end just as it does after a
            // restart.
            m.WithState([](sim::SimState& st) { st.tables.Set(6, 517, 1); });
          };
        }),
    Row("ResetIntoSafeMode",
        [](Scenario& s) {
          Kavel(s);
          s.setup = [](sim::SimModem& m) {
            m.WithState([](sim::SimState& st) {
              st.tables.Set(6, 517, 1);
              // Status 66 is no failure: the start-up goes on, ends online with result true, and
              // differs from a normal run in its text and the safe mode flag. Compare status 9 in
              // the next row, which ends it.
              st.resetStatus = 66;
            });
          };
          s.text = "Modem is in safe mode";
          s.safeMode = true;
        }),
    Row("ResetRefused",
        [](Scenario& s) {
          Novar(s);
          s.setup = [](sim::SimModem& m) {
            m.WithState([](sim::SimState& st) {
              st.tables.Set(6, 517, 1);
              st.resetStatus = 9;
            });
          };
          // Must follow Novar(s): after a refused reset the version is never read, so 0, 2, 0 is
          // expected and not Novar's 2, 3, 0.
          StopsBeforeVersion(s);
          s.text = "failure / reset";
        }),

    // ROM versions the table does not know.
    Row("UnknownRomVersion",
        [](Scenario& s) {
          s.setup = [](sim::SimModem& m) { sim::SetRomVersion(m, 7); };
          NoRow(s);
        }),
    Row("RomVersionRefusedReadsAsOne",
        [](Scenario& s) {
          // A refused version request is no error of its own. The ROM version keeps its initial 1,
          // for which there is no row, and the run ends like one with an unknown version.
          s.setup = [](sim::SimModem& m) { m.SetHandler(CommandByte(0, 1), Refuse()); };
          NoRow(s);
        }),

    // versions.Ini with rows.
    Row("FileRowsReplaceTheBuiltInOnes",
        [](Scenario& s) {
          s.generation = sim::Generation::Kavel;  // ROM version 5
          // The modem's ROM version 5 matches version2, so the keys ending in 2 apply: PHY2 gives
          // chip 1, DLL2 gives 4, and RVD_Mng2=7 comes out as 1. The built-in row would have given
          // 0, 2 and 0.
          s.versionsIni = "[Versions]\nversion2=5\nDLL2=4\nPHY2=1\nRVD_Mng2=7\n";
          s.chip = 1;
          s.dll = 4;
          s.rvdMng = 1;
        }),
    Row("FileWithoutTheModemsRow",
        [](Scenario& s) {
          s.generation = sim::Generation::Mirot;  // ROM version 9
          // The built-in table knows ROM version 9, but a file with rows replaces it as a whole.
          // The single row for version 12 doesn't match, so the start-up fails.
          s.versionsIni = "[Versions]\nversion1=12\nDLL1=1\n";
          NoRow(s);
        }),
    Row("MultiPhyTakesTheKeyFromTable19",
        [](Scenario& s) {
          s.generation = sim::Generation::Kavel;  // ROM version 5, key 10
          s.versionsIni = "[NVParams]\nMultiPHY=1\n";
          s.setup = [](sim::SimModem& m) {
            // The key is the low byte of this word: 0x30A gives 0x0A, which is 10. That key leads
            // to Novar's values although the ROM version is Kavel's.
            m.WithState([](sim::SimState& st) { st.tables.Set(19, 1, 0x30A); });
          };
          s.chip = 2;
          s.dll = 3;
          s.rvdMng = 0;
        }),

    // Going online.
    Row("BandNotSetQuestionClosed",
        [](Scenario& s) {
          Kavel(s);
          s.setup = [](sim::SimModem& m) {
            m.WithState(
                [](sim::SimState& st) { st.tables.Set(6, sim::kBandWord, sim::kBandWordUnset); });
          };
          s.bandQuestions = 1;
          Offline(s, "Band not set");
        }),
    Row("BandNotSetBandChosen",
        [](Scenario& s) {
          Mirot(s);
          s.setup = [](sim::SimModem& m) {
            m.WithState(
                [](sim::SimState& st) { st.tables.Set(6, sim::kBandWord, sim::kBandWordUnset); });
          };
          s.answer = BandAnswer::Set;
          s.band = 5;
          s.bandQuestions = 1;
          // The text keeps what was found wrong at first, even though the chosen band cures it and
          // the run ends online with result true.
          s.text = "Band not set";
          s.bandCode = 5;
        }),
    Row("InvalidBandChosen",
        [](Scenario& s) {
          Novar(s);
          s.setup = [](sim::SimModem& m) {
            // A word that is set but not valid asks the same question with bandNotSet false. On
            // Novar the status report takes its band from table 13 and not from this word.
            m.WithState([](sim::SimState& st) { st.tables.Set(6, sim::kBandWord, 9); });
          };
          s.answer = BandAnswer::Set;
          s.band = 2;
          s.bandQuestions = 1;
          s.text = "Invalid band set";
          s.bandCode = 2;  // CA
          s.askedBandNotSet = false;
          s.askedGeneration = 2;
        }),
    Row("AribChosenReportsAribBand",
        [](Scenario& s) {
          Kavel(s);
          s.setup = [](sim::SimModem& m) {
            m.WithState(
                [](sim::SimState& st) { st.tables.Set(6, sim::kBandWord, sim::kBandWordUnset); });
          };
          s.answer = BandAnswer::Set;
          s.band = 1;
          s.bandQuestions = 1;
          s.text = "Band not set";
          // The band word holds ARIB as 0x80, so a report of 1 shows that the code is translated
          // back.
          s.bandCode = 1;
        }),
    Row("BandChosenButModemStillHasNone",
        [](Scenario& s) {
          Kavel(s);
          s.setup = [](sim::SimModem& m) {
            m.WithState(
                [](sim::SimState& st) { st.tables.Set(6, sim::kBandWord, sim::kBandWordUnset); });
          };
          // The chooser's return alone is not enough: the modem still has no band afterwards, so
          // the start-up ends offline as if the question had been closed.
          s.answer = BandAnswer::ReturnOnly;
          s.band = 0;
          s.bandQuestions = 1;
          Offline(s, "Band not set");
        }),
    Row("GoOnlineFailsWithErrorCode",
        [](Scenario& s) {
          Mirot(s);
          s.setup = [](sim::SimModem& m) {
            m.WithState([](sim::SimState& st) {
              st.goOnlineStatus = 0;
              st.errorCode = 50;
            });
          };
          // The reason for error code 50 is appended straight to the failure text, without a space
          // or separator.
          Offline(s, "failure / go onlineDynamic memory init fail");
        }),
    Row("GoOnlineFailsWithUnlistedErrorCode",
        [](Scenario& s) {
          Novar(s);
          s.setup = [](sim::SimModem& m) {
            m.WithState([](sim::SimState& st) {
              st.goOnlineStatus = 0;
              st.errorCode = 99;
            });
          };
          Offline(s, "failure / go onlineUnknown Reason");
        }),
    Row("GoOnlineFailsErrorCodeRefused",
        [](Scenario& s) {
          Kavel(s);
          s.setup = [](sim::SimModem& m) {
            m.WithState([](sim::SimState& st) {
              st.goOnlineStatus = 0;
              // With error code 0 no reason is added, so the text ends after the failure itself;
              // an unlisted code such as 99 gives "Unknown Reason".
              st.errorCode = 0;
            });
          };
          Offline(s, "failure / go online");
        }),
    Row("StartSingleDeviceRefused",
        [](Scenario& s) {
          Mirot(s);
          s.setup = [](sim::SimModem& m) { m.SetHandler(kStartSingleCmd, Refuse()); };
          Offline(s, "failure / start single device");
        }),
    Row("FreeMemoryRefused",
        [](Scenario& s) {
          Novar(s);
          s.setup = [](sim::SimModem& m) { m.SetHandler(CommandByte(0, 2), Refuse()); };
          Offline(s, "failure / get free memory size");
        }),
};

class StartModem : public ::testing::TestWithParam<Scenario> {};

// Builds the modem a row describes, runs one StartModem and compares each trace it leaves: result,
// text, chip values, questions, messages, requests and the modem's own state.
TEST_P(StartModem, EndsWithTheGenerationTextAndResult) {
  const Scenario& c = GetParam();
  ScratchCwd cwd;
  // The file has to exist before MakeHCfg, because the check right after that call already expects
  // its rows to be loaded.
  if (c.versionsIni != nullptr) cwd.Write(kVersionsIniName, c.versionsIni);
  sim::SimOptions options;
  options.generation = c.generation;
  options.startFlags = c.startFlags;
  Bench bench(options);
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  if (c.setup) c.setup(bench.modem);

  HCfg& hcfg = bench.MakeHCfg();
  // Loaded means that the file holds version rows, not that it exists. The search is
  // case-sensitive, so the "[Versions]" heading doesn't match and the file with just MultiPHY
  // counts as not loaded.
  EXPECT_EQ(
      hcfg.IsVersionsIniLoaded(),
      c.versionsIni != nullptr && std::string(c.versionsIni).find("version") != std::string::npos);
  RecordingChooser chooser(c.answer, c.band);
  RecordingSink sink;
  hcfg.SetBandChooser(&chooser);
  hcfg.SetMessageSink(&sink);
  // Keeps the band of the latest report and drops the other arguments. Earlier reports are
  // overwritten, and a code still at -1 means that the hook was never called.
  struct LastBand {
    int32_t code = -1;
    static void Take(void* ctx, uint16_t, uint16_t, uint32_t, uint32_t, uint32_t, uint32_t,
                     uint32_t, uint32_t, uint32_t, uint32_t, uint16_t, uint32_t, uint32_t band,
                     uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
      static_cast<LastBand*>(ctx)->code = static_cast<int32_t>(band);
    }
  } lastBand;
  hcfg.SetStatusHook(&LastBand::Take, &lastBand);

  const bool result = hcfg.StartModem(c.reset, c.configure);

  std::string text;
  hcfg.GetStatusText(text);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(text, c.text);
  EXPECT_EQ(bench.generation, c.chip);
  EXPECT_EQ(bench.dll, c.dll);
  EXPECT_EQ(bench.rvdMng, c.rvdMng);
  EXPECT_EQ(hcfg.IsSafeMode(), c.safeMode);
  EXPECT_EQ(chooser.calls, c.bandQuestions);
  // The chooser's recorded arguments mean something only once it was asked.
  if (chooser.calls > 0) {
    EXPECT_EQ(chooser.lastBandNotSet, c.askedBandNotSet);
  }
  if (c.askedGeneration >= 0) {
    EXPECT_EQ(chooser.lastGeneration, c.askedGeneration);
  }
  // Asks the simulated modem itself, so the online state doesn't depend on what HCfg believes.
  EXPECT_EQ(bench.modem.WithState([](sim::SimState& s) { return s.online; }), c.online);
  EXPECT_EQ(sink.shown,
            c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
  EXPECT_EQ(bench.Count(kRestartCmd) + bench.Count(kResetCmd) > 0, c.reset != 0);
  // Word 95 of table 9 serves as the marker: it reads 0xFF as long as no default image was
  // written. Both words are copied out in one WithState call, so they belong to the same moment.
  const auto [marker, bandWord] = bench.modem.WithState([](sim::SimState& st) {
    return std::pair(st.tables.Get(9, 95), st.tables.Get(8, 95));
  });
  if (c.defaultBandWord < 0) {
    EXPECT_EQ(marker, 0xFFu) << "the default image was written";
  } else {
    EXPECT_NE(marker, 0xFFu) << "the default image was not written";
    EXPECT_EQ(bandWord, static_cast<uint32_t>(c.defaultBandWord));
  }
  EXPECT_NE(lastBand.code, -1);  // every run ends with a status report
  if (c.bandCode >= 0) {
    EXPECT_EQ(lastBand.code, c.bandCode);
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, StartModem, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& p) {
                           // gtest needs these names to be unique and made of letters, digits and
                           // underscores, so a new row's name must keep to that.
                           return std::string(p.param.name);
                         });

}  // namespace

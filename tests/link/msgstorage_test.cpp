/*
 * Exercises a bounded store of text lines that hands back its newest lines as one CR LF text. The
 * store is built with a line count and an output size; lines go in one at a time, and a read
 * returns the last n, oldest first, padded with empty lines when fewer were stored. Two helpers
 * convert between line lists and that text: one builds expected results, the other takes a result
 * apart. The last test writes from two threads while the main thread reads, then joins them and
 * checks the final content.
 */
#include "link/msgstorage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// An empty string still contributes a CR LF, which is how unfilled lines appear in a result; an
// empty list gives an empty text.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Each pass takes the text up to the next CR LF and moves start past it. For "a\r\nb\r\n" start
  // goes 0, 3, 6 and ends equal to the size; text left after the last CR LF would leave it smaller
  // and fail the check below.
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
  return lines;
}

TEST(MsgStorage, ReturnsTheLastLinesOldestFirst) {
  const struct {
    const char* scenario;
    int added;  // lines "1", "2", ... added to a store of 9 lines
    int n;
    std::vector<std::string> expected;
  } cases[] = {
      {"fewer than n stored: empty lines fill up", 3, 9, {"1", "2", "3", "", "", "", "", "", ""}},
      {"wrapped: the newest nine in order", 12, 9, {"4", "5", "6", "7", "8", "9", "10", "11", "12"}},
      {"exactly full", 9, 9, {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
      {"wrapped, fewer than the ring", 12, 2, {"11", "12"}},
      {"wrapped, start goes round the end", 10, 3, {"8", "9", "10"}},
      {"not wrapped, from the middle", 5, 2, {"4", "5"}},
      {"n larger than the ring is the ring", 12, 50, {"4", "5", "6", "7", "8", "9", "10", "11", "12"}},
      {"n of 0", 12, 0, {}},
      {"negative n", 12, -3, {}},
      {"empty store", 0, 2, {"", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    // 4000 is far more than nine short lines need, so the output size never cuts a result here.
    MsgStorage store(9, 4000);
    for (int i = 1; i <= c.added; ++i) store.AddLine(std::to_string(i));
    EXPECT_EQ(store.GetLastLines(c.n), Joined(c.expected));
  }
}

TEST(MsgStorage, ClearStartsOverWithEmptyLines) {
  MsgStorage store(4, 4000);
  // Six lines in four slots leave the ring wrapped, so a clear that kept the old write position
  // would show "new" in the wrong place.
  for (int i = 1; i <= 6; ++i) store.AddLine("old " + std::to_string(i));
  store.Clear();
  EXPECT_EQ(store.GetLastLines(4), Joined({"", "", "", ""}));
  store.AddLine("new");
  EXPECT_EQ(store.GetLastLines(4), Joined({"new", "", "", ""}));
}

TEST(MsgStorage, OverlongLineIsCutWithoutSplittingACharacter) {
  MsgStorage store(2, 10000);
  store.AddLine(std::string(5000, 'a'));
  // The limit counts the line's own bytes; the CR LF comes on top of it.
  EXPECT_EQ(store.GetLastLines(1), std::string(MsgStorage::kMaxLineLength, 'a') + "\r\n");

  // 2254 ASCII characters then a two-byte character across the limit.
  store.AddLine(std::string(MsgStorage::kMaxLineLength - 1, 'b') + "\xC3\xA9" + "tail");
  // Only one byte is free after the b's, too little for the two-byte character. It is dropped
  // whole and the line ends one byte short of the limit; "tail" goes with it.
  EXPECT_EQ(store.GetLastLines(1), std::string(MsgStorage::kMaxLineLength - 1, 'b') + "\r\n");

  // The explicit length of 12 keeps the zero byte in the string. The stored line ends at that
  // byte.
  store.AddLine(std::string("before\0after", 12));
  EXPECT_EQ(store.GetLastLines(1), "before\r\n");
}

TEST(MsgStorage, JoinedTextIsCutToTheOutputSize) {
  MsgStorage store(9, 16);  // 15 characters of text
  for (const char* line : {"first", "second", "third"}) store.AddLine(line);
  // "first" and "second" with their line ends take 7 + 8 = 15 characters, exactly the room there
  // is, so the newest line is what falls off. The cut is made at the end of the text.
  EXPECT_EQ(store.GetLastLines(3), "first\r\nsecond\r\n");
  EXPECT_EQ(store.GetLastLines(2), "second\r\nthird\r\n");

  // A size of 1 leaves room for no characters at all, so even one short line gives an empty text.
  MsgStorage tiny(3, 1);
  tiny.AddLine("x");
  EXPECT_EQ(tiny.GetLastLines(1), "");
}

// With no slots the request for five is held at zero lines, so the result is empty text and not
// five empty lines.
TEST(MsgStorage, StoreWithoutLinesKeepsNothing) {
  MsgStorage store(0, 100);
  store.AddLine("lost");
  EXPECT_EQ(store.GetLastLines(5), "");
}

// Two windows' threads log into one store while a third shows it.
TEST(MsgStorage, LastLinesStayWholeAndOrderedWhileTwoThreadsWrite) {
  constexpr int kLines = 9;
  constexpr int kPerWriter = 2000;
  MsgStorage store(kLines, 4000);

  // Checks one snapshot. It returns void because the ASSERT macros return from the function they
  // stand in.
  auto checkLines = [](const std::string& text) {
    std::vector<std::string> lines = Split(text);
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kLines));
    // Indexed by writer - 'A'. Starting at -1 lets each writer's line number 0 pass the
    // greater-than check.
    int last[2] = {-1, -1};
    for (const std::string& line : lines) {
      if (line.empty()) continue;  // not yet filled
      char writer = 0;
      int number = -1;
      ASSERT_EQ(std::sscanf(line.c_str(), "%c %d", &writer, &number), 2) << line;
      ASSERT_TRUE(writer == 'A' || writer == 'B') << line;
      char whole[32];
      // Rebuilding the line from the parsed letter and number catches a mixture of two lines that
      // still happens to parse.
      std::snprintf(whole, sizeof whole, "%c %05d status text", writer, number);
      EXPECT_EQ(line, whole);
      EXPECT_GT(number, last[writer - 'A']) << "lines of one writer keep their order";
      last[writer - 'A'] = number;
    }
  };

  std::vector<std::thread> writers;
  for (char writer : {'A', 'B'}) {
    // The letter is captured by value, because the loop variable changes and ends while the thread
    // runs; the store is shared by reference and outlives the threads.
    writers.emplace_back([&store, writer] {
      char line[32];
      for (int i = 0; i < kPerWriter; ++i) {
        std::snprintf(line, sizeof line, "%c %05d status text", writer, i);
        store.AddLine(line);
      }
    });
  }
  for (int i = 0; i < 500; ++i) checkLines(store.GetLastLines(kLines));
  // The final checks need both writers finished, and destroying a std::thread that was not joined
  // would end the program.
  for (std::thread& writer : writers) writer.join();

  const std::string final = store.GetLastLines(kLines);
  checkLines(final);
  // The last nine lines of all that was written: each writer's lines in it
  // are the end of its sequence, with no gap, and the newest is one's last.
  const std::vector<std::string> lines = Split(final);
  // An assertion, since back() below must not be called on an empty vector.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines));
  EXPECT_NE(lines.back().find("01999"), std::string::npos) << lines.back();
  for (char writer : {'A', 'B'}) {
    std::vector<int> numbers;
    for (const std::string& line : lines) {
      if (line[0] == writer) numbers.push_back(std::stoi(line.substr(2, 5)));
    }
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      // With four lines of one writer the expected numbers are 2000 - 4 = 1996 up to 2000 - 1 =
      // 1999.
      EXPECT_EQ(numbers[i], kPerWriter - static_cast<int>(numbers.size() - i)) << writer;
    }
  }
}

}  // namespace

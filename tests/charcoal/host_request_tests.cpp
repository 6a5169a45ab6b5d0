// The request the command makes of its hosts, through the host's words and
// back: every request a command line can make comes back whole, each option
// given once and only where it asks for something, and settings not given
// are the effect's own.
#include <gtest/gtest.h>

#include <stdarg.h>

#include <string>
#include <vector>

#include "frame_exchange.h"
#include "host_request.h"

std::string lastError;

void PrintError(const char* format, ...) {
  char text[300];
  va_list list;
  va_start(list, format);
  vsnprintf(text, sizeof text, format, list);
  va_end(list);
  lastError = text;
}

namespace {

// The words read back as the host reads its command line; 0 when it refuses them.
int ReadBack(const std::vector<std::string>& words, HostRequest* request) {
  std::vector<std::string> all = {"zpihost.exe"};
  all.insert(all.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& word : all) argv.push_back(&word[0]);
  const ShortOption<char> none[] = {{"", ""}};
  std::vector<std::string> files;
  *request = HostRequest{};
  lastError.clear();
  return ReadCommandLine(
             static_cast<int>(argv.size()), argv.data(), none,
             [](const std::string& name) { return FindInTable(kHostOptionTable, name); },
             [](const std::string& word) { return word; }, 0,
             [request](const OptionSpec& entry, const OptionValues<char>& values) {
               TakeHostOption(request, entry.id, values.numbers,
                              values.words.empty() ? std::string() : values.words[0]);
               return 1;
             },
             &files) &&
         files.empty();
}

void ExpectSame(const HostRequest& a, const HostRequest& b, const std::string& label) {
  for (int id = 0; id < kSettingCount; id++) {
    EXPECT_EQ(a.settingGiven[id], b.settingGiven[id]) << label << ": " << kSettings[id].option;
    if (a.settingGiven[id]) {
      EXPECT_EQ(a.settings.*kSettings[id].field, b.settings.*kSettings[id].field) << label;
    }
  }
  EXPECT_EQ(a.plugin, b.plugin) << label;
  EXPECT_EQ(a.time, b.time) << label;
  EXPECT_EQ(a.check, b.check) << label;
  EXPECT_EQ(a.trace, b.trace) << label;
  EXPECT_EQ(a.dialog, b.dialog) << label;
  EXPECT_EQ(a.dialogAdd, b.dialogAdd) << label;
  EXPECT_EQ(a.dialogNoHelp, b.dialogNoHelp) << label;
  EXPECT_EQ(a.query, b.query) << label;
  EXPECT_EQ(a.flags, b.flags) << label;
  EXPECT_EQ(a.progressStart, b.progressStart) << label;
  EXPECT_EQ(a.progressEnd, b.progressEnd) << label;
  EXPECT_EQ(a.pollEscape, b.pollEscape) << label;
  EXPECT_EQ(a.escAt, b.escAt) << label;
  EXPECT_EQ(a.frameRepeats, b.frameRepeats) << label;
}

struct WordsCase {
  const char* label;
  std::vector<std::string> given;     // a command line's host options
  std::vector<std::string> expected;  // the words the host gets
};

TEST(HostRequest, WordsComeBackAsTheRequest) {
  const WordsCase cases[] = {
      {"nothing asked", {}, {}},
      {"one setting", {"--level=80"}, {"--level", "80"}},
      {"settings in the table's order",
       {"--level", std::to_string(kLevelRange.minimum), "--balance",
        std::to_string(kBalanceRange.maximum), "--stroke-length",
        std::to_string(kStrokeLengthRange.minimum)},
       {"--balance", std::to_string(kBalanceRange.maximum), "--stroke-length",
        std::to_string(kStrokeLengthRange.minimum), "--level",
        std::to_string(kLevelRange.minimum)}},
      {"a setting given twice: the last", {"--balance", "2", "--balance", "7"}, {"--balance", "7"}},
      {"the ends of the ranges",
       {"--balance", std::to_string(kBalanceRange.minimum), "--stroke-length",
        std::to_string(kStrokeLengthRange.maximum), "--level", std::to_string(kLevelRange.maximum)},
       {"--balance", std::to_string(kBalanceRange.minimum), "--stroke-length",
        std::to_string(kStrokeLengthRange.maximum), "--level",
        std::to_string(kLevelRange.maximum)}},
      {"switches",
       {"--query", "--no-help", "--trace", "--dialog", "--time", "--add", "--check"},
       {"--time", "--check", "--trace", "--dialog", "--add", "--no-help", "--query"}},
      {"a plug-in, with spaces and an equals sign",
       {"--plugin=/a b/c=d.zpi"},
       {"--plugin", "/a b/c=d.zpi"}},
      {"the run's numbers",
       {"--frames", "3", "--esc-at", "7", "--poll-esc", "0", "--progress", "-5", "2000000000",
        "--flags", "4"},
       {"--flags", "4", "--progress", "-5", "2000000000", "--poll-esc", "0", "--esc-at", "7",
        "--frames", "3"}},
      {"what the host does unasked is not said",
       {"--flags", "2", "--progress", "0", "100", "--poll-esc", "1", "--frames", "1"},
       {}},
      {"a start of progress alone", {"--progress", "1", "100"}, {"--progress", "1", "100"}},
      {"flags with the high bit", {"--flags", "2147483647"}, {"--flags", "2147483647"}},
  };
  for (const WordsCase& c : cases) {
    HostRequest given;
    ASSERT_TRUE(ReadBack(c.given, &given)) << c.label << ": " << lastError;
    const std::vector<std::string> words = HostWords(given);
    EXPECT_EQ(words, c.expected) << c.label;
    HostRequest back;
    ASSERT_TRUE(ReadBack(words, &back)) << c.label << ": " << lastError;
    ExpectSame(back, given, c.label);
  }
}

TEST(HostRequest, SettingsNotGivenAreTheEffectsOwn) {
  HostRequest request;
  ASSERT_TRUE(ReadBack({"--stroke-length", "9"}, &request));
  const CharcoalParams effects = {1, 2, 3};
  const CharcoalParams run = SettingsOver(request, effects);
  EXPECT_EQ(run.balance, 1);
  EXPECT_EQ(run.strokeLength, 9);
  EXPECT_EQ(run.level, 3);
  // The command's own idea of an unasked setting is the table's default.
  EXPECT_EQ(request.settings.level, kLevelRange.byDefault);
}

TEST(HostRequest, WholeSequenceAndTheDialogsRule) {
  HostRequest request;
  EXPECT_FALSE(HoldsWholeSequence(request));
  request.frameRepeats = 2;
  EXPECT_TRUE(HoldsWholeSequence(request));
  request = HostRequest{};
  request.dialog = 1;
  EXPECT_TRUE(HoldsWholeSequence(request));
  EXPECT_EQ(DialogOptionsRefusal(request), nullptr);
  request = HostRequest{};
  request.dialogNoHelp = 1;
  EXPECT_STREQ(DialogOptionsRefusal(request), "--add and --no-help go with --dialog");
}

TEST(HostRequest, SettingWordsRepeatARun) {
  EXPECT_EQ(SettingWords({4, 6, 80}),
            (std::vector<std::string>{"--balance", "4", "--stroke-length", "6", "--level", "80"}));
  HostRequest back;
  ASSERT_TRUE(ReadBack(SettingWords({4, 6, 80}), &back));
  const CharcoalParams run = SettingsOver(back, kDefaultParams);
  EXPECT_EQ(run.balance, 4);
  EXPECT_EQ(run.strokeLength, 6);
  EXPECT_EQ(run.level, 80);
}

// A direct run's groups: as many frames as fit kGroupPixels, a frame alone
// when it is larger, never more than kGroupFrames or than are left.
TEST(HostRequest, GroupsOfADirectRun) {
  const struct {
    uint64_t framePixels, left, expected;
  } cases[] = {
      {kGroupPixels, 10, 1},     {kGroupPixels + 1, 10, 1},
      {kGroupPixels / 2, 10, 2}, {kGroupPixels / 3, 2, 2},
      {1, 1000, kGroupFrames},   {64 * 48, 5, 5},
      {20000000, 1, 1},          {0, 3, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GroupFrames(c.framePixels, c.left), c.expected)
        << c.framePixels << " pixels, " << c.left << " left";
  }
}

}  // namespace

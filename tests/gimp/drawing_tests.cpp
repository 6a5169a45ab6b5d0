// What draws for the GIMP plug-ins, without GIMP: the PPM rows both ways,
// the command's standard error, the settings' words, where the command is
// found, and runs of the real command (argv[1]) over the golden picture.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command_messages.h"
#include "command_run.h"
#include "command_search.h"
#include "filter_settings.h"
#include "ppm_rows.h"

namespace {

// The command under test, taken from argv[1] by main before any test runs.
std::string gCommand;
std::string gGolden;  // tests/golden

// Reads all bytes unchanged. A file that cannot be opened gives an empty string, not an error, so
// the caller has to check what it got.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A PPM's header fields and its pixels, as the golden files hold them.
struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// A golden file: a plain "P6 W H 255" header, then the pixels.
Picture ReadPpm(const std::string& path) {
  const std::string data = ReadFile(path);
  Picture picture;
  // EXPECT and not ASSERT, because an ASSERT returns without a value and so cannot stand in a
  // function that returns a Picture.
  EXPECT_EQ(sscanf(data.c_str(), "P6 %d %d", &picture.width, &picture.height), 2) << path;
  const size_t size = static_cast<size_t>(picture.width) * picture.height * 3;
  EXPECT_GE(data.size(), size) << path;
  // The pixels are counted back from the end, so the header's length does not matter, but the file
  // must end with its last pixel. For 64 x 48 that is the last 9216 bytes.
  picture.rgb.assign(data.end() - size, data.end());
  return picture;
}

// ------------------------------------------------------------ PPM rows

struct RowsSeen {
  std::vector<uint8_t> bytes;
  std::vector<int32_t> firstRows;
  // The callback keeps a pointer to this object, so the RowsSeen must outlive the reader it is
  // given to.
  TakeRows Take(int32_t width) {
    return [this, width](int32_t y, int32_t count, const uint8_t* rgb) {
      // Rows must arrive without gaps or repeats: with a width of 3, after one row of 9 bytes the
      // next call has to start at y = 1.
      EXPECT_EQ(static_cast<size_t>(y) * width * 3, bytes.size()) << "rows out of order";
      firstRows.push_back(y);
      bytes.insert(bytes.end(), rgb, rgb + static_cast<size_t>(count) * width * 3);
    };
  }
};

TEST(PpmRows, EveryPieceSizeGivesTheSameRows) {
  // libvips' header with its comment, 3 x 2 pixels; fed in pieces of 1 to all.
  std::string data = "P6\n#vips2ppm - Fri Jan  2 18:00:00 2026\n3 2\n255\n";
  // 3 x 2 pixels of 3 bytes make 18. The values run from 0 to 221, all different, so a lost or
  // swapped byte shows; the zero and the 13, a carriage return, must pass as plain pixels.
  for (int i = 0; i < 18; i++) data += static_cast<char>(i * 13);
  // A piece of 1 splits the magic, the comment and each number, while the largest piece brings
  // header and pixels in one call. The reader has to keep its place between calls for all of them
  // to agree.
  for (size_t piece = 1; piece <= data.size(); piece++) {
    RowsSeen seen;
    PpmRowReader reader(3, 2, seen.Take(3));
    for (size_t at = 0; at < data.size(); at += piece) {
      ASSERT_TRUE(reader.Feed(reinterpret_cast<const uint8_t*>(data.data()) + at,
                              std::min(piece, data.size() - at)))
          << "piece " << piece << ": " << reader.error();
    }
    EXPECT_TRUE(reader.Complete()) << "piece " << piece;
    EXPECT_EQ(std::string(seen.bytes.begin(), seen.bytes.end()), data.substr(data.size() - 18));
  }
}

TEST(PpmRows, RefusesWhatIsNotThePicture) {
  // The expected picture is 3 x 2 in each case. The last one has the right header and 18 pixel
  // bytes, and fails on the nineteenth, X.
  const struct {
    const char* data;
    const char* error;
  } cases[] = {
      {"P3\n3 2\n255\n", "not a binary PPM"},
      {"P6\n2 2\n255\n", "a picture of 2 x 2 with maxval 255, not 3 x 2 with 255"},
      {"P6\n3 2\n65535\n", "a picture of 3 x 2 with maxval 65535, not 3 x 2 with 255"},
      {"P6\n3 x\n", "a damaged PPM header"},
      {"P6\n3 2\n255\n012345678901234567X", "more bytes than the picture's rows"},
  };
  for (const auto& row : cases) {
    RowsSeen seen;
    PpmRowReader reader(3, 2, seen.Take(3));
    reader.Feed(reinterpret_cast<const uint8_t*>(row.data), strlen(row.data));
    EXPECT_EQ(reader.error(), row.error) << row.data;
    EXPECT_FALSE(reader.Complete()) << row.data;
  }
  // Cut short: no error yet, but not complete.
  RowsSeen seen;
  PpmRowReader reader(3, 2, seen.Take(3));
  const char shortData[] = "P6\n3 2\n255\n0123456789";
  // Ten of the 18 pixel bytes. The reader cannot know that no more will come, so Feed still
  // succeeds, and whoever feeds it has to ask Complete once the stream has ended.
  EXPECT_TRUE(reader.Feed(reinterpret_cast<const uint8_t*>(shortData), strlen(shortData)));
  EXPECT_FALSE(reader.Complete());
  EXPECT_EQ(PpmHeader(3, 2), "P6\n3 2\n255\n");
}

// ------------------------------------------------------------ standard error

TEST(CommandMessages, BarAndLines) {
  // The bar as the command redraws it, a note, the bar again, wiped for the
  // failure's line.
  const std::string stderrText =
      "\r\033[Kstandard input [..............................]   0%"
      "\r\033[Kstandard input [..............................]   0% reading"
      "\r\033[Kcharcoal: making its Wine prefix in /h/.cache/charcoal/wine (first run only)\n"
      "\r\033[Kstandard input [#######.......................]  24%"
      "\r\033[Kstandard input [##############################] 100% writing"
      "\r\033[Kcharcoal: standard input: the host program stopped before the picture was done\n";
  // Pieces of 1 and 7 bytes cut through escape sequences, numbers and words, so the result must
  // not depend on where a read from the pipe happens to end.
  for (size_t piece : {size_t{1}, size_t{7}, stderrText.size()}) {
    std::vector<int> percents;
    std::vector<std::string> lines;
    CommandMessages messages([&](int percent) { percents.push_back(percent); },
                             [&](const std::string& line) { lines.push_back(line); });
    for (size_t at = 0; at < stderrText.size(); at += piece) {
      messages.Feed(stderrText.data() + at, std::min(piece, stderrText.size() - at));
    }
    // The bar shows 0% twice, before and after "reading", but the percentage is reported once: a
    // redraw with the same number gives no new call.
    EXPECT_EQ(percents, (std::vector<int>{0, 24, 100})) << "piece " << piece;
    // Only text closed by a newline is a line. The redraws of the bar have none, so the note and
    // the failure are the two that count.
    ASSERT_EQ(lines.size(), 2u) << "piece " << piece;
    // rfind with position 0 finds the text only at the very start, so npos means that the wiped
    // bar did not stay in front of the note.
    EXPECT_EQ(lines[0].rfind("standard input [", 0), std::string::npos) << lines[0];
    EXPECT_EQ(messages.lastLine(),
              "charcoal: standard input: the host program stopped before the picture was done");
  }
}

TEST(CommandMessages, Sentences) {
  // The command's name and "standard input" are taken off the front, the first letter is made a
  // capital and a full stop is added unless there is one. A line from another program keeps its
  // own prefix, and an empty line stays empty.
  const struct {
    const char* line;
    const char* sentence;
  } cases[] = {
      {"charcoal: standard input: the host program stopped before the picture was done",
       "The host program stopped before the picture was done."},
      {"charcoal: cannot find the host program: /x/wine-run is missing (CHARCOAL_HOST_DIR names "
       "a folder without it)",
       "Cannot find the host program: /x/wine-run is missing (CHARCOAL_HOST_DIR names a folder "
       "without it)."},
      {"charcoal: done already.", "Done already."},
      {"/h/wine-run: 75: exec: wine: not found", "/h/wine-run: 75: exec: wine: not found."},
      {"", ""},
  };
  for (const auto& row : cases) EXPECT_EQ(SentenceOf(row.line), row.sentence) << row.line;
  // The bracketed x is part of the name, so the number has to be found by the bar itself. In the
  // next line there is a percentage and a bracket but no bar, which gives -1.
  EXPECT_EQ(BarPercent("a [x] file [###...]  42% writing"), 42);
  EXPECT_EQ(BarPercent("charcoal: 42% of it [is] odd"), -1);
}

// ------------------------------------------------------------ settings

TEST(FilterSettings, FromTheTables) {
  EXPECT_STREQ(ParameterOf(kSettings[kSettingStrokeLength]), "stroke-length");
  // The underscore marks the letter that GTK uses as the label's keyboard shortcut.
  EXPECT_EQ(LabelOf(kSettings[kSettingStrokeLength]), "_Stroke length:");
  const auto text = [](int32_t value) { return std::to_string(value); };
  const SettingRange& stroke = kStrokeLengthRange;
  EXPECT_EQ(HelpOf(kSettings[kSettingStrokeLength]),
            "length of the diagonal strokes, " + text(stroke.minimum) + ".." +
                text(stroke.maximum) + ", default " + text(stroke.byDefault));
  // An empty string means that all settings are in range; otherwise the text is the sentence for
  // the user.
  EXPECT_EQ(CheckSettings(kDefaultParams), "");
  CharcoalParams wrong = kDefaultParams;
  wrong.balance = kBalanceRange.maximum + 1;
  EXPECT_EQ(CheckSettings(wrong), "The balance must be between " + text(kBalanceRange.minimum) +
                                      " and " + text(kBalanceRange.maximum) + " (" +
                                      text(wrong.balance) + " given).");
  wrong = kDefaultParams;
  wrong.level = kLevelRange.minimum - 1;
  EXPECT_EQ(CheckSettings(wrong), "The level must be between " + text(kLevelRange.minimum) +
                                      " and " + text(kLevelRange.maximum) + " (" +
                                      text(wrong.level) + " given).");
  // All three values are meant to lie beyond their limits, one below and two above, so a range
  // widened past them needs new numbers here.
  const CharcoalParams clamped = ClampSettings({-3, 99, 101});
  EXPECT_EQ(clamped.balance, kBalanceRange.minimum);
  EXPECT_EQ(clamped.strokeLength, kStrokeLengthRange.maximum);
  EXPECT_EQ(clamped.level, kLevelRange.maximum);
  // The options end at --, and the two dashes after it stand for standard input and standard
  // output, through which the picture goes both ways.
  EXPECT_EQ(DrawingCommandLine("/c", {4, 6, 80}),
            (std::vector<std::string>{"/c", "--balance", "4", "--stroke-length", "6", "--level",
                                      "80", "--bar", "--format", "ppm", "--", "-", "-"}));
}

// ------------------------------------------------------------ where the command is

class CommandSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/charcoal-search-XXXXXX";
    // mkdtemp replaces the X's in the array itself, so it needs a writable buffer and not a
    // literal.
    top_ = mkdtemp(folder);
    // Copied into a string, because what g_getenv returns may not survive a later change of the
    // environment.
    savedPath_ = g_getenv("PATH");
    // A value from the caller's environment would win over each place the tests set up.
    g_unsetenv("CHARCOAL_COMMAND");
  }
  void TearDown() override {
    // PATH has to come back before the removal: the tests point it at a folder of their own, where
    // the shell would not find rm.
    g_setenv("PATH", savedPath_.c_str(), TRUE);
    const std::string remove = "rm -rf '" + top_ + "'";
    ASSERT_EQ(system(remove.c_str()), 0);
  }
  std::string Program(const std::string& path) {
    gchar* folder = g_path_get_dirname(path.c_str());
    EXPECT_EQ(g_mkdir_with_parents(folder, 0755), 0);
    g_free(folder);
    EXPECT_TRUE(g_file_set_contents(path.c_str(), "#!/bin/sh\n", -1, nullptr));
    EXPECT_EQ(chmod(path.c_str(), 0755), 0);
    return path;
  }
  std::string top_, savedPath_;
};

TEST_F(CommandSearch, NamedThenPrefixThenPath) {
  const std::string plugin = Program(top_ + "/usr/lib/gimp/2.0/plug-ins/charcoal/charcoal");
  const std::string onPath = Program(top_ + "/path/charcoal");
  // PATH holds this one folder only, so a charcoal installed on the machine cannot be found
  // instead.
  g_setenv("PATH", (top_ + "/path").c_str(), TRUE);
  std::string searched;
  // Nothing is at usr/bin yet, so the search falls through to PATH. Once the program below exists
  // there, the same call must prefer it.
  EXPECT_EQ(FindCharcoalCommand(plugin, &searched), onPath);
  EXPECT_EQ(searched, "at " + top_ + "/usr/bin/charcoal or on PATH");
  const std::string beside = Program(top_ + "/usr/bin/charcoal");
  EXPECT_EQ(FindCharcoalCommand(plugin, &searched), beside);
  // Through a link to the plug-in's folder, as a user's plug-ins folder may hold it.
  ASSERT_EQ(
      symlink((top_ + "/usr/lib/gimp/2.0/plug-ins/charcoal").c_str(), (top_ + "/linked").c_str()),
      0);
  // No usr/bin stands above the link's own path, so the command is found there only if the link is
  // resolved before the prefix is worked out.
  EXPECT_EQ(FindCharcoalCommand(top_ + "/linked/charcoal", &searched), beside);
  const std::string named = Program(top_ + "/named");
  g_setenv("CHARCOAL_COMMAND", named.c_str(), TRUE);
  EXPECT_EQ(FindCharcoalCommand(plugin, &searched), named);
  g_setenv("CHARCOAL_COMMAND", (top_ + "/missing").c_str(), TRUE);
  // A named command that is missing ends the search. The programs beside the plug-in and on PATH
  // both exist here, and neither is taken.
  EXPECT_EQ(FindCharcoalCommand(plugin, &searched), "");
  EXPECT_EQ(MissingForDrawing("", searched),
            "The charcoal command was not found at " + top_ +
                "/missing (CHARCOAL_COMMAND): install charcoal, or name it in CHARCOAL_COMMAND.");
  g_unsetenv("CHARCOAL_COMMAND");
}

TEST_F(CommandSearch, WineOnPath) {
  g_setenv("PATH", (top_ + "/path").c_str(), TRUE);
  // The folder on PATH does not exist yet. The first argument is not empty, which counts as a
  // command already found, so Wine is all that is left to miss.
  EXPECT_EQ(MissingForDrawing("/c", ""),
            "Wine is not installed, and the charcoal effect runs under it: install wine and "
            "wine32.");
  Program(top_ + "/path/wine");
  EXPECT_EQ(MissingForDrawing("/c", ""), "");
}

// ------------------------------------------------------------ runs of the command

struct RunSeen {
  // What a run gave back: the rows taken, the percentages in the order they came, and the result
  // passed to the done hook.
  Picture drawing;
  std::vector<int> percents;
  RunResult result;
};

// Runs commandLine over picture in a main context of its own, as the
// plug-in's apply does; cancelAt >= 0 cancels once that percentage shows.
RunSeen RunOver(const std::vector<std::string>& commandLine, const Picture& picture,
                int cancelAt = -1) {
  RunSeen run;
  run.drawing.width = picture.width;
  run.drawing.height = picture.height;
  // Sized in full before the run, since the take hook copies each batch straight to its place by
  // row number.
  run.drawing.rgb.assign(picture.rgb.size(), 0);
  const size_t rowBytes = static_cast<size_t>(picture.width) * 3;
  GMainContext* context = g_main_context_new();
  // Pushed before the command is made, so that its sources attach to this context, the one the
  // loop below iterates.
  g_main_context_push_thread_default(context);
  int done = 0;
  RunHooks hooks;
  hooks.fill = [&](int32_t y, int32_t count, uint8_t* rgb) {
    memcpy(rgb, &picture.rgb[y * rowBytes], count * rowBytes);
  };
  hooks.take = [&](int32_t y, int32_t count, const uint8_t* rgb) {
    memcpy(&run.drawing.rgb[y * rowBytes], rgb, count * rowBytes);
  };
  // The hooks must exist before the command does, so the percent hook reaches it through this
  // pointer, which is set before the loop first iterates.
  CommandRun* started = nullptr;
  hooks.percent = [&](int percent) {
    run.percents.push_back(percent);
    if (cancelAt >= 0 && percent >= cancelAt) started->Cancel();
  };
  hooks.line = [](const std::string&) {};
  hooks.done = [&](const RunResult& result) {
    run.result = result;
    done = 1;
  };
  {
    // The inner block ends the command before the context is popped and released, so nothing of
    // the run outlives the context it is attached to.
    CommandRun command(commandLine, picture.width, picture.height, hooks);
    started = &command;
    while (!done) g_main_context_iteration(context, TRUE);
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return run;
}

TEST(CommandRuns, DrawsTheGoldenPicture) {
  const Picture eye = ReadPpm(gGolden + "/chelsea_eye_64x48.ppm");
  const RunSeen run = RunOver(DrawingCommandLine(gCommand, kDefaultParams), eye);
  ASSERT_EQ(run.result.end, kRunDrawn) << run.result.message;
  EXPECT_EQ(run.drawing.rgb, ReadPpm(gGolden + "/chelsea_eye_64x48_default.expected.ppm").rgb);
  ASSERT_FALSE(run.percents.empty());
  EXPECT_EQ(run.percents.back(), 100);
  // The apply's way, in a main context of its own, gives the same.
  std::vector<uint8_t> rows(eye.rgb.size());
  // No done hook here: RunCommandToEnd runs the loop itself and returns the result. The row size
  // is written out as 64 x 3 = 192 bytes, which fits only this golden picture.
  RunHooks hooks;
  hooks.fill = [&](int32_t y, int32_t count, uint8_t* rgb) {
    memcpy(rgb, &eye.rgb[y * 64 * 3], count * 64 * 3);
  };
  hooks.take = [&](int32_t y, int32_t count, const uint8_t* rgb) {
    memcpy(&rows[y * 64 * 3], rgb, count * 64 * 3);
  };
  hooks.percent = [](int) {};
  hooks.line = [](const std::string&) {};
  const RunResult result =
      RunCommandToEnd(DrawingCommandLine(gCommand, kDefaultParams), 64, 48, hooks);
  EXPECT_EQ(result.end, kRunDrawn) << result.message;
  EXPECT_EQ(rows, run.drawing.rgb);
}

TEST(CommandRuns, CancelledWhileItDraws) {
  // 2000 x 1500 of the golden picture's colours, cancelled at the bar's first
  // percent: the command ends as cancelled, and nothing of it is taken.
  Picture big;
  big.width = 2000;
  big.height = 1500;
  const Picture eye = ReadPpm(gGolden + "/chelsea_eye_64x48.ppm");
  big.rgb.resize(static_cast<size_t>(big.width) * big.height * 3);
  // 9,000,000 bytes filled by repeating the 9216 of the small picture. The size gives the command
  // enough work to be still drawing when the cancel comes.
  for (size_t i = 0; i < big.rgb.size(); i++) big.rgb[i] = eye.rgb[i % eye.rgb.size()];
  // With cancelAt at 1 the opening 0% does not cancel; the first report of 1 or more does.
  const RunSeen run = RunOver(DrawingCommandLine(gCommand, kDefaultParams), big, 1);
  EXPECT_EQ(run.result.end, kRunCancelled) << run.result.message;
  EXPECT_LT(run.percents.back(), 100);
}

TEST(CommandRuns, FailuresInOneSentence) {
  const Picture eye = ReadPpm(gGolden + "/chelsea_eye_64x48.ppm");
  // The shell lines stand in for the command. Those with cat read the whole picture first, and the
  // others exit without reading it. For the program that does not exist only the start of the
  // message is compared, since the system's own reason follows.
  const struct {
    std::vector<std::string> commandLine;
    const char* message;  // how it starts
  } cases[] = {
      // The command's own line for its failure.
      {{"/bin/sh", "-c", "echo 'charcoal: standard input: no host side here' >&2; exit 1"},
       "No host side here."},
      // No line: its exit code.
      {{"/bin/sh", "-c", "cat >/dev/null; exit 7"},
       "The charcoal command stopped with exit code 7."},
      // A picture that is not the layer's.
      {{"/bin/sh", "-c", "cat >/dev/null; printf 'P6\\n1 1\\n255\\nabc'"},
       "The charcoal command gave back a picture of 1 x 1 with maxval 255, not 64 x 48 with 255."},
      {{"/bin/sh", "-c", "exit 0"}, "The charcoal command gave back a drawing cut short."},
      {{"/nonexistent/charcoal"}, "The charcoal command could not be started: "},
  };
  for (const auto& row : cases) {
    const RunSeen run = RunOver(row.commandLine, eye);
    EXPECT_EQ(run.result.end, kRunFailed) << row.message;
    EXPECT_EQ(run.result.message.rfind(row.message, 0), 0u) << run.result.message;
  }
  // The real command, its host side missing.
  g_setenv("CHARCOAL_HOST_DIR", "/nonexistent", TRUE);
  const RunSeen run = RunOver(DrawingCommandLine(gCommand, kDefaultParams), eye);
  g_unsetenv("CHARCOAL_HOST_DIR");
  EXPECT_EQ(run.result.end, kRunFailed);
  EXPECT_EQ(run.result.message.rfind("Cannot find the host program: /nonexistent/wine-run", 0), 0u)
      << run.result.message;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already taken its own flags out of argc, so 3 means the program's name, the
  // command and the golden folder.
  if (argc != 3) {
    fprintf(stderr, "usage: drawing_tests CHARCOAL GOLDEN_FOLDER\n");
    return 2;
  }
  gCommand = argv[1];
  gGolden = argv[2];
  // Some of the commands above exit without reading their input. Writing to such a pipe would
  // otherwise end the whole test program; ignored, the signal becomes a write error that the run
  // can handle.
  signal(SIGPIPE, SIG_IGN);  // as libgimp has it in every plug-in
  return RUN_ALL_TESTS();
}

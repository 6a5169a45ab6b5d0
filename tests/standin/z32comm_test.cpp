// The stand-in common services: reports kept whole and in order, the Esc
// script and probe, the path splitter, message boxes and placements kept.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "standin_controls.h"
#include "z32comm.h"

namespace {

class CommonServices : public ::testing::Test {
 protected:
  void SetUp() override { c32tReset(); }
};

TEST_F(CommonServices, ErrorReportsAreKeptWholeAndInOrder) {
  // The second and third reports are equal, so a count of 5 also shows that repeats are not
  // merged.
  const int32_t kReports[][6] = {
      {0, kErrBadCall, 0, kOriginEntryPoints, 100, 100},
      {0, kErrCancelled, 0, kOriginEngine, 9, 1},
      {0, kErrCancelled, 0, kOriginEngine, 9, 1},
      {0, kErrCancelled, 0, kOriginDriver, 300, 100},
      {0, kErrCancelled, 0, kOriginDialog, 0, 0},
  };
  for (const auto& r : kReports) c32SetDLLErrInfo(r[0], r[1], r[2], r[3], r[4], r[5]);
  ASSERT_EQ(c32tErrorCount(), 5);
  for (int32_t i = 0; i < 5; ++i) {
    int32_t kept[6] = {};
    ASSERT_NE(c32tError(i, kept), 0);
    EXPECT_EQ(memcmp(kept, kReports[i], sizeof kept), 0) << i;
  }
  // Index 5 is one past the last report, so there is nothing to copy and the answer must be 0.
  EXPECT_EQ(c32tError(5, nullptr), 0);
  EXPECT_EQ(c32tViolations(), 0);
}

TEST_F(CommonServices, ErrorReportWithNonzeroReservedWordsIsAViolation) {
  // Each call sets one reserved word, first the third argument and then the first, so each adds
  // one violation.
  c32SetDLLErrInfo(0, kErrOutOfMemory, 1, kOriginEngine, 9, 1);
  c32SetDLLErrInfo(1, kErrOutOfMemory, 0, kOriginEngine, 9, 1);
  EXPECT_EQ(c32tViolations(), 2);
  EXPECT_EQ(c32tErrorCount(), 2);  // kept all the same, for the test to see
}

struct EscScript {
  int32_t pressAt;
  const char* answers;  // one letter a poll: '1' pressed, '0' not
};

TEST_F(CommonServices, EscFollowsItsScript) {
  // Polls are counted from 1 and 0 means never. Esc stays pressed once reached: 3 gives two polls
  // of '0', then '1' for the rest.
  const EscScript kScripts[] = {
      {0, "00000"},
      {1, "111"},
      {3, "001111"},
  };
  for (const EscScript& script : kScripts) {
    SCOPED_TRACE(script.pressAt);
    // Without a reset for each script the poll counts would add up to 5, 8 and 14.
    c32tReset();
    c32tPressEscAtPoll(script.pressAt);
    std::string answers;
    for (size_t i = 0; i < strlen(script.answers); ++i) {
      answers += z32IsEscPressed() != 0 ? '1' : '0';
    }
    EXPECT_EQ(answers, script.answers);
    EXPECT_EQ(c32tEscPolls(), static_cast<int32_t>(strlen(script.answers)));
  }
}

// The script counts from when it is set, not from the last reset.
TEST_F(CommonServices, EscScriptCountsFromWhenItIsSet) {
  z32IsEscPressed();
  z32IsEscPressed();
  // The next two polls are the third and fourth since the reset but the first and second of this
  // script, so only the latter is pressed.
  c32tPressEscAtPoll(2);
  EXPECT_EQ(z32IsEscPressed(), 0);
  EXPECT_NE(z32IsEscPressed(), 0);
}

int32_t gProbeAnswer;
int32_t gProbeAsked;
int32_t HOSTCALL ProbeEsc(void) {
  ++gProbeAsked;
  return gProbeAnswer;
}

TEST_F(CommonServices, EscAsksTheHostsProbe) {
  c32tSetEscProbe(ProbeEsc);
  // The probe takes no arguments, so its answer and call count live in globals, which must be set
  // afresh here.
  gProbeAnswer = 0;
  gProbeAsked = 0;
  EXPECT_EQ(z32IsEscPressed(), 0);
  gProbeAnswer = 1;
  EXPECT_NE(z32IsEscPressed(), 0);
  EXPECT_EQ(gProbeAsked, 2);
  // gProbeAnswer is still 1, so an answer of 0 proves that the probe is no longer asked.
  c32tSetEscProbe(nullptr);
  EXPECT_EQ(z32IsEscPressed(), 0);
}

struct SplitCase {
  const char* path;
  const char* directory;
};

TEST_F(CommonServices, SplitPathnameKeepsTheDirectoryWithItsSeparator) {
  // The cut falls just after the last separator of either kind. A path ending in one comes back
  // whole, and a path with none gives an empty directory.
  const SplitCase kCases[] = {
      {"C:\\Program Files\\Host\\charcoal.zpi", "C:\\Program Files\\Host\\"},
      {"/usr/lib/host/charcoal.zpi", "/usr/lib/host/"},
      {"Z:\\work/mixed\\name.zpi", "Z:\\work/mixed\\"},
      {"C:\\charcoal.zpi", "C:\\"},
      {"dir\\", "dir\\"},
      {"charcoal.zpi", ""},
      {"", ""},
  };
  for (const SplitCase& c : kCases) {
    SCOPED_TRACE(c.path);
    char separate[260];
    // The filler exposes a missing terminator, or an empty directory that was never written.
    memset(separate, 'x', sizeof separate);
    char path[260];
    strcpy(path, c.path);
    ASSERT_NE(zfdSplitPathname(path, 0, separate), 0);
    EXPECT_STREQ(separate, c.directory);
    EXPECT_STREQ(path, c.path);  // the path itself is left alone

    // This overwrites path, so it must follow the check that path was left alone.
    ASSERT_NE(zfdSplitPathname(path, 0, path), 0);  // one buffer, as the module does
    EXPECT_STREQ(path, c.directory);
  }
  EXPECT_EQ(c32tViolations(), 0);
}

TEST_F(CommonServices, MessageBoxKeepsRecordAndItsOwnCopyOfTheText) {
  char text[260] = "Please enter a number between 1 and 10.";
  MessageBoxRecord record = {{0, 0, 0}, text, 1, 509, {600, 200, 100, 0, 0}};
  EXPECT_NE(c32ShowMb(&record), 0);
  // If only the pointer had been kept, the text read back below would be "overwritten".
  strcpy(text, "overwritten");
  ASSERT_EQ(c32tMessageBoxCount(), 1);
  MessageBoxRecord kept = {};
  char keptText[260] = "";
  ASSERT_NE(c32tMessageBox(0, &kept, keptText, sizeof keptText), 0);
  EXPECT_STREQ(keptText, "Please enter a number between 1 and 10.");
  EXPECT_EQ(kept.style, 1);
  EXPECT_EQ(kept.stringId, 509);
  EXPECT_EQ(kept.words6to10[0], 600);
  EXPECT_EQ(kept.words6to10[2], 100);
  EXPECT_EQ(c32tViolations(), 0);
}

TEST_F(CommonServices, PlacementsAreKeptAndChecked) {
  int window = 0;
  z32MoveWindow(&window, -1, kPlacementAtStart);
  z32MoveWindow(&window, -1, kPlacementCompact);
  EXPECT_EQ(c32tViolations(), 0);
  ASSERT_EQ(c32tMoveWindowCount(), 2);
  EXPECT_EQ(c32tMoveWindowPlacement(0), kPlacementAtStart);
  EXPECT_EQ(c32tMoveWindowPlacement(1), kPlacementCompact);

  // Each of these calls has one wrong argument: the placement, the second argument, then the
  // window.
  z32MoveWindow(&window, -1, 2);
  z32MoveWindow(&window, 0, kPlacementAtStart);
  z32MoveWindow(nullptr, -1, kPlacementAtStart);
  EXPECT_EQ(c32tViolations(), 3);
}

TEST_F(CommonServices, ResetClearsLogsAndScript) {
  c32SetDLLErrInfo(0, kErrBadCall, 0, kOriginEntryPoints, 100, 100);
  c32tPressEscAtPoll(1);
  z32IsEscPressed();
  c32tReset();
  EXPECT_EQ(c32tErrorCount(), 0);
  // Read before the next poll, which would itself raise the count.
  EXPECT_EQ(c32tEscPolls(), 0);
  EXPECT_EQ(z32IsEscPressed(), 0);
}

}  // namespace

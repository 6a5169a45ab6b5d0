// What the stand-ins do on the screen for the host program: z32MoveWindow
// places the window over the picture window (or the work area) and keeps it
// on screen; c32ShowMb shows a real box when asked; the real picker and add
// dialog offer what the records name and answer what the person pressed.
// The dialogs are driven from a thread timer that their own message loop
// delivers.
#include <windows.h>

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>

#include "record_words.h"
#include "standin_controls.h"
#include "thread_dialog.h"
#include "z32base.h"
#include "z32comm.h"
#include "z32feui.h"

namespace {

// The records hold addresses as 32-bit words, so this is only usable where a pointer fits into 32
// bits. The object must outlive the call that reads the record.
int32_t Word(const void* address) {
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(address));
}

// ---- driving a modal dialog -------------------------------------------------

struct DialogScript {
  const char* caption;
  std::function<void(HWND)> act;
  bool acted;
};
// A timer callback gets no pointer of its own from the caller, so the script is passed through
// this global; it serves one dialog at a time.
DialogScript gScript;

void CALLBACK ActOnDialog(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND dialog = FindThreadDialog(gScript.caption);
  if (dialog == nullptr || gScript.acted) return;
  // Marked before act runs, because act sends messages and a timer message already queued can
  // still arrive after KillTimer; the mark keeps a second tick from acting again.
  gScript.acted = true;
  KillTimer(nullptr, timer);
  gScript.act(dialog);
}

// Runs open (which shows a modal dialog with this caption) while act does
// to the dialog what a person would; returns what open returned.
template <typename Open>
int32_t RunDialog(const char* caption, std::function<void(HWND)> act, Open open) {
  gScript = {caption, act, false};
  // open blocks in the dialog's message loop, and that loop calls ActOnDialog about every 10 ms
  // until it finds the caption. With no window the timer gets its id from the system, so the
  // returned value is the one to kill.
  UINT_PTR timer = SetTimer(nullptr, 0, 10, ActOnDialog);
  int32_t result = open();
  KillTimer(nullptr, timer);
  EXPECT_TRUE(gScript.acted) << "no dialog \"" << caption << "\" opened";
  return result;
}

HWND ChildWithText(HWND parent, const char* className, const char* text) {
  return FindWindowExA(parent, nullptr, className, text);
}

void Click(HWND dialog, const char* text) {
  HWND button = ChildWithText(dialog, "Button", text);
  ASSERT_NE(button, nullptr) << text;
  // Sent, not posted, so the button's handler has run when this returns. When the button is absent
  // the assertion leaves only this helper, and the caller goes on.
  SendMessageA(button, BM_CLICK, 0, 0);
}

std::string TextOf(HWND window) {
  char text[256] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// ---- z32MoveWindow ----------------------------------------------------------

RECT WorkArea() {
  RECT area = {};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  return area;
}

struct PlacementCase {
  const char* name;
  bool withPicture;
  int pictureX, pictureY;  // from the work area's top left
  int32_t code;
};

// In the fifth case centring gives -300, -150 from the work area's corner (-500 + 200, -300 +
// 150), so both coordinates are pulled back to its edges.
const PlacementCase kPlacementCases[] = {
    {"CentredOverThePicture", true, 100, 80, kPlacementAtStart},
    {"AtThePicturesTop", true, 100, 80, kPlacementCompact},
    {"CentredOnTheWorkArea", false, 0, 0, kPlacementAtStart},
    {"AtTheWorkAreasTop", false, 0, 0, kPlacementCompact},
    {"KeptOnScreenLeftAndTop", true, -500, -300, kPlacementAtStart},
    {"KeptOnScreenRightAndBottom", true, 4000, 3000, kPlacementCompact},
};

TEST(HostWindows, MoveWindowPlacesOverThePictureAndKeepsOnScreen) {
  const RECT area = WorkArea();
  for (const PlacementCase& c : kPlacementCases) {
    SCOPED_TRACE(c.name);
    c32tReset();
    HWND picture = CreateWindowExA(0, "STATIC", "picture", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                   area.left + c.pictureX, area.top + c.pictureY, 600, 400, nullptr,
                                   nullptr, nullptr, nullptr);
    HWND placed = CreateWindowExA(0, "STATIC", "dialog", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0,
                                  200, 100, nullptr, nullptr, nullptr, nullptr);
    c32tSetPictureWindow(c.withPicture ? picture : nullptr);
    z32MoveWindow(placed, -1, c.code);
    EXPECT_EQ(c32tMoveWindowCount(), 1);
    EXPECT_EQ(c32tMoveWindowPlacement(0), c.code);
    RECT over = area;
    if (c.withPicture) GetWindowRect(picture, &over);
    // The expected place is worked out afresh: over a 600 by 400 picture at 100, 80 the window
    // goes to 100 + 400 / 2 = 300 and 80 + 300 / 2 = 230, counted from the work area's corner.
    LONG x = over.left + (over.right - over.left - 200) / 2;
    LONG y = over.top + (over.bottom - over.top - 100) / 2;
    // The compact placement keeps the centred x and changes only y, to the top of the client area
    // below the picture's caption bar.
    if (c.code == kPlacementCompact) {
      POINT clientTop = {0, 0};
      if (c.withPicture) ClientToScreen(picture, &clientTop);
      y = c.withPicture ? clientTop.y : area.top;
    }
    // The far edge is applied first and the near edge last, so for a window bigger than the work
    // area its top left corner would stay visible.
    x = std::max(area.left, std::min(x, area.right - 200));
    y = std::max(area.top, std::min(y, area.bottom - 100));
    RECT rect = {};
    GetWindowRect(placed, &rect);
    EXPECT_EQ(rect.left, x);
    EXPECT_EQ(rect.top, y);
    EXPECT_EQ(rect.right - rect.left, 200);
    EXPECT_GE(rect.left, area.left);
    EXPECT_LE(rect.bottom, area.bottom);
    c32tSetPictureWindow(nullptr);
    DestroyWindow(placed);
    DestroyWindow(picture);
  }
  EXPECT_EQ(c32tViolations(), 0);
}

// ---- c32ShowMb ----------------------------------------------------------------

TEST(HostWindows, MessageBoxIsShownWhenAskedAndRecordedAlways) {
  c32tReset();
  c32tShowMessageBoxes(1);
  char text[] = "Please enter a number between 0 and 10.";
  MessageBoxRecord record = {{0, 0, 0}, text, 1, 509, {600, 200, 100, 0, 0}};
  bool textShown = false;
  int32_t result = RunDialog(
      "Charcoal",
      [&](HWND box) {
        // The text is in a child of the box whose position is not fixed, so the children are read
        // in turn and one match is enough.
        for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT)) {
          textShown |= TextOf(child) == text;
        }
        Click(box, "OK");
      },
      [&] { return c32ShowMb(&record); });
  c32tShowMessageBoxes(0);
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(textShown);
  EXPECT_EQ(c32tMessageBoxCount(), 1);
}

// ---- z32ShowPickDlg ---------------------------------------------------------

struct PickCase {
  const char* name;
  int32_t frameCount;
  int listIndex;    // chosen; -1 presses Cancel
  int listEntries;  // the picture, then the frames
};

// List index 0 is the picture and index n is frame n, so index 2 is the second frame. With one
// frame there is no separate list and the picture is the only entry.
const PickCase kPickCases[] = {
    {"PictureOfOneFrame", 1, 0, 1},
    {"SecondOfThreeFrames", 3, 2, 4},
    {"Cancelled", 3, -1, 4},
};

TEST(HostWindows, PickerListsPictureAndFramesAndGivesTheChoice) {
  BufferHandle frameSources[3] = {0x3A7C0F11u, 0x3A7C1017u, 0x3A7C111Du};
  BufferHandle destinations[3] = {};
  FrameEntry frames[3];
  for (int i = 0; i < 3; i++) frames[i] = {frameSources[i], i, &destinations[i]};
  const BufferHandle picture = 0x3A7C1223u;
  feuitUseRealDialogs(1);
  for (const PickCase& c : kPickCases) {
    SCOPED_TRACE(c.name);
    feuitReset();
    int32_t chosen = 0, display = 0;
    bool many = c.frameCount > 1;
    // The last two words are the addresses the picker writes to, so both variables must live until
    // it returns. With a single frame the list words are 0.
    int32_t record[12] = {c.frameCount,
                          many ? Word(frames) : 0,
                          many ? 77 : 0,
                          1,
                          0x50494331,
                          static_cast<int32_t>(picture),
                          640,
                          480,
                          0,
                          0,
                          Word(&chosen),
                          Word(&display)};
    int entries = 0;
    std::string firstLabel;
    int32_t result = RunDialog(
        "Choose the preview picture",
        [&](HWND dialog) {
          HWND list = FindWindowExA(dialog, nullptr, "ListBox", nullptr);
          entries = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
          // LB_GETTEXT is told no buffer size, so label must be long enough for the first entry;
          // "Picture (640 x 480)" takes 20 bytes with its terminator.
          char label[64] = "";
          SendMessageA(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(label));
          firstLabel = label;
          if (c.listIndex < 0) {
            Click(dialog, "Cancel");
            return;
          }
          // LB_SETCURSEL sends the dialog no selection notice, so the picker has to read the
          // choice when OK is pressed.
          SendMessageA(list, LB_SETCURSEL, c.listIndex, 0);
          Click(dialog, "OK");
        },
        [&] { return z32ShowPickDlg(PickRecordWords(record), GetDesktopWindow()); });
    EXPECT_EQ(entries, c.listEntries);
    EXPECT_EQ(firstLabel, "Picture (640 x 480)");
    EXPECT_EQ(result, c.listIndex >= 0 ? kPickChosen : 0);
    BufferHandle expected = c.listIndex <= 0 ? picture : frameSources[c.listIndex - 1];
    EXPECT_EQ(static_cast<BufferHandle>(chosen), c.listIndex >= 0 ? expected : 0);
    EXPECT_EQ(display, c.listIndex >= 0 ? c.listIndex : 0);
    ASSERT_EQ(feuitPickCount(), 1);
    int32_t kept[12];
    ASSERT_TRUE(feuitPickRecord(0, kept));
    EXPECT_EQ(memcmp(kept, record, sizeof kept), 0);
    EXPECT_EQ(feuitViolations(), 0);
  }
  feuitUseRealDialogs(0);
}

// ---- z32ShowAddDlg ----------------------------------------------------------

struct AddCase {
  const char* button;
  int32_t result;
};

const AddCase kAddCases[] = {{"&Add", 1}, {"&Don't add", 2}, {"Cancel", 0}};

TEST(HostWindows, AddDialogShowsNameAndPreviewAndAnswersItsButtons) {
  ASSERT_EQ(z32tPrepareDialogHost(), 1);
  BufferHandle preview = z32tNewImage(60, 40);
  char styleName[36] = "ZPICharcoal-4-6-80";
  CharcoalParams params = {4, 6, 80};
  // Words 4 to 10 are zeroed and give 28 bytes for the title, which strcpy writes into the record
  // itself; "Charcoal Setup" takes 15 of them.
  int32_t record[11] = {static_cast<int32_t>(preview), Word(styleName), Word(&params), 12};
  strcpy(reinterpret_cast<char*>(record + 4), "Charcoal Setup");
  feuitUseRealDialogs(1);
  for (const AddCase& c : kAddCases) {
    SCOPED_TRACE(c.button);
    feuitReset();
    bool nameShown = false;
    int32_t shownImage = 0;
    int32_t result = RunDialog(
        "Add to the gallery",
        [&](HWND dialog) {
          nameShown = ChildWithText(dialog, "Static", styleName) != nullptr;
          // The pane must be read before the click, since the click closes the dialog and the pane
          // goes with it. Its window data holds an address, and the seventh word there is the
          // image shown; with no pane shownImage stays 0 and the check after the dialog fails.
          HWND pane = FindWindowExA(dialog, nullptr, "PicClass", nullptr);
          if (pane != nullptr)
            shownImage = reinterpret_cast<const int32_t*>(GetWindowLongPtrA(pane, 0))[6];
          Click(dialog, c.button);
        },
        [&] { return z32ShowAddDlg(AddRecordWords(record), GetDesktopWindow(), 1); });
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(nameShown);
    EXPECT_EQ(shownImage, static_cast<int32_t>(preview));
    ASSERT_EQ(feuitAddCount(), 1);
    EXPECT_EQ(feuitViolations(), 0);
  }
  feuitUseRealDialogs(0);
  // The dialog's pane took nothing over: the image is still the caller's.
  EXPECT_EQ(z32tReleasePreviewBuffers(), 0);
  buf32Free(preview);
}

}  // namespace

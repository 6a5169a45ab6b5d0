// Thumbnail: the picker's record over several openings, what a pick changes;
// Help: the help file beside the module, and a folder too long for it.
#include <string.h>

#include <string>

#include "dialog_harness.h"

namespace {

using ThumbnailHelp = DialogTest;

// Reads the record of one picker opening, counted from 0. The 12 words must be there before the
// call, which fills them through a bare pointer.
std::vector<int32_t> PickRecord(int index) {
  std::vector<int32_t> words(12);
  feuitPickRecord(index, words.data());
  return words;
}

// Each of two dialogs has one refused click and then two real openings, four openings in all. The
// flag in word 3 must read 1, 0, 1, 0: a refused click does not use it up, and a new dialog starts
// it again.
TEST_F(ThumbnailHelp, FirstPickIsOneOncePerDialogAndSurvivesAFailedValidation) {
  // Kept outside the steps because the pane can be read only while its dialog is open, and the
  // records are compared after the last one has closed.
  std::vector<int32_t> sourceData;
  for (int dialog = 0; dialog < 2; ++dialog) {
    RunDialog(kActionApply, nullptr,
              {
                  [&](HWND d) {
                    SetWindowTextA(Item(d, IDC_STROKE_EDIT), "0");
                    Click(d, IDC_THUMBNAIL);  // refused before the picker opens
                    // The openings of the earlier dialog still count, so this is 0 in the first
                    // dialog and 2 in the second; the refused click adds none.
                    EXPECT_EQ(feuitPickCount(), 2 * dialog);
                    TypeInto(d, IDC_STROKE_EDIT, "5");
                    sourceData = PreviewData(d, IDC_SOURCE_PREVIEW);
                    Click(d, IDC_THUMBNAIL);
                    Click(d, IDC_THUMBNAIL);
                    Click(d, IDCANCEL);
                  },
              });
  }
  ASSERT_EQ(feuitPickCount(), 4);
  const int32_t firstPicks[4] = {1, 0, 1, 0};
  for (int i = 0; i < 4; ++i) {
    const std::vector<int32_t> words = PickRecord(i);
    EXPECT_EQ(words[3], firstPicks[i]) << "opening " << i;
    EXPECT_EQ(words[0], 1);
    EXPECT_EQ(words[1], 0) << "a single picture has no frame list";
    EXPECT_EQ(words[2], 0) << "nor a clip list";
    EXPECT_EQ(words[9], 0);
    // Words 10 and 11 differ from run to run as far as this test cares, so it only asks that they
    // are set.
    EXPECT_NE(words[10], 0);
    EXPECT_NE(words[11], 0);
  }
  // Words 4 to 8: the source pane's words 0 and 6 to 9, passed through.
  const std::vector<int32_t> last = PickRecord(3);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(last[4 + i], sourceData[kPickSourceDataWords[i]]) << "word " << 4 + i;
  }
}

TEST_F(ThumbnailHelp, APickShowsTheChoiceAndRendersFromIt) {
  BufferHandle chosen = NewPicture(90, 130);
  RunDialog(kActionApply, nullptr,
            {
                [&](HWND d) {
                  // A real timer message between the steps would render the typed change early and
                  // upset the exact log counts below. With the timer gone, only Tick refreshes.
                  KillTimer(d, kRefreshTimer);
                  // A change the timer has not rendered yet already counts for the pick.
                  TypeInto(d, IDC_LEVEL_EDIT, "80");
                  feuitScriptPick(kPickChosen, chosen, 4242);
                  const size_t logBefore = PreviewLog().size();
                  Click(d, IDC_THUMBNAIL);
                  const std::vector<PreviewShown> log = PreviewLog();
                  // One entry for the source pane and one for the result pane, in that order. It
                  // is an ASSERT because the lines below index both entries.
                  ASSERT_EQ(log.size(), logBefore + 2);
                  EXPECT_EQ(log[logBefore].controlId, IDC_SOURCE_PREVIEW);
                  EXPECT_EQ(log[logBefore].image, chosen);
                  EXPECT_EQ(log[logBefore].displayWord, 4242);
                  EXPECT_EQ(log[logBefore + 1].controlId, IDC_RESULT_PREVIEW);
                  // The pane holds its own display copy and not the chosen handle, and the render
                  // below is checked against that copy.
                  EXPECT_EQ(static_cast<BufferHandle>(PreviewData(d, IDC_SOURCE_PREVIEW)[1]),
                            log[logBefore].displayCopy);
                  ExpectRenderOf(log[logBefore].displayCopy, log[logBefore + 1].image,
                                 DefaultsWith(kLevel, 80));
                  // Nothing picked: nothing changes.
                  feuitScriptPick(0, 0, 0);
                  Click(d, IDC_THUMBNAIL);
                  EXPECT_EQ(PreviewLog().size(), logBefore + 2);
                  // The timer has still not rendered the change, so the next tick does.
                  Tick(d);
                  // Just one entry more: the tick renders the result again but does not show the
                  // source again. The pick used the pending level of 80 without marking it as
                  // done.
                  EXPECT_EQ(PreviewLog().size(), logBefore + 3);
                  Click(d, IDCANCEL);
                },
            });
  FreePicture(&chosen);
}

TEST_F(ThumbnailHelp, AFrameSequenceHandsItsListsToThePicker) {
  BufferHandle sources[3] = {NewPicture(9, 7), NewPicture(5, 12), NewPicture(16, 3)};
  BufferHandle destinations[3] = {};
  host.frameCount = 3;
  // The host gets the addresses of these handles, so the array has to outlive the RunDialog call.
  for (int i = 0; i < 3; ++i) host.frames.push_back({sources[i], 0, &destinations[i]});
  RunDialog(kActionApply, nullptr, {[](HWND d) {
              Click(d, IDC_THUMBNAIL);
              Click(d, IDCANCEL);
            }});
  ASSERT_EQ(feuitPickCount(), 1);
  const std::vector<int32_t> words = PickRecord(0);
  EXPECT_EQ(words[0], 3);
  // The record's words are signed, so an address in the upper half of the 32-bit range would read
  // as negative; the cast makes the two comparable. For a single picture this word is 0.
  EXPECT_EQ(static_cast<uint32_t>(words[1]), host.frameListAddress);
  EXPECT_NE(words[2], 0) << "the clip list made at start";
  for (BufferHandle& s : sources) FreePicture(&s);
  FreePicture(&destination_);
}

// Gives the module's folder with its closing separator, so a file name can be added directly:
// C:\a\b.zpi gives C:\a\. Without a separator npos + 1 wraps to 0 and the result is empty.
std::string ModuleFolder(HMODULE module) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(module, path, MAX_PATH);
  std::string folder = path;
  return folder.substr(0, folder.find_last_of("\\/") + 1);
}

TEST_F(ThumbnailHelp, HelpOpensTheFileBesideTheModule) {
  RunDialog(kActionApply, nullptr, {[](HWND d) {
              Click(d, IDC_HELP_BUTTON);
              Click(d, IDCANCEL);
            }});
  ASSERT_EQ(helpCalls_.size(), 1u);
  // In a WinHelp path the part after > names the window that shows the topic, so it belongs to the
  // string but not to the file's name.
  EXPECT_EQ(helpCalls_[0].path, ModuleFolder(plugin_.module) + "zpi.hlp>d");
  EXPECT_EQ(helpCalls_[0].command, static_cast<UINT>(HELP_CONTEXT));
  EXPECT_EQ(helpCalls_[0].data, 1006u);
  EXPECT_NE(helpCalls_[0].window, nullptr);
}

// A copy of the module with a short name deep in folders: its own path fits
// 260 characters, the help file's does not.
TEST_F(ThumbnailHelp, AFolderTooLongForTheHelpPathOpensNoHelp) {
  char here[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, here);
  std::string folder = std::string(here) + "\\long-help-folder";
  CreateDirectoryA(folder.c_str(), nullptr);
  // Adds a separator and up to 60 letters each time, and ends between 240 and 251 characters. From
  // 100 it goes to 161, 222 and 251; from 60 to 121, 182 and 243, which leaves 8 letters to add
  // below. The folders may remain from an earlier run, so creating them is not checked here.
  while (folder.size() < 240) {
    folder += "\\" + std::string(std::min<size_t>(250 - folder.size(), 60), 'd');
    CreateDirectoryA(folder.c_str(), nullptr);
  }
  // Module folder with separator: 252 characters; the help path needs 261.
  folder += std::string(251 - folder.size(), 'e');
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  // 251 characters and the 6 added here make 257, which still fits MAX_PATH with its closing zero.
  // The 9 characters of zpi.hlp>d after the 252 of the folder do not.
  const std::string copy = folder + "\\c.zpi";
  char ownPath[MAX_PATH] = {};
  GetModuleFileNameA(plugin_.module, ownPath, MAX_PATH);
  ASSERT_TRUE(CopyFileA(ownPath, copy.c_str(), FALSE)) << copy;

  PluginModule deep = {};
  char error[300] = {};
  ASSERT_EQ(LoadPlugin(copy.c_str(), &deep, error, sizeof error), 1) << error;
  EXPECT_EQ(ModuleFolder(deep.module).size(), 252u);
  // RunDialog uses the copy from here on, until the fixture's own module is put back.
  UseModule(deep);
  RunDialog(kActionApply, nullptr, {[](HWND d) {
              Click(d, IDC_HELP_BUTTON);
              Click(d, IDCANCEL);
            }});
  // The streamed text is evaluated only when the check fails, so helpCalls_[0] is not touched
  // while the list is empty.
  EXPECT_TRUE(helpCalls_.empty()) << helpCalls_[0].path;
  // The order counts: switch back first, so that nothing still uses the copy when it is unloaded,
  // then unload it, because Windows does not delete the file of a loaded module.
  UseModule(plugin_);
  UnloadPlugin(&deep);
  DeleteFileA(copy.c_str());
}

}  // namespace

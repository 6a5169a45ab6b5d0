// zpihost --dialog with the real module, driven from outside as a person
// would: this program starts zpihost, finds the settings dialog among its
// windows, types into the edit boxes and presses the buttons, then checks
// the exit code, the printed settings and the written picture. It skips
// itself only when the module has no dialog template 200.
//   zpihost_dialog_tests ZPIHOST PLUGIN INPUT
#include <windows.h>

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace {

std::string gHost, gPlugin, gInput;

enum {
  kOk = 1,
  kCancel = 2,
  kPreview = 201,
  kBalanceEdit = 208,
  kStrokeEdit = 211,
  kLevelEdit = 214,
  kContinue = 216,
  kUndo = 217,
};
const DWORD kPatienceMs = 60000;
const DWORD kPollMs = 50;

bool ModuleHasDialog(void) {
  HMODULE module = LoadLibraryExA(gPlugin.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return false;
  bool found = FindResourceA(module, MAKEINTRESOURCEA(200), MAKEINTRESOURCEA(5)) != nullptr;
  FreeLibrary(module);
  return found;
}

std::string ReadFileText(const std::string& path) {
  std::string text;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return text;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  fclose(file);
  return text;
}

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// One zpihost process with its stdout in a file.
struct HostProcess {
  PROCESS_INFORMATION info;
  std::string stdoutPath;
};

bool StartHost(const std::string& arguments, HostProcess* host, const std::string& name) {
  host->stdoutPath = name + ".stdout.txt";
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileA(host->stdoutPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  STARTUPINFOA startup = {sizeof startup};
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  std::string command = "\"" + gHost + "\" --plugin \"" + gPlugin + "\" " + arguments;
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &startup, &host->info);
  CloseHandle(out);
  return started != FALSE;
}

DWORD FinishHost(HostProcess* host) {
  DWORD code = 99;
  if (WaitForSingleObject(host->info.hProcess, kPatienceMs) != WAIT_OBJECT_0) {
    TerminateProcess(host->info.hProcess, 98);
    WaitForSingleObject(host->info.hProcess, INFINITE);
  }
  GetExitCodeProcess(host->info.hProcess, &code);
  CloseHandle(host->info.hProcess);
  CloseHandle(host->info.hThread);
  return code;
}

// A top-level "#32770" window of the process with this caption; with
// settingsDialog, the one holding the Preview button (a message box has the
// same caption).
struct WindowSearch {
  DWORD processId;
  const char* caption;
  bool settingsDialog;
  HWND found;
};

BOOL CALLBACK MatchProcessWindow(HWND window, LPARAM parameter) {
  WindowSearch* search = reinterpret_cast<WindowSearch*>(parameter);
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  char className[16] = "", caption[128] = "";
  GetClassNameA(window, className, sizeof className);
  GetWindowTextA(window, caption, sizeof caption);
  if (processId != search->processId || strcmp(className, "#32770") != 0 ||
      strcmp(caption, search->caption) != 0 || !IsWindowVisible(window) ||
      (GetDlgItem(window, kPreview) != nullptr) != search->settingsDialog) {
    return TRUE;
  }
  search->found = window;
  return FALSE;
}

HWND WaitForWindow(const HostProcess& host, const char* caption, bool settingsDialog) {
  for (DWORD waited = 0; waited < kPatienceMs; waited += kPollMs) {
    WindowSearch search = {host.info.dwProcessId, caption, settingsDialog, nullptr};
    EnumWindows(MatchProcessWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    if (WaitForSingleObject(host.info.hProcess, kPollMs) == WAIT_OBJECT_0) return nullptr;
  }
  return nullptr;
}

std::string ItemText(HWND dialog, int id) {
  char text[64] = "";
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

void Type(HWND dialog, int id, const char* text) { SetDlgItemTextA(dialog, id, text); }

// BM_CLICK runs the command in the other process and returns when it is done.
void Press(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  ASSERT_NE(button, nullptr) << "button " << id;
  DWORD_PTR result = 0;
  SendMessageTimeoutA(button, BM_CLICK, 0, 0, SMTO_NORMAL, kPatienceMs, &result);
}

void PressByText(HWND dialog, const char* text) {
  HWND button = FindWindowExA(dialog, nullptr, "Button", text);
  ASSERT_NE(button, nullptr) << text;
  PostMessageA(button, BM_CLICK, 0, 0);
}

class DialogEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ModuleHasDialog()) GTEST_SKIP() << gPlugin << " has no dialog template 200 yet";
  }
};

const char kStartSettings[] = "--balance 3 --stroke-length 7 --level 20";
const char kChosenSettings[] = "--balance 4 --stroke-length 6 --level 80";

TEST_F(DialogEndToEnd, OkAfterPreviewUndoRedoContinueWritesWhatADirectRunWrites) {
  DeleteFileA("ok.bmp");
  DeleteFileA("direct.bmp");
  HostProcess host;
  ASSERT_TRUE(StartHost(std::string("--dialog ") + kStartSettings + " \"" + gInput + "\" ok.bmp",
                        &host, "ok"));
  HWND dialog = WaitForWindow(host, "Charcoal", true);
  ASSERT_NE(dialog, nullptr) << "no settings dialog";
  EXPECT_EQ(ItemText(dialog, kBalanceEdit), "3");
  EXPECT_EQ(ItemText(dialog, kStrokeEdit), "7");
  EXPECT_EQ(ItemText(dialog, kLevelEdit), "20");
  Type(dialog, kBalanceEdit, "4");
  Type(dialog, kStrokeEdit, "6");
  Type(dialog, kLevelEdit, "80");
  Press(dialog, kPreview);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, kContinue)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, kPreview)));
  Press(dialog, kUndo);
  EXPECT_EQ(ItemText(dialog, kUndo), "&Redo");
  Press(dialog, kUndo);
  EXPECT_EQ(ItemText(dialog, kUndo), "&Undo");
  Press(dialog, kContinue);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, kPreview)));
  Press(dialog, kOk);
  EXPECT_EQ(FinishHost(&host), 0u);
  EXPECT_NE(ReadFileText(host.stdoutPath).find(kChosenSettings), std::string::npos)
      << ReadFileText(host.stdoutPath);

  // The printed options repeat the run without the dialog.
  HostProcess direct;
  ASSERT_TRUE(StartHost(std::string(kChosenSettings) + " \"" + gInput + "\" direct.bmp", &direct,
                        "direct"));
  EXPECT_EQ(FinishHost(&direct), 0u);
  std::string written = ReadFileText("ok.bmp");
  EXPECT_FALSE(written.empty());
  EXPECT_EQ(written, ReadFileText("direct.bmp"));
}

TEST_F(DialogEndToEnd, AnInvalidValueShowsTheMessageAndCancelWritesNothing) {
  DeleteFileA("cancel.bmp");
  HostProcess host;
  ASSERT_TRUE(StartHost(std::string("--dialog \"") + gInput + "\" cancel.bmp", &host, "cancel"));
  HWND dialog = WaitForWindow(host, "Charcoal", true);
  ASSERT_NE(dialog, nullptr) << "no settings dialog";
  Type(dialog, kStrokeEdit, "0");
  // OK stops at the message box, which waits for its OK.
  PostMessageA(GetDlgItem(dialog, kOk), BM_CLICK, 0, 0);
  HWND box = WaitForWindow(host, "Charcoal", false);
  ASSERT_NE(box, nullptr) << "no message box";
  PressByText(box, "OK");
  Type(dialog, kStrokeEdit, "5");
  PostMessageA(GetDlgItem(dialog, kCancel), BM_CLICK, 0, 0);
  EXPECT_EQ(FinishHost(&host), 3u);
  EXPECT_FALSE(FileExists("cancel.bmp"));
}

TEST_F(DialogEndToEnd, AddModeAsksTheGalleryAtOk) {
  DeleteFileA("add.bmp");
  HostProcess host;
  ASSERT_TRUE(StartHost(std::string("--dialog --add --no-help \"") + gInput + "\" add.bmp", &host,
                        "add"));
  HWND dialog = WaitForWindow(host, "Charcoal", true);
  ASSERT_NE(dialog, nullptr) << "no settings dialog";
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 203)));  // Add
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, 204)));  // Help
  // The effect applies too: OK offers the gallery once the picture already
  // shows these settings.
  Press(dialog, kPreview);
  Press(dialog, kContinue);
  PostMessageA(GetDlgItem(dialog, kOk), BM_CLICK, 0, 0);
  HWND add = WaitForWindow(host, "Add to the gallery", false);
  ASSERT_NE(add, nullptr) << "no add dialog";
  PressByText(add, "&Add");
  EXPECT_EQ(FinishHost(&host), 0u);
  EXPECT_NE(ReadFileText(host.stdoutPath).find("--balance 5 --stroke-length 5 --level 50"),
            std::string::npos);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 4) {
    fprintf(stderr, "usage: zpihost_dialog_tests ZPIHOST PLUGIN INPUT\n");
    return 2;
  }
  gHost = argv[1];
  gPlugin = argv[2];
  gInput = argv[3];
  return RUN_ALL_TESTS();
}

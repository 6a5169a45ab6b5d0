// zpihost --dialog with the real module, driven from outside as a person
// would: this program starts zpihost, finds the settings dialog among its
// windows, types into the edit boxes and presses the buttons, then checks
// the exit code, the printed settings and the written picture.
//   zpihost_dialog_tests ZPIHOST PLUGIN INPUT
#include <windows.h>

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "charcoal_settings.h"
#include "resource_ids.h"
#include "window_checks.h"

namespace {

std::string gHost, gPlugin, gInput;

const DWORD kPatienceMs = 60000;
const DWORD kPollMs = 50;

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

// Settings as the host prints them: "--balance 5 --stroke-length 5 --level 50".
std::string SettingsLine(const CharcoalParams& params) {
  std::string line;
  for (const Setting& setting : kSettings) {
    if (!line.empty()) line += " ";
    line += std::string(setting.option) + " " + std::to_string(params.*setting.field);
  }
  return line;
}

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// One zpihost process with its stdout and stderr in files.
struct HostProcess {
  PROCESS_INFORMATION info;
  std::string stdoutPath;
  std::string stderrPath;
};

bool StartHost(const std::string& arguments, HostProcess* host, const std::string& name) {
  host->stdoutPath = name + ".stdout.txt";
  host->stderrPath = name + ".stderr.txt";
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileA(host->stdoutPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, 0, nullptr);
  HANDLE err = CreateFileA(host->stderrPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) return false;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = err;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  std::string command = "\"" + gHost + "\" --plugin \"" + gPlugin + "\" " + arguments;
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                &startup, &host->info);
  CloseHandle(out);
  CloseHandle(err);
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
      (GetDlgItem(window, IDC_PREVIEW) != nullptr) != search->settingsDialog) {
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

// Starts zpihost with arguments and OUTPUT (removed first, and named after
// it the files of stdout and stderr) and waits for its settings dialog;
// null when none came.
HWND OpenSettingsDialog(const std::string& arguments, const std::string& output,
                        HostProcess* host) {
  DeleteFileA(output.c_str());
  if (!StartHost(arguments + " " + output, host, output)) return nullptr;
  return WaitForWindow(*host, "Charcoal", true);
}

class DialogEndToEnd : public ::testing::Test {};

const char kStartSettings[] = "--balance 3 --stroke-length 7 --level 20";
const char kChosenSettings[] = "--balance 4 --stroke-length 6 --level 80";

TEST_F(DialogEndToEnd, OkAfterPreviewUndoRedoContinueWritesWhatADirectRunWrites) {
  DeleteFileA("direct.bmp");
  HostProcess host;
  HWND dialog = OpenSettingsDialog(
      std::string("--dialog ") + kStartSettings + " \"" + gInput + "\"", "ok.bmp", &host);
  ASSERT_NE(dialog, nullptr) << "no settings dialog";
  EXPECT_EQ(ItemText(dialog, IDC_BALANCE_EDIT), "3");
  EXPECT_EQ(ItemText(dialog, IDC_STROKE_EDIT), "7");
  EXPECT_EQ(ItemText(dialog, IDC_LEVEL_EDIT), "20");
  Type(dialog, IDC_BALANCE_EDIT, "4");
  Type(dialog, IDC_STROKE_EDIT, "6");
  Type(dialog, IDC_LEVEL_EDIT, "80");
  Press(dialog, IDC_PREVIEW);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, IDC_CONTINUE)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, IDC_PREVIEW)));
  Press(dialog, IDC_UNDO);
  EXPECT_EQ(ItemText(dialog, IDC_UNDO), "&Redo");
  Press(dialog, IDC_UNDO);
  EXPECT_EQ(ItemText(dialog, IDC_UNDO), "&Undo");
  Press(dialog, IDC_CONTINUE);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, IDC_PREVIEW)));
  Press(dialog, IDOK);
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
  HostProcess host;
  HWND dialog = OpenSettingsDialog(std::string("--dialog \"") + gInput + "\"", "cancel.bmp", &host);
  ASSERT_NE(dialog, nullptr) << "no settings dialog";
  Type(dialog, IDC_STROKE_EDIT, std::to_string(kStrokeLengthRange.minimum - 1).c_str());
  MoveToCorner(dialog);
  // OK stops at the message box, which waits for its OK; it comes up over
  // the dialog, not in the middle of the screen.
  PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
  HWND box = WaitForWindow(host, "Charcoal", false);
  ASSERT_NE(box, nullptr) << "no message box";
  EXPECT_EQ(GetWindow(box, GW_OWNER), dialog);
  EXPECT_TRUE(CentredOverOwner(box));
  PressByText(box, "OK");
  Type(dialog, IDC_STROKE_EDIT, "5");
  PostMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
  EXPECT_EQ(FinishHost(&host), 3u);
  EXPECT_FALSE(FileExists("cancel.bmp"));
}

TEST_F(DialogEndToEnd, AddModeAsksTheGalleryAtOk) {
  HostProcess host;
  HWND dialog = OpenSettingsDialog(std::string("--dialog --add --no-help \"") + gInput + "\"",
                                   "add.bmp", &host);
  ASSERT_NE(dialog, nullptr) << "no settings dialog";
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_ADD)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, IDC_HELP_BUTTON)));
  // The effect applies too: OK offers the gallery once the picture already
  // shows these settings.
  Press(dialog, IDC_PREVIEW);
  Press(dialog, IDC_CONTINUE);
  MoveToCorner(dialog);
  PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
  HWND add = WaitForWindow(host, "Add to the gallery", false);
  ASSERT_NE(add, nullptr) << "no add dialog";
  EXPECT_TRUE(CentredOverOwner(add));
  PressByText(add, "&Add");
  EXPECT_EQ(FinishHost(&host), 0u);
  EXPECT_NE(ReadFileText(host.stdoutPath).find(SettingsLine(kDefaultParams)), std::string::npos);
}

TEST_F(DialogEndToEnd, CancelInTheGalleryAfterOkIsACancel) {
  HostProcess host;
  HWND dialog =
      OpenSettingsDialog(std::string("--dialog --add \"") + gInput + "\"", "gallery.bmp", &host);
  ASSERT_NE(dialog, nullptr) << "no settings dialog";
  Press(dialog, IDC_PREVIEW);
  PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
  HWND add = WaitForWindow(host, "Add to the gallery", false);
  ASSERT_NE(add, nullptr) << "no add dialog";
  PressByText(add, "Cancel");
  EXPECT_EQ(FinishHost(&host), 3u);
  const std::string errors = ReadFileText(host.stderrPath);
  EXPECT_NE(errors.find(": cancelled"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("failed"), std::string::npos) << errors;
  EXPECT_FALSE(FileExists("gallery.bmp"));
}

// A picture large enough that a Preview run, with every pixel access
// checked, lasts long enough to be stopped.
void WriteLargeBmp(const char* path) {
  const int32_t width = 4000, height = 3000, stride = width * 3;
  FILE* file = fopen(path, "wb");
  ASSERT_NE(file, nullptr);
  const uint32_t data = static_cast<uint32_t>(stride) * height;
  uint8_t header[54] = {'B', 'M'};
  const uint32_t fields[][2] = {{2, 54 + data}, {10, 54},           {14, 40},  {18, width},
                                {22, height},   {26, 1 | 24 << 16}, {34, data}};
  for (const auto& field : fields) memcpy(header + field[0], &field[1], 4);
  fwrite(header, 1, sizeof header, file);
  std::vector<uint8_t> row(stride);
  for (int32_t y = 0; y < height; y++) {
    for (int32_t i = 0; i < stride; i++) row[i] = static_cast<uint8_t>(i * 7 + y * 3);
    fwrite(row.data(), 1, row.size(), file);
  }
  fclose(file);
}

// 1 while the dialog's thread answers messages (it does not during a run).
bool Answers(HWND dialog, UINT timeoutMs) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutA(dialog, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs, &result) != 0;
}

void PressEsc(DWORD flags) {
  INPUT input = {};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = VK_ESCAPE;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(VK_ESCAPE, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = flags;
  SendInput(1, &input, sizeof input);
}

// A percentage of the run's progress bar short of its end: the run is under way.
bool RunUnderWay(const HostProcess& host) {
  const std::string bar = ReadFileText(host.stderrPath);
  const size_t percent = bar.rfind('%');
  return percent != std::string::npos && percent >= 3 && bar.compare(percent - 3, 3, "100") != 0 &&
         bar.compare(percent - 3, 3, "  0") != 0;
}

TEST_F(DialogEndToEnd, EscStopsAPreviewRunAndNotTheDialog) {
  WriteLargeBmp("large.bmp");
  HostProcess host;
  HWND dialog =
      OpenSettingsDialog("--bar --check --stroke-length 10 --dialog large.bmp", "esc.bmp", &host);
  ASSERT_NE(dialog, nullptr) << "no settings dialog";
  // The keys go to the dialog, as they would for a person working in it.
  for (DWORD waited = 0; GetForegroundWindow() != dialog && waited < kPatienceMs; waited += 50) {
    SetForegroundWindow(dialog);
    Sleep(50);
  }
  ASSERT_EQ(GetForegroundWindow(), dialog);
  // Esc goes down while the run is under way (its bar on stderr says so)
  // and up once the run is over, as a person's key would: the poll sees it
  // held, and its key-down waits in the dialog's queue.
  PostMessageA(GetDlgItem(dialog, IDC_PREVIEW), BM_CLICK, 0, 0);
  for (DWORD waited = 0; !RunUnderWay(host) && waited < kPatienceMs; waited += 10) Sleep(10);
  PressEsc(0);
  Answers(dialog, kPatienceMs);
  PressEsc(KEYEVENTF_KEYUP);
  // The run was stopped (no compact bar), and the dialog stays open.
  Sleep(500);
  EXPECT_EQ(WaitForSingleObject(host.info.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the Esc also closed the dialog";
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, IDC_PREVIEW)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, IDC_CONTINUE)));
  PostMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
  EXPECT_EQ(FinishHost(&host), 3u);
  EXPECT_FALSE(FileExists("esc.bmp"));
  DeleteFileA("large.bmp");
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

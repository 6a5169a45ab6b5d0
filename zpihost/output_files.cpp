// Commit links the delete-on-close temporary to a second name and renames
// that over the output: a file open delete-on-close cannot be kept under
// its own name, and a rename replaces the output in one step. Only between
// the link and the rename (two system calls) can a kill leave a file. A
// folder that takes no links (FAT, some network shares) gets the bytes
// written again to a plain temporary, renamed the same way; only a kill
// during that write leaves it behind.
#include "output_files.h"

#include <stdio.h>

namespace {

std::wstring FolderOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return L".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

std::wstring TempPathOf(const std::wstring& path, const wchar_t* kind) {
  size_t slash = path.find_last_of(L"\\/");
  std::wstring folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  return folder + L"." + name + L"." + std::to_wstring(GetCurrentProcessId()) + kind;
}

HANDLE CreateTemporary(const std::wstring& tempPath) {
  return CreateFileW(tempPath.c_str(), GENERIC_WRITE | DELETE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

}  // namespace

std::string DescribeFileError(DWORD code) {
  switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return "permission denied";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "no space left on the disk";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "there is no such folder";
    case ERROR_DIRECTORY: return "it is a folder";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "the file is in use";
    case ERROR_INVALID_NAME: return "not a valid file name";
    case ERROR_FILENAME_EXCED_RANGE: return "the name is too long";
    default: {
      char text[40];
      snprintf(text, sizeof text, "Windows error %lu", code);
      return text;
    }
  }
}

int CheckOutputCreatable(const std::wstring& path, std::string* reason) {
  std::wstring folder = FolderOf(path);
  DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return *reason = "there is no such folder", 0;
  }
  attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return *reason = "it is a folder", 0;
    if (attributes & FILE_ATTRIBUTE_READONLY) return *reason = "permission denied", 0;
  }
  // The same temporary the real write makes; closing it removes it.
  HANDLE probe = CreateTemporary(TempPathOf(path, L".tmp"));
  if (probe == INVALID_HANDLE_VALUE) return *reason = DescribeFileError(GetLastError()), 0;
  CloseHandle(probe);
  return 1;
}

int StageOutput(const std::wstring& path, const std::vector<uint8_t>& bytes,
                PendingOutput* output, std::string* reason) {
  output->path = path;
  output->bytes = &bytes;
  output->tempPath = TempPathOf(path, L".tmp");
  output->file = CreateTemporary(output->tempPath);
  if (output->file == INVALID_HANDLE_VALUE) return *reason = DescribeFileError(GetLastError()), 0;
  size_t at = 0;
  while (at < bytes.size()) {
    DWORD chunk = bytes.size() - at < (1u << 24) ? static_cast<DWORD>(bytes.size() - at) : 1u << 24;
    DWORD written = 0;
    if (!WriteFile(output->file, bytes.data() + at, chunk, &written, nullptr) || written == 0) {
      DWORD code = GetLastError();
      DiscardOutput(output);
      *reason = DescribeFileError(code == 0 ? ERROR_DISK_FULL : code);
      return 0;
    }
    at += written;
  }
  if (!FlushFileBuffers(output->file)) {
    DWORD code = GetLastError();
    DiscardOutput(output);
    return *reason = DescribeFileError(code), 0;
  }
  return 1;
}

// The bytes once more into a file that stays, for a folder without links.
int WritePlainFile(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD written = 0;
  int ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size() && FlushFileBuffers(file);
  DWORD code = GetLastError();
  CloseHandle(file);
  SetLastError(ok ? 0 : code == 0 ? ERROR_DISK_FULL : code);
  return ok;
}

int CommitOutput(PendingOutput* output, std::string* reason) {
  std::wstring linked = TempPathOf(output->path, L".new");
  DeleteFileW(linked.c_str());
  int placed = CreateHardLinkW(linked.c_str(), output->tempPath.c_str(), nullptr);
  if (!placed && output->bytes != nullptr) placed = WritePlainFile(linked, *output->bytes);
  int committed =
      placed && MoveFileExW(linked.c_str(), output->path.c_str(), MOVEFILE_REPLACE_EXISTING);
  DWORD code = committed ? 0 : GetLastError();
  if (!committed) DeleteFileW(linked.c_str());
  DiscardOutput(output);
  if (!committed) *reason = DescribeFileError(code);
  return committed;
}

void DiscardOutput(PendingOutput* output) {
  if (output->file != INVALID_HANDLE_VALUE && output->file != nullptr) CloseHandle(output->file);
  output->file = INVALID_HANDLE_VALUE;
}

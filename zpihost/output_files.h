// Output files: checked before the run, written to a temporary named after
// the output and opened delete-on-close, so that the system removes it
// however the process ends (Wine ends a process on SIGTERM or SIGHUP
// without running any of its code), and linked to the output name only
// when everything is written.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

struct PendingOutput {
  std::wstring path;      // the output
  std::wstring tempPath;  // ".NAME.PID.tmp" beside it
  HANDLE file;            // open delete-on-close; INVALID_HANDLE_VALUE when none
  const std::vector<uint8_t>* bytes;  // what was written, for a folder without links
};

// Words for the common reasons a file cannot be made ("permission denied").
std::string DescribeFileError(DWORD code);

// 1 when path can be created or replaced: its folder exists and takes a new
// file, and path is not a folder or a read-only file. 0 and a reason.
int CheckOutputCreatable(const std::wstring& path, std::string* reason);

// Writes bytes to the temporary of path; bytes must live until the commit.
// 0 and a reason, nothing left.
int StageOutput(const std::wstring& path, const std::vector<uint8_t>& bytes,
                PendingOutput* output, std::string* reason);
// Gives the temporary's contents the output's name and closes it.
int CommitOutput(PendingOutput* output, std::string* reason);
// Closes the temporary, which removes it.
void DiscardOutput(PendingOutput* output);

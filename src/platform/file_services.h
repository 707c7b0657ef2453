// File services with DOS semantics. Every name is a DOS name: upper case,
// "\" as separator, optionally "X:" in front. Failures are reported by
// results (kNoHandle, short counts, false); only MakeDirectory ends the
// program itself, through the platform's I/O-error exit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_types.h"
#include "platform/folder_handle.h"

Handle OpenForReading(std::string_view name);
// The same, for a regular file (or a link to one) only; never blocks.
// notRegular tells a name that is something else (a FIFO, a device) from
// one the host would not open; the reason is kept either way.
Handle OpenRegularFile(std::string_view name, bool& notRegular);
// The same for the entry `name` of a folder held by handle, never through
// a link; `shown` names it in the reason.
Handle OpenRegularFileIn(const FolderHandle& folder, const std::string& name, const std::string& shown,
                         bool& notRegular);
// Creates or truncates; the handle can be read, written and positioned.
Handle CreateFile(std::string_view name);
// Bytes read; fewer at the end of the file, 0 after it; -1 on failure.
long ReadFile(Handle h, void* buffer, size_t count);
// Bytes written, or -1.
long WriteFile(Handle h, const void* buffer, size_t count);
// A write of 0 bytes: the file ends at the current position.
void TruncateFile(Handle h);
// Positions are 64-bit: a file past 4 GiB (an archive another program wrote,
// the scratch run of a large member) is walked without wrapping round.
void SeekFile(Handle h, uint64_t position);
uint64_t FilePosition(Handle h);
// File length; leaves the position at the end, as DOS does.
uint64_t FileLength(Handle h);
void CloseFile(Handle& h);  // sets h to kNoHandle; closing kNoHandle does nothing
// True when the entry is gone (also when there was none); a failure is kept
// as the last host operation.
bool DeleteFile(std::string_view name);
// Rename within one drive; false when the system refused.
bool RenameFile(std::string_view from, std::string_view to);
// false when the name does not exist.
bool GetAttributes(std::string_view name, uint8_t& attributes);
void SetAttributes(std::string_view name, uint8_t attributes);
// SetAttributes for an open file.
void SetFileAttributes(Handle h, uint8_t attributes);
void SetFileDateTime(Handle h, uint16_t date, uint16_t time);
char CurrentDrive();
// What long copies (stored members) read at once: DOS read what fitted
// beside the program's segment, 31,200 bytes; the host takes far larger
// reads at less cost per byte, and the format fixes no size.
inline constexpr size_t kLongCopyChunk = size_t{1} << 20;
// For worker threads: reads and writes at an offset, leaving the position
// and the last-failure record alone (the main thread reports failures by
// running the operation again). Bytes done, fewer at the end; -1 on failure.
long ReadFileAt(Handle h, void* buffer, size_t count, uint64_t offset);
long WriteFileAt(Handle h, const void* data, size_t count, uint64_t offset);
// The length of an open file, leaving its position alone.
uint64_t LengthOfOpenFile(Handle h);
// Ends the program through the I/O-error exit when the directory cannot be made.
void MakeDirectory(std::string_view name);

bool FileExists(std::string_view name);
// Drive letter of a name: its first character before ":", else the current drive.
char DriveOf(std::string_view name);
// True when the two names' directories lie on one file system.
bool SameDrive(std::string_view a, std::string_view b);

// The last open, create, read, write or rename, when it failed: one line on
// standard error with the operation, the host name and the host's reason
// ("vark: cannot create nodir/arc.zq: No such file or directory"). Nothing
// when that operation succeeded or the failure was already written; true
// when the line was written.
bool WriteLastHostFailure();
// For the platform's other services: keeps a failed host operation (or, with
// error 0, a success) as the last one.
void NoteHostOperation(const char* operation, std::string hostName, int error);
// The same for an operation refused for a reason of the program's own
// ("not a regular file or pipe") rather than the host's.
void NoteHostRefusal(const char* operation, std::string hostName, std::string reason);

// The host path a DOS name resolves to (case-insensitive lookup); a
// component that does not exist is given in lower case, so the files and
// directories the program creates get lower-case names.
std::string HostPath(std::string_view name);

// A text file read line by line; lines are cut at 255 characters. Only a
// regular file or a pipe is opened: a device could be read for ever. A break
// (Ctrl-C, SIGTERM) ends the reading at once, also while a pipe waits.
class TextFile {
 public:
  // False when the file cannot be opened or is no regular file or pipe; the
  // reason is kept as the last host operation.
  bool Open(std::string_view name);
  bool AtEnd();
  std::string ReadLine();
  // The line just read was longer than 255 characters.
  bool LineCut() const { return lineCut_; }
  // The reading ended on a break, or on a failed read (whose reason is kept
  // as the last host operation), not at the end of the file.
  bool Interrupted() const { return interrupted_; }
  bool Failed() const { return failed_; }
  void Close();
  ~TextFile();

 private:
  Handle handle_ = kNoHandle;
  std::string hostName_;  // for the report of a failed read
  char buffer_[4096];
  long count_ = 0;
  long pos_ = 0;
  bool ended_ = false;
  bool lineCut_ = false;
  bool interrupted_ = false;
  bool failed_ = false;
  bool Fill();
};

// Files named by host paths or given as descriptors, for the library
// interface; the program itself names its files by DOS names
// (file_services.h). Failures come back as false with the host's reason,
// never as an exit, and nothing here keeps state between calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dos_types.h"

// A regular file opened for reading at any position; one object may be read
// from several threads at once.
class HostReader {
 public:
  HostReader() = default;
  HostReader(const HostReader&) = delete;
  HostReader& operator=(const HostReader&) = delete;
  ~HostReader();

  bool Open(const std::string& path, std::string& reason);
  // Reads the file behind a descriptor of the caller's through a duplicate
  // of it: the caller's descriptor stays the caller's.
  bool OpenDescriptor(int fd, std::string& reason);
  // Takes over fd, which the reader then closes; label names it in reasons.
  bool Adopt(int fd, const std::string& label, std::string& reason);
  uint64_t Size() const { return size_; }
  // Up to count bytes from offset: the number read (0 at the end), or -1.
  long ReadAt(uint64_t offset, uint8_t* buffer, size_t count) const;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// What an add reads from a host path: a regular file (a link counts as what
// it points to) opened once and described from that open file, or a folder.
struct HostInput {
  HostReader file;  // open for a regular file
  bool folder = false;
  uint64_t size = 0;
  uint8_t attributes = 0;     // as the directory search shows them
  DosDateTime dateTime = 0;   // the modification time in local time
};
bool OpenHostInput(const std::string& path, HostInput& input, std::string& reason);

// Writes to a descriptor through a buffer of its own (64 KiB), so that a
// run's small flushes cost no system call each.
class DescriptorWriter {
 public:
  explicit DescriptorWriter(int fd) : fd_(fd) {}
  DescriptorWriter(const DescriptorWriter&) = delete;
  DescriptorWriter& operator=(const DescriptorWriter&) = delete;
  ~DescriptorWriter();

  bool Write(const uint8_t* data, size_t count);
  // Writes out what the buffer holds; false (with reason()) when a write failed.
  bool Flush();
  const std::string& reason() const { return reason_; }

 private:
  bool WriteOut(const uint8_t* data, size_t count);
  int fd_;
  uint8_t* buffer_ = nullptr;  // taken at the first write
  size_t held_ = 0;
  bool failed_ = false;
  std::string reason_;
};

// A new file of the caller's own in the host folder, with no name at all
// (or one removed at once where the file system cannot make such files):
// it is gone however the program ends. -1 with reason on failure.
int CreateUnnamedFile(const std::string& folder, std::string& reason);

// How a descriptor given for writing can be written: a regular file not
// opened with O_APPEND in place at offsets from its position, anything
// else (a pipe, a socket, a device, an appending file) only in order.
struct OutputDescriptor {
  bool inPlace = false;
  uint64_t position = 0;
};
bool DescribeOutput(int fd, OutputDescriptor& out, std::string& reason);

// Reads up to count bytes at offset: the number read (0 at the end), or -1.
long ReadAtOffset(int fd, uint8_t* buffer, size_t count, uint64_t offset);
// Makes the file end at length.
bool CutAt(int fd, uint64_t length);
// Moves the descriptor's position.
bool SetPosition(int fd, uint64_t position);
void CloseDescriptor(int& fd);  // sets fd to -1; -1 is left alone

// Writes count bytes at offset of a descriptor (all of them, or false).
bool WriteAtOffset(int fd, const uint8_t* data, size_t count, uint64_t offset);
// Writes all count bytes at a descriptor's position (or false).
bool WriteAll(int fd, const uint8_t* data, size_t count);
// After a write failed: true once a descriptor that was only full (made
// non-blocking by whoever shares it: a pipe to a parent, a log collector)
// can take bytes again; false for a real failure, errno kept.
bool WaitedUntilWritable(int fd);

// The host's reason for the last failure of an operation on path:
// "cannot <what> <path>: <error text>".
std::string HostReason(const char* what, const std::string& path);

// Files named by host paths, for the library interface; the program itself
// names its files by DOS names (file_services.h). Failures come back as
// false with the host's reason, never as an exit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
  uint64_t Size() const { return size_; }
  // Up to count bytes from offset: the number read (0 at the end), or -1.
  long ReadAt(uint64_t offset, uint8_t* buffer, size_t count) const;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// The size, DOS attributes and DOS date and time (the modification time in
// local time) of the file or directory at path, as the directory search
// shows them; a link counts as what it points to. False for anything else.
bool HostEntryOf(const std::string& path, DirEntry& entry, std::string& reason);

// The whole of a regular file.
bool ReadHostFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason);

// Writes bytes as the file at path: into a new file created exclusively
// beside it, which takes the name only when complete and flushed. On
// failure nothing is left behind and an existing file at path is unchanged.
bool WriteHostFileWhole(const std::string& path, const uint8_t* bytes, size_t size, std::string& reason);

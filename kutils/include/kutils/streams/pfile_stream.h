#pragma once
// A stream over an operating-system file. The stream keeps the file name and
// the opening parameters, so it can be configured once and opened, closed and
// opened again. Failures of the operating system come back with the system's
// error number and text.

#include "kutils/streams/pstream.h"

class PFileStream : public PStream {
 public:
  // Access rights.
  static constexpr uint32_t GenericRead = 0x80000000u;
  static constexpr uint32_t GenericWrite = 0x40000000u;
  // Share mode: others may read the file meanwhile.
  static constexpr uint32_t ShareRead = 1;
  // Opening flags. Bits 0-1 are the mode, the others add to it.
  static constexpr uint32_t ModeOpenExisting = 0;
  static constexpr uint32_t ModeAppend = 1;  // existing file, at its end when writing
  static constexpr uint32_t ModeOpenAlways = 2;
  static constexpr uint32_t ModeCreateAlways = 3;  // truncates an existing file
  static constexpr uint32_t ModeMask = 3;
  static constexpr uint32_t FlagSequential = 0x4;
  static constexpr uint32_t FlagWriteThrough = 0x8;
  static constexpr uint32_t FlagCreateNew = 0x10;  // fails when the file exists
  // For files named from outside: the open fails at once, rather than
  // waiting on a pipe or streaming a device, unless the name leads to a
  // regular file.
  static constexpr uint32_t FlagRegularFile = 0x20;

  PFileStream() = default;
  // Closes the file (dropping the error).
  ~PFileStream() override;

  // Opens the file named by setParams (or open/Create). An open file is
  // closed first.
  KUtils::ErrorCode Open() override;
  KUtils::ErrorCode Close() override;
  KUtils::ErrorCode Flush() override;
  // One write call; a short write without a failure is a success.
  KUtils::ErrorCode Write(const void* data, int32_t size, int32_t& written) override;
  KUtils::ErrorCode WriteStr(const char* text) override;
  // One read call; at the end of the file count 0 and success.
  KUtils::ErrorCode Read(void* buffer, int32_t size, int32_t& read) override;
  // Positions beyond the end are allowed; a later write extends the file.
  KUtils::ErrorCode Seek(int64_t position) override;
  KUtils::ErrorCode SeekOff(int64_t distance) override;
  // `distance` is added to the file size: going back takes a negative distance.
  KUtils::ErrorCode SeekEnd(int64_t distance) override;
  // -1 when it cannot be read (a closed stream).
  int64_t GetSize() const override;
  // Ends the file at the current position.
  KUtils::ErrorCode Truncate() override;
  // -1 when it cannot be read (a closed stream).
  int64_t GetPosition() const override;
  int32_t IsEOF() const override { return GetPosition() >= GetSize(); }
  int32_t IsOpen() const override { return m_openCount; }

  // setParams, then Open.
  virtual KUtils::ErrorCode open(const char* path, uint32_t access, uint32_t shareMode, uint32_t flags);
  // The size of the first file matching `path` (whose last component may hold
  // the wildcards * and ?), -1 when none does. The stream is not used.
  virtual int64_t getFileSize(const char* path) const;
  // Stores the name (a copy; null leaves none) and the opening parameters.
  virtual KUtils::ErrorCode setParams(const char* path, uint32_t access, uint32_t shareMode, uint32_t flags);
  // Creates the file for reading and writing: a non-null path replaces the
  // stored name. Mode ModeAppend keeps an existing file and moves to its end,
  // FlagCreateNew fails on an existing file, anything else truncates.
  virtual KUtils::ErrorCode Create(const char* path, uint32_t flags);

 private:
  KUtils::ErrorCode openFile(const char* where, int openFlags, bool toEnd);
  KUtils::ErrorCode seekFile(const char* where, int64_t distance, int whence);

  int32_t m_openCount = 0;
  KUtils::CharString m_fileName;
  uint32_t m_access = GenericRead | GenericWrite;
  // Kept with the other parameters; Linux has no mandatory share modes, so
  // other handles are never refused.
  uint32_t m_shareMode = ShareRead;
  uint32_t m_flags = ModeOpenAlways;
  int m_fd = -1;
};

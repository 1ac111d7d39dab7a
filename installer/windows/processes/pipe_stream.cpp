#include "processes/pipe_stream.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

namespace KUtils {
namespace {

ErrorCode notApplicable(const char* where) { return ErrorCode(where, -1, "Not applicable for pipe stream"); }

// A write into a pipe whose reader has gone gives EPIPE here instead of
// ending the process: SIGPIPE is held for this thread during the write and
// a signal it raised is consumed.
ssize_t writeWithoutSigpipe(int fd, const void* data, size_t size) {
  sigset_t pipeOnly, previous;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  sigset_t pending;
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t n = write(fd, data, size);
  const int savedErrno = errno;
  if (n < 0 && savedErrno == EPIPE && !wasPending) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipeOnly, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = savedErrno;
  return n;
}

}  // namespace

PipeStream::~PipeStream() { Close(); }

ErrorCode PipeStream::closeHandle(int& fd) {
  if (fd == kInvalid) return {};
  const int result = close(fd);
  const int e = errno;
  fd = kInvalid;
  if (result != 0 && e != EINTR)
    return ErrorCode("KUtils::PipeStream::closeHandle", e, "CloseHandle(..) failed: %s", std::strerror(e));
  return {};
}

ErrorCode PipeStream::open(uint32_t mode) {
  static constexpr const char* kWhere = "KUtils::PipeStream::open";
  if (IsOpen()) return ErrorCode(kWhere, -1, "Pipe stream is already open");
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return ErrorCode(kWhere, errno, "CreatePipe(..) failed: %s", std::strerror(errno));
  const int own = (mode & kWrite) ? ends[1] : ends[0];
  if (mode & kNonBlocking) {
    const int flags = fcntl(own, F_GETFL);
    if (flags < 0 || fcntl(own, F_SETFL, flags | O_NONBLOCK) != 0) {
      const int e = errno;
      close(ends[0]);
      close(ends[1]);
      return ErrorCode(kWhere, e, "SetNamedPipeHandleState(..) failed: %s", std::strerror(e));
    }
  }
  m_mode = mode;
  m_readEnd = ends[0];
  m_writeEnd = ends[1];
  return {};
}

ErrorCode PipeStream::Close() {
  ErrorCode result;
  if (ErrorCode e = closeHandle(m_readEnd)) result = e;
  if (ErrorCode e = closeHandle(m_writeEnd)) result = e;
  m_mode = 0;
  return result;
}

ErrorCode PipeStream::Flush() { return notApplicable("KUtils::PipeStream::Flush"); }
ErrorCode PipeStream::Seek(int64_t) { return notApplicable("KUtils::PipeStream::Seek"); }
ErrorCode PipeStream::SeekOff(int64_t) { return notApplicable("KUtils::PipeStream::SeekOff"); }
ErrorCode PipeStream::SeekEnd(int64_t) { return notApplicable("KUtils::PipeStream::SeekEnd"); }

ErrorCode PipeStream::Read(void* buffer, int32_t size, int32_t& read) {
  static constexpr const char* kWhere = "KUtils::PipeStream::Read";
  read = 0;
  if (m_readEnd == kInvalid) return ErrorCode(kWhere, -1, "Invalid handle. Stream is not open for reading.");
  ssize_t n;
  do {
    n = ::read(m_readEnd, buffer, size_t(size < 0 ? 0 : size));
  } while (n < 0 && errno == EINTR);
  if (n >= 0) {
    read = int32_t(n);
    return {};
  }
  if ((m_mode & kNonBlocking) && (errno == EAGAIN || errno == EWOULDBLOCK)) return {};
  return ErrorCode(kWhere, errno, "ReadFile(..) failed: %s", std::strerror(errno));
}

ErrorCode PipeStream::Write(const void* data, int32_t size, int32_t& written) {
  static constexpr const char* kWhere = "KUtils::PipeStream::Write";
  written = 0;
  if (m_writeEnd == kInvalid) return ErrorCode(kWhere, -1, "Invalid handle. Stream is not open for writing.");
  ssize_t n;
  do {
    n = writeWithoutSigpipe(m_writeEnd, data, size_t(size < 0 ? 0 : size));
  } while (n < 0 && errno == EINTR);
  if (n >= 0) {
    written = int32_t(n);
    return {};
  }
  if ((m_mode & kNonBlocking) && (errno == EAGAIN || errno == EWOULDBLOCK)) return {};
  return ErrorCode(kWhere, errno, "WriteFile(..) failed: %s", std::strerror(errno));
}

ErrorCode PipeStream::WriteStr(const char* text) {
  int32_t written = 0;
  const size_t length = text ? strnlen(text, INT_MAX) : 0;
  return Write(text ? text : "", int32_t(length), written);
}

}  // namespace KUtils

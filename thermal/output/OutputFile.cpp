/*
 * Bytes go to a temporary file, which takes the real name when the caller publishes or closes. The
 * text and string-list forms of write() only wrap their arguments in spans for the span form,
 * which makes the system calls. System errors that stop an operation go through fail(), which
 * marks the object failed and throws; after that write() refuses and publish() does nothing. An
 * object destroyed unpublished deletes its temporary file.
 */
#include "output/OutputFile.h"

#include "core/Error.h"
#include "core/Interruption.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace thermal {

namespace {

// Largest number of spans one writev call takes.
#ifdef IOV_MAX
constexpr std::size_t kMaxSpans = IOV_MAX;
#else
constexpr std::size_t kMaxSpans = 1024;
#endif

bool diskFull(int error) { return error == ENOSPC || error == EDQUOT; }

std::string byteText(std::size_t bytes) {
  char text[64];
  // Below 1 MiB the plain count is enough; 1572864 bytes become "1.5 MiB (1572864 bytes)".
  if (bytes < 1024 * 1024) std::snprintf(text, sizeof text, "%zu bytes", bytes);
  else std::snprintf(text, sizeof text, "%.1f MiB (%zu bytes)", bytes / 1048576.0, bytes);
  return text;
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)), temporary_(path_ + ".tmp") {
  // Registered before open() creates the file, so that the file never exists without being on the
  // pending list.
  pendingSlot_ = interruption::addPendingFile(temporary_);
  fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) fail("cannot create the file");
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!published_) ::unlink(temporary_.c_str());
  interruption::removePendingFile(pendingSlot_);
}

void OutputFile::write(std::string_view text) { write({ByteSpan{text.data(), text.size()}}); }

void OutputFile::write(const std::vector<std::string>& texts) {
  std::vector<ByteSpan> spans;
  spans.reserve(texts.size());
  for (const std::string& t : texts) spans.push_back({t.data(), t.size()});
  write(spans);
}

void OutputFile::write(const std::vector<ByteSpan>& spans) {
  if (fd_ < 0) throw std::logic_error(path_ + ": write after close");
  if (failed_) throw std::logic_error(path_ + ": write after a failed write");
  std::vector<iovec> iov;
  iov.reserve(spans.size());
  std::size_t unwritten = 0;
  for (const ByteSpan& s : spans)
    if (s.size > 0) {
      iov.push_back({const_cast<void*>(s.data), s.size});
      unwritten += s.size;
    }
  // unwritten counts down below, so the full amount is kept here. size_ grows by it only once the
  // whole call has succeeded, which lets the failure path cut a published file back to the end of
  // the previous write.
  const std::size_t total = unwritten;

  // writev may write less than asked (signals, writes over 2 GB, a disk
  // that fills up): advance past what was written and go on.
  std::size_t first = 0;
  while (first < iov.size()) {
    const int count = static_cast<int>(std::min(kMaxSpans, iov.size() - first));
    const ssize_t written = ::writev(fd_, iov.data() + first, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      // a published file keeps only whole writes (the write's error is
      // the one to report, whatever ftruncate says)
      const int error = errno;
      if (published_ && ::ftruncate(fd_, static_cast<off_t>(size_)) != 0) {
      }
      errno = error;
      fail("cannot write the file", unwritten);
    }
    std::size_t left = static_cast<std::size_t>(written);
    unwritten -= left;
    while (first < iov.size() && left >= iov[first].iov_len) left -= iov[first++].iov_len;
    // The system stopped inside span `first`, so that span is shortened to its rest. With spans of
    // 10 and 20 bytes and 15 written, first becomes 1 and left 5: the second span then starts 5
    // bytes further on and has 15 to go.
    if (left > 0) {
      iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
      iov[first].iov_len -= left;
    }
  }
  size_ += total;
}

void OutputFile::publish() {
  if (published_ || failed_) return;
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) fail("cannot rename the finished file into place");
  published_ = true;
  interruption::removePendingFile(pendingSlot_);
  pendingSlot_ = -1;
}

void OutputFile::close() {
  if (fd_ < 0) return;
  const int status = ::close(fd_);
  // Cleared before the status is checked: fail() throws, and the destructor must not close the
  // same descriptor number again.
  fd_ = -1;
  if (status != 0) fail("cannot write the file");
  publish();
}

void OutputFile::fail(const char* what, std::size_t unwritten) {
  // Read before anything else, since building the message may change errno.
  const int error = errno;
  failed_ = true;
  if (diskFull(error))
    throw SystemError(path_, "the disk is full: " + byteText(unwritten) +
                                 " could not be written; free some space or give -o a folder on another disk");
  if (error == ENOENT || error == EACCES || error == ENOTDIR || error == EROFS || error == EISDIR)
    throw InputError(path_, 0, std::string(what) + ": " + std::strerror(error) +
                                   " (the output folder must exist and be writable)");
  throw SystemError(path_, std::string(what) + ": " + std::strerror(error));
}

void replaceFile(const std::string& path, std::string_view content) {
  OutputFile file(path);
  file.write(content);
  file.close();
}

}  // namespace thermal

#include "output/OutputFile.h"

#include "core/Error.h"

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

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) fail("cannot create the file");
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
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
  std::vector<iovec> iov;
  iov.reserve(spans.size());
  for (const ByteSpan& s : spans)
    if (s.size > 0) iov.push_back({const_cast<void*>(s.data), s.size});

  // writev may write less than asked (signals, writes over 2 GB): advance
  // past what was written and go on.
  std::size_t first = 0;
  while (first < iov.size()) {
    const int count = static_cast<int>(std::min(kMaxSpans, iov.size() - first));
    const ssize_t written = ::writev(fd_, iov.data() + first, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      fail("cannot write the file");
    }
    std::size_t left = static_cast<std::size_t>(written);
    while (first < iov.size() && left >= iov[first].iov_len) left -= iov[first++].iov_len;
    if (left > 0) {
      iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
      iov[first].iov_len -= left;
    }
  }
}

void OutputFile::close() {
  if (fd_ < 0) return;
  const int status = ::close(fd_);
  fd_ = -1;
  if (status != 0) fail("cannot write the file");
}

void OutputFile::fail(const char* what) const {
  throw InputError(path_, 0, std::string(what) + ": " + std::strerror(errno) +
                                 " (check that the output folder exists and is writable)");
}

void replaceFile(const std::string& path, std::string_view content) {
  const std::string temporary = path + ".tmp";
  OutputFile file(temporary);
  file.write(content);
  file.close();
  if (std::rename(temporary.c_str(), path.c_str()) != 0)
    throw InputError(path, 0, std::string("cannot replace the file: ") + std::strerror(errno));
}

}  // namespace thermal

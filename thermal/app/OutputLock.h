#pragma once
// One run per output base at a time: BASE.lock, held with flock(2) while
// the run lives and removed at its end. It holds the process id of the run
// that has it, which a second run names when it is refused. Runs on other
// bases of the same folder go side by side.

#include <string>

namespace thermal {

class OutputLock {
public:
  // Takes the lock of base at once or throws InputError naming the base
  // and the process id of the run that holds it; InputError also when the
  // output folder cannot take the file (which so is known before any
  // input is read), SystemError when the disk is full.
  explicit OutputLock(const std::string& base);
  ~OutputLock();
  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;

  const std::string& path() const { return path_; }

private:
  std::string base_;
  std::string path_;
  int fd_ = -1;
  int pendingSlot_ = -1;  // a second signal removes the file too
};

}  // namespace thermal

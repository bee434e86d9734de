#pragma once
// What the signal handlers (app/Interrupt) share with the run: the stop
// request that the run polls at its safe points, and the temporary result
// files that a second signal removes before the program ends. Both are
// lock-free atomics and fixed buffers, so that a handler reads them with
// async-signal-safe code only; a handler can reach nothing else.

#include <signal.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <string>

#include "core/Error.h"

namespace thermal::interruption {

// The signal that asked the run to stop; 0 while none has.
inline std::atomic<int> stopSignal{0};

// A safe point: throws StopRequest once a signal has asked to stop.
inline void throwIfStopRequested() {
  const int signal = stopSignal.load(std::memory_order_relaxed);
  if (signal != 0) throw StopRequest(signal);
}

// A temporary file being written: state 0 free, 1 being filled in, 2 the
// path is complete (a handler unlinks only those).
struct PendingFile {
  std::atomic<int> state{0};
  char path[PATH_MAX];
};
inline constexpr int kPendingSlots = 16;
inline PendingFile pendingFiles[kPendingSlots];

// Lists path for removal by a second signal; returns its slot, or -1 when
// every slot is taken or the path is too long (the file is then left
// behind by a second signal, still under its temporary name).
inline int addPendingFile(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int k = 0; k < kPendingSlots; ++k) {
    int free = 0;
    if (!pendingFiles[k].state.compare_exchange_strong(free, 1)) continue;
    std::memcpy(pendingFiles[k].path, path.c_str(), path.size() + 1);
    pendingFiles[k].state.store(2, std::memory_order_release);
    return k;
  }
  return -1;
}

inline void removePendingFile(int slot) {
  if (slot >= 0) pendingFiles[slot].state.store(0, std::memory_order_release);
}

}  // namespace thermal::interruption

namespace thermal {

// "SIGINT", "SIGTERM", or "signal N".
inline std::string signalName(int signal) {
  if (signal == SIGINT) return "SIGINT";
  if (signal == SIGTERM) return "SIGTERM";
  return "signal " + std::to_string(signal);
}

// The exit status of a run stopped by signal: 128 + signal.
inline int stoppedStatus(int signal) { return 128 + signal; }

}  // namespace thermal

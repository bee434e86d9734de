/*
 * The first SIGINT or SIGTERM is only recorded in interruption::stopSignal, for the run to notice.
 * A later one goes to endNow, unless publishing is set: then it is parked in deferredSignal and
 * the PublishSection destructor acts on it.
 */
#include "app/Interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "core/Interruption.h"

namespace thermal {
namespace {

constexpr int kSignals[2] = {SIGINT, SIGTERM};

// Set while a PublishSection runs, and the second signal that came
// meanwhile. A handler reaches only such atomics.
std::atomic<int> publishing{0};
std::atomic<int> deferredSignal{0};

// Async-signal-safe: unlink, write and _exit only.
[[noreturn]] void endNow(int signal) {
  static std::atomic<int> ending{0};  // one thread ends the program
  if (ending.exchange(1) != 0)
    while (true) ::pause();
  // The acquire load precedes the use of path, so a path written before a release store of 2 is
  // seen whole.
  for (interruption::PendingFile& f : interruption::pendingFiles)
    if (f.state.load(std::memory_order_acquire) == 2) ::unlink(f.path);
  static const char text[] = "thermal: stopped at once by a second signal; no file was left half written\n";
  const ssize_t ignored = ::write(STDERR_FILENO, text, sizeof text - 1);
  (void)ignored;
  ::_exit(stoppedStatus(signal));
}

void onSignal(int signal) {
  // The exchange succeeds only while stopSignal is 0, so SIGTERM after SIGINT leaves SIGINT
  // recorded and falls through.
  int none = 0;
  if (interruption::stopSignal.compare_exchange_strong(none, signal)) return;
  if (publishing.load() != 0) {
    deferredSignal.store(signal);
    return;
  }
  endNow(signal);
}

}  // namespace

InterruptHandlers::InterruptHandlers() {
  static_assert(std::atomic<int>::is_always_lock_free, "a signal handler needs lock-free atomics");
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted calls such as read and write resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  for (int k = 0; k < 2; ++k) sigaction(kSignals[k], &action, &old_[k]);
}

InterruptHandlers::~InterruptHandlers() {
  for (int k = 0; k < 2; ++k) sigaction(kSignals[k], &old_[k], nullptr);
}

PublishSection::PublishSection() { publishing.store(1); }

PublishSection::~PublishSection() {
  // Cleared before the load: a signal landing in between calls endNow itself rather than being
  // parked unread.
  publishing.store(0);
  const int signal = deferredSignal.load();
  if (signal != 0) endNow(signal);
}

}  // namespace thermal

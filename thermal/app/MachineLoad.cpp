#include "app/MachineLoad.h"

#include "core/Affinity.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace thermal {
namespace {

constexpr int kSamples = 5;

int runningTasksNow() {
  std::ifstream in("/proc/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return runningTasks(text);
}

}  // namespace

int runningTasks(std::string_view procStat) {
  constexpr std::string_view key = "\nprocs_running ";
  const std::size_t at = procStat.find(key);
  if (at == std::string_view::npos) return -1;
  int n = 0;
  bool digits = false;
  for (std::size_t i = at + key.size(); i < procStat.size() && procStat[i] >= '0' && procStat[i] <= '9'; ++i) {
    n = std::min(n * 10 + (procStat[i] - '0'), 1 << 24);
    digits = true;
  }
  return digits ? n : -1;
}

MachineLoad loadOf(int allowed, int online, std::vector<int> runningSamples) {
  MachineLoad load;
  load.allowed = std::max(1, allowed);
  runningSamples.erase(std::remove(runningSamples.begin(), runningSamples.end(), -1), runningSamples.end());
  if (runningSamples.empty()) return load;
  std::nth_element(runningSamples.begin(), runningSamples.begin() + runningSamples.size() / 2, runningSamples.end());
  const int others = std::max(0, runningSamples[runningSamples.size() / 2] - 1);  // less the sampling thread
  const double share = online > load.allowed ? static_cast<double>(load.allowed) / online : 1.0;
  load.busy = std::min(load.allowed, static_cast<int>(std::lround(others * share)));
  return load;
}

MachineLoad machineLoadNow() {
  std::vector<int> samples;
  for (int k = 0; k < kSamples; ++k) {
    if (k > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    samples.push_back(runningTasksNow());
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return loadOf(allowedCores(), online > 0 ? static_cast<int>(online) : 1, samples);
}

}  // namespace thermal

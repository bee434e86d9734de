#pragma once
// A ParaView collection (.pvd): the files of a time series with their times.

#include <string>
#include <vector>

namespace thermal {

// stem_NNNNNN, the name of an output time's files without their extension.
std::string stepStem(const std::string& stem, int step);

class PvdCollection {
public:
  // path: the .pvd file; nothing is written until write() or add().
  explicit PvdCollection(std::string path);

  // Lists file (relative to the collection's folder) at this step and time
  // and rewrites the collection; a step number given again replaces its
  // entry.
  void add(int step, double time, const std::string& file);
  void write() const;
  // Lists an entry of the series this one continues, without writing.
  void keep(int step, double time, const std::string& file);

  const std::string& path() const { return path_; }

private:
  struct Entry {
    int step;
    double time;
    std::string file;
  };

  std::string path_;
  std::vector<Entry> entries_;
};

}  // namespace thermal

#pragma once
// Finds the domain cell that holds a physical point (for probes): a uniform
// grid of bins over the cells' bounding boxes picks the candidates, and an
// inverse map by Newton's method on the reference coordinates decides.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace thermal {

struct Mesh;

// A point inside a cell: the cell's index in Mesh::cells and the point's
// reference coordinates there.
struct LocatedPoint {
  std::size_t cell = 0;
  std::array<double, 3> ref{};
};

class PointLocator {
public:
  explicit PointLocator(const Mesh& mesh);

  // The first cell (in mesh order) that holds p. Throws InputError naming
  // the point when no cell does.
  LocatedPoint locate(const std::array<double, 3>& p) const;

private:
  bool tryCell(std::size_t cell, const std::array<double, 3>& p, LocatedPoint& found) const;
  std::int64_t binOf(const std::array<double, 3>& p) const;

  const Mesh& mesh_;
  std::array<double, 3> lo_{}, binSize_{};
  std::array<std::int64_t, 3> bins_{};
  std::vector<std::int64_t> binStart_;  // CSR: bin -> cells
  std::vector<std::int32_t> binCells_;
};

// The field T (one value per mesh node) at a located point.
double interpolate(const Mesh& mesh, const LocatedPoint& at, const std::vector<double>& T);

}  // namespace thermal

/*
 * Measures what the machine can do (memory rate, file read rate), works out the bytes one solver
 * pass moves, and times Eigen's conjugate gradient and hypre's BoomerAMG on the caller's system.
 * The timers share one pattern: data is prepared first, now() brackets just the work, and repeats
 * are reduced to a median, or to the best run for the triad. The BoomerAMG path builds hypre
 * objects from the CSR arrays, so a BoomerSession must exist before it runs and outlive it.
 */
#include "references.h"

#include <fcntl.h>
#include <unistd.h>

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/Sparse>
#include <vector>

#define OMPI_SKIP_MPICXX 1  // the C interface is enough
#include "HYPRE.h"
#include "HYPRE_parcsr_ls.h"
#include "bench_util.h"

// The vectors are filled on construction, so their pages are already mapped before the first timed
// loop. With repeats at 0 no time is taken and the result is practically zero.
double triadBytesPerSecond(int repeats) {
  const size_t n = size_t(1) << 24;  // 128 MiB per array, 384 MiB in all
  std::vector<double> a(n, 0.0), b(n, 1.0), c(n, 2.0);
  const double s = 3.0;
  double best = 1e300;
  for (int k = 0; k < repeats; ++k) {
    const double t0 = now();
    double* ap = a.data();
    const double* bp = b.data();
    const double* cp = c.data();
    for (size_t i = 0; i < n; ++i) ap[i] = bp[i] + s * cp[i];
    const double t = now() - t0;
    // The shortest time is kept because other activity on the machine can only lengthen a run.
    if (t < best) best = t;
    // After the first pass every a[i] is 1 + 3 * 2 = 7, so b[0] becomes 7 and feeds the second
    // pass.
    b[k % n] = a[(k * 7919) % n];  // keep the loop observable
  }
  // Three 8-byte doubles per element: 24 * 2^24 is about 403 MB, so a best time of 0.04 s gives
  // roughly 10 GB/s.
  return 24.0 * double(n) / best;
}

// Each nonzero costs 12 bytes, an 8-byte value and a 4-byte column index. For n = 1000 and nnz =
// 7000 that is 84000 + 4004 for the matrix and 152000 for the vectors, 240004 in all.
double pcgPassBytes(int n, long nnz) {
  const double matrix = 12.0 * double(nnz) + 4.0 * double(n + 1);
  // Vector doubles touched per row, step by step:
  //   z.res 2, z = A p 2 (p once, z written), z.p 2,
  //   x += alpha p and res -= alpha z 6, z = res 2, z.res 2, p = z - beta p 3.
  const double vectors = 19.0 * 8.0 * double(n);
  return matrix + vectors;
}

// Returns 0.0 as soon as the file can't be opened, dropping rates already gathered. The page cache
// is left alone, so repeats after the first may be served from memory.
double sequentialReadBytesPerSecond(const std::string& path, int repeats) {
  std::vector<char> buf(1 << 20);
  std::vector<double> rates;
  for (int k = 0; k < repeats; ++k) {
    // A new descriptor starts at offset zero, and opening it stays outside the timed span.
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return 0.0;
    long total = 0;
    unsigned checksum = 0;
    const double t0 = now();
    for (;;) {
      const ssize_t got = read(fd, buf.data(), buf.size());
      if (got <= 0) break;
      total += got;
      checksum += static_cast<unsigned char>(buf[got - 1]);
    }
    const double t = now() - t0;
    close(fd);
    if (checksum == 0xffffffffu) total += 1;  // keep the loop observable
    rates.push_back(double(total) / t);
  }
  return median(rates);
}

namespace {
using RowMatrix = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;
using Cg = Eigen::ConjugateGradient<RowMatrix, Eigen::Lower | Eigen::Upper,
                                    Eigen::IdentityPreconditioner>;

// The tolerance of zero keeps the residual test from ending a run early, so the cap on passes sets
// its length. Cg uses both triangles, so A must hold the full symmetric matrix.
double eigenRunSeconds(const RowMatrix& A, const Eigen::VectorXd& rhs, int passes) {
  Cg cg;
  cg.setMaxIterations(passes);
  cg.setTolerance(0.0);
  cg.compute(A);
  const double t0 = now();
  // solve() only returns an expression; the iterations run when it is assigned to a VectorXd. With
  // auto here the timed span would hold no solving.
  Eigen::VectorXd x = cg.solve(rhs);
  const double t = now() - t0;
  if (x.size() == 0) return -1.0;
  return t;
}
}  // namespace

// Subtracting the two runs cancels their fixed start-up cost. With k1 = 10 and k2 = 60, times of
// 0.15 s and 0.65 s give 0.5 / 50 = 0.01 s per pass. k1 and k2 must differ.
double eigenCgPassSeconds(const int* r, const int* c, const double* v,
                          const double* b, int n, int k1, int k2, int repeats) {
  // The map only views the caller's arrays, with r[n] as the nonzero count; the assignment below
  // copies them into storage Eigen owns.
  const Eigen::Map<const RowMatrix> view(n, n, r[n], r, c, v);
  const RowMatrix A = view;
  const Eigen::Map<const Eigen::VectorXd> rhs(b, n);
  const Eigen::VectorXd bb = rhs;
  std::vector<double> perPass;
  for (int k = 0; k < repeats; ++k) {
    const double t1 = eigenRunSeconds(A, bb, k1);
    const double t2 = eigenRunSeconds(A, bb, k2);
    perPass.push_back((t2 - t1) / double(k2 - k1));
  }
  return median(perPass);
}

BoomerSession::BoomerSession(int* argc, char*** argv) {
  MPI_Init(argc, argv);
  HYPRE_Init();
}

// Reverse order of the constructor, since hypre has to shut down while MPI is still up. MPI can't
// be initialised again afterwards, so one session serves the whole process.
BoomerSession::~BoomerSession() {
  HYPRE_Finalize();
  MPI_Finalize();
}

namespace {
// The caller owns the returned vector and must destroy it. Row bounds are inclusive, hence n - 1,
// and values can be set only between Initialize and Assemble.
HYPRE_IJVector makeVector(int n, const double* values) {
  HYPRE_IJVector vec;
  HYPRE_IJVectorCreate(MPI_COMM_WORLD, 0, n - 1, &vec);
  HYPRE_IJVectorSetObjectType(vec, HYPRE_PARCSR);
  HYPRE_IJVectorInitialize(vec);
  std::vector<int> rows(n);
  for (int i = 0; i < n; ++i) rows[i] = i;
  HYPRE_IJVectorSetValues(vec, n, rows.data(), values);
  HYPRE_IJVectorAssemble(vec);
  return vec;
}

// One iteration with zero tolerance makes each BoomerAMGSolve call a single V-cycle, which is what
// the cycle timing relies on.
void configure(HYPRE_Solver s, double theta, bool classical) {
  HYPRE_BoomerAMGSetPrintLevel(s, 0);
  HYPRE_BoomerAMGSetMaxIter(s, 1);
  HYPRE_BoomerAMGSetTol(s, 0.0);
  HYPRE_BoomerAMGSetStrongThreshold(s, theta);
  if (classical) {
    HYPRE_BoomerAMGSetCoarsenType(s, 1);   // Ruge-Stueben, two passes
    HYPRE_BoomerAMGSetInterpType(s, 0);    // classical interpolation
    HYPRE_BoomerAMGSetPMaxElmts(s, 0);     // no truncation
    HYPRE_BoomerAMGSetAggNumLevels(s, 0);
    HYPRE_BoomerAMGSetRelaxType(s, 3);     // Gauss-Seidel on one process
    HYPRE_BoomerAMGSetRelaxOrder(s, 0);    // lexicographic
    // The sweep count comes first, then the part of the cycle: two sweeps on the way down, one on
    // the way up.
    HYPRE_BoomerAMGSetCycleNumSweeps(s, 2, 1);
    HYPRE_BoomerAMGSetCycleNumSweeps(s, 1, 2);
    HYPRE_BoomerAMGSetMaxLevels(s, 11);
    HYPRE_BoomerAMGSetMaxCoarseSize(s, 20);
  }
}
}  // namespace

BoomerTimes boomerAmgTimes(const int* r, const int* c, const double* v,
                           const double* b, int n, double theta, bool classical,
                           int repeats) {
  HYPRE_IJMatrix ij;
  HYPRE_IJMatrixCreate(MPI_COMM_WORLD, 0, n - 1, 0, n - 1, &ij);
  HYPRE_IJMatrixSetObjectType(ij, HYPRE_PARCSR);
  std::vector<int> rows(n), sizes(n);
  for (int i = 0; i < n; ++i) {
    rows[i] = i;
    // Row pointers 0, 3, 5 give sizes 3 and 2. The sizes serve both to reserve storage and to
    // split c and v into rows.
    sizes[i] = r[i + 1] - r[i];
  }
  HYPRE_IJMatrixSetRowSizes(ij, sizes.data());
  HYPRE_IJMatrixInitialize(ij);
  HYPRE_IJMatrixSetValues(ij, n, sizes.data(), rows.data(), c, v);
  HYPRE_IJMatrixAssemble(ij);
  HYPRE_ParCSRMatrix A;
  // A is borrowed from ij, as pb and px are from their vectors, so the IJ objects must stay alive
  // until the last solve.
  HYPRE_IJMatrixGetObject(ij, reinterpret_cast<void**>(&A));

  const std::vector<double> zeros(n, 0.0);
  HYPRE_IJVector ib = makeVector(n, b);
  HYPRE_IJVector ix = makeVector(n, zeros.data());
  HYPRE_ParVector pb, px;
  HYPRE_IJVectorGetObject(ib, reinterpret_cast<void**>(&pb));
  HYPRE_IJVectorGetObject(ix, reinterpret_cast<void**>(&px));

  BoomerTimes out;
  std::vector<double> setups, cycles;
  for (int k = 0; k < repeats; ++k) {
    HYPRE_Solver s;
    HYPRE_BoomerAMGCreate(&s);
    configure(s, theta, classical);
    double t0 = now();
    HYPRE_BoomerAMGSetup(s, A, pb, px);
    setups.push_back(now() - t0);
    // Three cycles per set-up: 5 repeats give 5 set-up times and 15 cycle times. The iterate px
    // carries on between them, which leaves the work of a cycle unchanged.
    for (int j = 0; j < 3; ++j) {
      t0 = now();
      HYPRE_BoomerAMGSolve(s, A, pb, px);
      cycles.push_back(now() - t0);
    }
    HYPRE_BoomerAMGDestroy(s);
  }
  out.setup = median(setups);
  out.cycle = median(cycles);
  HYPRE_IJVectorDestroy(ix);
  HYPRE_IJVectorDestroy(ib);
  HYPRE_IJMatrixDestroy(ij);
  return out;
}

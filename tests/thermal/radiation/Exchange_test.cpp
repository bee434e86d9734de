// The radiosity exchange: enclosures with analytic answers, the energy of
// a closed cavity, and the Jacobian against a difference of the heats.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cavity_util.h"
#include "radiation/RadiosityExchange.h"

namespace thermal {
namespace {

constexpr double kSigma = 5.670374419e-8;
constexpr double kPi = 3.14159265358979323846;

struct Enclosure {
  Mesh mesh;
  std::vector<int> groupOfFace;
  CavityGeometry cavity;
  ViewFactors vf;
  Enclosure(const std::string& file, const std::vector<std::string>& groups, bool open = false)
      : mesh(readTestMesh(file)), cavity(buildCavity(mesh, piecesOf(mesh, groups, groupOfFace))) {
    ViewFactorOptions opt;
    opt.open = open;
    opt.raysPerFace = 4096;
    vf = computeViewFactors(cavity, opt);
  }
  // Per face: value[g] of the face's group.
  std::vector<double> perFace(const std::vector<double>& value) const {
    std::vector<double> v;
    for (int g : groupOfFace) v.push_back(value[static_cast<std::size_t>(g)]);
    return v;
  }
  std::vector<double> perGroup(const std::vector<double>& faceValue, int groups) const {
    std::vector<double> s(static_cast<std::size_t>(groups), 0.0);
    for (std::size_t i = 0; i < faceValue.size(); ++i) s[static_cast<std::size_t>(groupOfFace[i])] += faceValue[i];
    return s;
  }
  double groupArea(int g) const {
    double a = 0.0;
    for (std::size_t i = 0; i < groupOfFace.size(); ++i)
      if (groupOfFace[i] == g) a += vf.area[i];
    return a;
  }
};

// Heat from the inner to the outer of two concentric gray surfaces:
// q = sigma (T1^4 - T2^4) A1 / (1/e1 + (A1/A2)(1/e2 - 1)).
double concentricHeat(double T1, double T2, double e1, double e2, double A1, double A2) {
  return kSigma * (std::pow(T1, 4) - std::pow(T2, 4)) * A1 / (1.0 / e1 + A1 / A2 * (1.0 / e2 - 1.0));
}

TEST(RadiosityExchange, ConcentricCylindersAndSpheresExchangeTheAnalyticHeat) {
  const struct {
    const char* file;
    double r1, r2;
    int dim;
  } cases[] = {{"circles.msh", 0.5, 1.0, 2}, {"spheres.msh", 0.5, 1.0, 3}, {"spheres_o2.msh", 0.5, 1.0, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Enclosure enc(c.file, {"inner", "outer"});
    const double T1 = 1000.0, T2 = 400.0, e1 = 0.6, e2 = 0.3;
    const std::vector<double> T = enc.perFace({T1, T2}), eps = enc.perFace({e1, e2});
    std::vector<double> Q(T.size());
    RadiosityExchange ex(enc.vf, kSigma);
    ex.heatIn(T.data(), eps.data(), 0.0, Q.data());
    const std::vector<double> q = enc.perGroup(Q, 2);
    const double A1 = enc.groupArea(0), A2 = enc.groupArea(1);
    const double faceted = concentricHeat(T1, T2, e1, e2, A1, A2);
    const double true1 = c.dim == 2 ? 2 * kPi * c.r1 : 4 * kPi * c.r1 * c.r1;
    const double true2 = c.dim == 2 ? 2 * kPi * c.r2 : 4 * kPi * c.r2 * c.r2;
    const double exact = concentricHeat(T1, T2, e1, e2, true1, true2);
    std::printf("[ exchange ] %s: inner loses %.6g W, formula %.6g W with the faceted areas (%.2e), %.6g W with the "
                "true ones (%.2e)\n",
                c.file, -q[0], faceted, -q[0] / faceted - 1.0, exact, -q[0] / exact - 1.0);
    EXPECT_NEAR(-q[0] / faceted, 1.0, 2e-3);
    // Against the true areas to the faceting error of the areas.
    const double faceting = std::fabs(A1 / true1 - 1.0) + std::fabs(A2 / true2 - 1.0);
    EXPECT_NEAR(-q[0] / exact, 1.0, faceting + 2e-3);
    EXPECT_NEAR(q[0] + q[1], 0.0, 1e-12 * std::fabs(q[0]));
  }
}

// A closed box with every wall at its own temperature and emissivity (one
// black): what the walls receive sums to zero.
TEST(RadiosityExchange, TheHeatsOfAClosedBoxSumToZero) {
  Enclosure enc("box.msh", {"xmin", "xmax", "ymin", "ymax", "zmin", "zmax"});
  const std::vector<double> T = enc.perFace({300, 400, 500, 600, 700, 800});
  const std::vector<double> eps = enc.perFace({0.1, 0.3, 1.0, 0.5, 0.7, 0.9});
  std::vector<double> Q(T.size());
  RadiosityExchange ex(enc.vf, kSigma);
  ex.heatIn(T.data(), eps.data(), 0.0, Q.data());
  const std::vector<double> q = enc.perGroup(Q, 6);
  double sum = 0.0, size = 0.0;
  for (double v : q) sum += v, size += std::fabs(v);
  std::printf("[ exchange ] closed box: walls receive %.6g %.6g %.6g %.6g %.6g %.6g W, sum %.2e W\n", q[0], q[1], q[2],
              q[3], q[4], q[5], sum);
  EXPECT_LT(std::fabs(sum), 1e-13 * size);
  EXPECT_GT(q[0], 0.0);  // the coldest wall gains
  EXPECT_LT(q[5], 0.0);  // the hottest loses
}

// A thin shield ring between a hot core and a cold wall (2-D, concentric):
// its temperature found by Newton's method on its balance with the
// Jacobian of both cavities, the heat then that of the series network
//   q = sigma (T1^4 - T3^4) / (R_1 + 1/A_1 + R_s,in + R_s,out + 1/A_s,out + R_3),  R = (1 - e)/(e A).
TEST(RadiosityExchange, AShieldBetweenTwoWallsCarriesTheSeriesNetworkHeat) {
  Enclosure in("shield.msh", {"inner", "shieldIn"});
  Enclosure out("shield.msh", {"shieldOut", "outer"});
  const double T1 = 900.0, T3 = 300.0, e1 = 0.8, es = 0.1, e3 = 0.5;
  RadiosityExchange exIn(in.vf, kSigma), exOut(out.vf, kSigma);
  const std::vector<double> epsIn = in.perFace({e1, es}), epsOut = out.perFace({es, e3});
  std::vector<double> Qin(epsIn.size()), Qout(epsOut.size()), dQin(epsIn.size()), dQout(epsOut.size());
  double Ts = 600.0, balance = 0.0;
  int iterations = 0;
  for (; iterations < 20; ++iterations) {
    const std::vector<double> Tin = in.perFace({T1, Ts}), Tout = out.perFace({Ts, T3});
    exIn.heatIn(Tin.data(), epsIn.data(), 0.0, Qin.data());
    exOut.heatIn(Tout.data(), epsOut.data(), 0.0, Qout.data());
    balance = in.perGroup(Qin, 2)[1] + out.perGroup(Qout, 2)[0];
    if (std::fabs(balance) < 1e-10 * std::fabs(in.perGroup(Qin, 2)[1])) break;
    const std::vector<double> dTin = in.perFace({0.0, 1.0}), dTout = out.perFace({1.0, 0.0});
    exIn.applyJacobian(dTin.data(), nullptr, dQin.data());
    exOut.applyJacobian(dTout.data(), nullptr, dQout.data());
    Ts -= balance / (in.perGroup(dQin, 2)[1] + out.perGroup(dQout, 2)[0]);
  }
  const double q = -in.perGroup(Qin, 2)[0];
  const double A1 = in.groupArea(0), Asi = in.groupArea(1), Aso = out.groupArea(0), A3 = out.groupArea(1);
  auto R = [](double e, double A) { return (1.0 - e) / (e * A); };
  const double network =
      kSigma * (std::pow(T1, 4) - std::pow(T3, 4)) / (R(e1, A1) + 1.0 / A1 + R(es, Asi) + R(es, Aso) + 1.0 / Aso + R(e3, A3));
  std::printf("[ exchange ] shield: %.6g W through it at %.2f K after %d Newton steps, network %.6g W (%.2e)\n", q, Ts,
              iterations, network, q / network - 1.0);
  EXPECT_LE(iterations, 6);
  EXPECT_NEAR(q / network, 1.0, 2e-3);
}

// dQ = (dQ/dT) dT against the central difference of Q, gray and black
// faces, the surroundings of an open cavity, and emissivities that change
// with T (eps + slope (T - 500) on the gray faces).
TEST(RadiosityExchange, TheJacobianIsTheDerivativeOfTheHeats) {
  const struct {
    const char* file;
    std::vector<std::string> groups;
    bool open;
    std::vector<double> T, eps;
    double slope;
  } cases[] = {
      {"box.msh", {"xmin", "xmax", "ymin", "ymax", "zmin", "zmax"}, false, {300, 400, 500, 600, 700, 800}, {0.1, 0.3, 1.0, 0.5, 0.7, 0.9}, 0.0},
      {"box.msh", {"xmin", "xmax", "ymin", "ymax", "zmin", "zmax"}, false, {300, 400, 500, 600, 700, 800}, {0.1, 0.3, 1.0, 0.5, 0.7, 0.9}, 2e-4},
      {"corner.msh", {"floor", "wall"}, true, {500, 350}, {0.4, 1.0}, 3e-4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Enclosure enc(c.file, c.groups, c.open);
    const std::vector<double> T = enc.perFace(c.T), eps = enc.perFace(c.eps);
    const std::size_t n = T.size();
    std::vector<double> dT(n), Q(n), dQ(n), Qp(n), Qm(n), Tp(n), Tm(n);
    for (std::size_t i = 0; i < n; ++i) dT[i] = std::sin(1.0 + 0.37 * static_cast<double>(i));
    RadiosityExchange ex(enc.vf, kSigma);
    const double h = 1e-3;
    auto epsAt = [&](const std::vector<double>& t) {
      std::vector<double> e = eps;
      for (std::size_t i = 0; i < n; ++i)
        if (e[i] < 1.0) e[i] += c.slope * (t[i] - 500.0);
      return e;
    };
    std::vector<double> dEps(n);
    for (std::size_t i = 0; i < n; ++i) dEps[i] = eps[i] < 1.0 ? c.slope * dT[i] : 0.0;
    for (std::size_t i = 0; i < n; ++i) Tp[i] = T[i] + h * dT[i], Tm[i] = T[i] - h * dT[i];
    ex.heatIn(Tp.data(), epsAt(Tp).data(), 290.0, Qp.data());
    ex.heatIn(Tm.data(), epsAt(Tm).data(), 290.0, Qm.data());
    ex.heatIn(T.data(), epsAt(T).data(), 290.0, Q.data());
    ex.applyJacobian(dT.data(), dEps.data(), dQ.data());
    double diff = 0.0, size = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      diff = std::max(diff, std::fabs(dQ[i] - (Qp[i] - Qm[i]) / (2 * h)));
      size = std::max(size, std::fabs(dQ[i]));
    }
    EXPECT_LT(diff, 1e-6 * size);
  }
}

}  // namespace
}  // namespace thermal

// ProbeCsv and HeatBalanceCsv: header and rows as text, numbers that read
// back exactly, the table under its name from publish() on and each row
// in it as soon as it is added after that.

#include "output/ResultCsv.h"

#include "core/Error.h"
#include "OutputTestUtil.h"

#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace thermal {
namespace {

using namespace thermal::test;

TEST(ProbeCsv, HeaderNamesProbesByCoordinatesAndRowsArriveOneByOne) {
  const std::string base = freshFolder() + "/run";
  ProbeCsv probes(base, {{0.5, 0.25, 0.0}, {1e-3, -2.0, 1.0 / 3.0}});
  EXPECT_EQ(probes.path(), base + "_probes.csv");
  EXPECT_FALSE(std::filesystem::exists(probes.path()));
  probes.publish();
  std::string expected = "time,T(0.5;0.25;0),T(0.001;-2;0.3333333333333333)\n";
  EXPECT_EQ(readFile(probes.path()), expected);
  EXPECT_FALSE(std::filesystem::exists(probes.path() + ".tmp"));

  probes.addRow(0.0, {300.0, 0.1 + 0.2});
  expected += "0,300,0.30000000000000004\n";
  EXPECT_EQ(readFile(probes.path()), expected);

  probes.addRow(1e-7, {-273.15, 5e-324});
  expected += "1e-07,-273.15,5e-324\n";
  EXPECT_EQ(readFile(probes.path()), expected);

  EXPECT_THROW(probes.addRow(1.0, {1.0}), std::invalid_argument);
  EXPECT_EQ(readFile(probes.path()), expected);
}

TEST(ProbeCsv, ValuesReadBackToTheSameDouble) {
  const std::vector<double> values{1.0 / 3.0, 2.0 / 3.0 * 1e300, std::numeric_limits<double>::min(),
                                   std::numeric_limits<double>::max(), -0.1, 123456789.12345679,
                                   std::nextafter(1.0, 2.0)};
  const std::string base = freshFolder() + "/exact";
  ProbeCsv probes(base, std::vector<std::array<double, 3>>(values.size(), {0, 0, 0}));
  probes.addRow(0.7, values);
  probes.publish();

  const std::string text = readFile(probes.path());
  const char* p = text.c_str() + text.find('\n') + 1;
  char* end = nullptr;
  EXPECT_EQ(std::strtod(p, &end), 0.7);
  for (const double v : values) {
    ASSERT_EQ(*end, ',');
    EXPECT_EQ(std::strtod(end + 1, &end), v);
  }
  EXPECT_EQ(std::string(end), "\n");
}

TEST(HeatBalanceCsv, GroupColumnsThenTotals) {
  const std::string base = freshFolder() + "/run";
  HeatBalanceCsv balance(base, {"inlet", "wall, outer", "top"});
  balance.addRow(2.5, {10.0, -4.0, -6.5}, 1.0, 0.25, 0.25);
  balance.publish();
  EXPECT_EQ(readFile(balance.path()),
            "time,inlet,\"wall, outer\",top,source,stored,imbalance\n"
            "2.5,10,-4,-6.5,1,0.25,0.25\n");
  EXPECT_THROW(balance.addRow(3.0, {1.0, 2.0}, 0.0, 0.0, 0.0), std::invalid_argument);
}

TEST(ProbeCsv, AnUnwritablePathIsAnInputErrorNamingIt) {
  const std::string base = freshFolder() + "/no/such/folder/run";
  try {
    ProbeCsv probes(base, {{0, 0, 0}});
    ADD_FAILURE() << "no error";
  } catch (const InputError& e) {
    EXPECT_EQ(e.file(), base + "_probes.csv");
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace thermal

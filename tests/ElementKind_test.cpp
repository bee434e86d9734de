#include "ElementKind.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "FeModel.h"
#include "test_util.h"

using test_util::kindLabel;

// The facts every other table takes from the element-kind table.

namespace {

// Gmsh .pos list records: S (scalar), the family letter, the order mark.
char familyLetter(RefDomain domain) {
  switch (domain) {
    case RefDomain::Line: return 'L';
    case RefDomain::Triangle: return 'T';
    case RefDomain::Quadrilateral: return 'Q';
    case RefDomain::Tetrahedron: return 'S';
    case RefDomain::Point: return 'P';
    case RefDomain::Hexahedron:
    case RefDomain::Prism:
    case RefDomain::Pyramid: break;  // no classic record
  }
  return '?';
}

}  // namespace

TEST(ElementKinds, AscendingCodesAndFindEveryOne) {
  for (int k = 0; k < N_ELEMENT_KINDS; ++k) {
    const ElementKind& kind = ELEMENT_KINDS[k];
    SCOPED_TRACE(kindLabel(kind));
    EXPECT_EQ(&kind, findElementKind(kind.code));
    if (k > 0) {
      EXPECT_LT(ELEMENT_KINDS[k - 1].code, kind.code);
    }
  }
  EXPECT_EQ(ELEMENT_CODE_LIMIT, ELEMENT_KINDS[N_ELEMENT_KINDS - 1].code + 1);
}

// A facet is one dimension lower and of the same order; only the point
// has none, so it is the one kind that cannot be a domain.
TEST(ElementKinds, FacetsAndDomainKinds) {
  for (int k = 0; k < N_ELEMENT_KINDS; ++k) {
    const ElementKind& kind = ELEMENT_KINDS[k];
    SCOPED_TRACE(kindLabel(kind));
    if (!findClassicKind(kind.code)) {  // the full solver's kinds: never a classic domain
      EXPECT_EQ(nullptr, findDomainKind(kind.code));
      continue;
    }
    const ElementKind* facet = facetKind(kind);
    if (kind.nDim == 0) {
      EXPECT_EQ(nullptr, facet);
      EXPECT_EQ(nullptr, findDomainKind(kind.code));
      continue;
    }
    ASSERT_NE(nullptr, facet);
    EXPECT_EQ(kind.nDim - 1, facet->nDim);
    if (facet->nDim > 0) {
      EXPECT_EQ(kind.order, facet->order);
    }
    EXPECT_EQ(&kind, findDomainKind(kind.code));
  }
  EXPECT_EQ("1, 2, 3, 4, 8, 9, 10 or 11", domainKindCodes());
  for (int code : {0, 5, 12, 15, 16}) EXPECT_EQ(nullptr, findDomainKind(code)) << code;
}

TEST(ElementKinds, ResultRecordNamesFamilyAndOrder) {
  for (int k = 0; k < N_ELEMENT_KINDS; ++k) {
    const ElementKind& kind = ELEMENT_KINDS[k];
    SCOPED_TRACE(kindLabel(kind));
    if (!findDomainKind(kind.code)) {
      EXPECT_EQ(nullptr, kind.posRecord);
      continue;
    }
    ASSERT_NE(nullptr, kind.posRecord);
    const std::string want = {'S', familyLetter(kind.domain), kind.order == 2 ? '2' : ' '};
    EXPECT_EQ(want, kind.posRecord);
  }
}

// The banner lists, one line each, exactly the codes that can be a domain.
TEST(ElementKinds, BannerListsTheDomainKinds) {
  const std::string empty = "$Nodes\n0\n$EndNodes\n$Elements\n0\n$EndElements\n";
  FeModel m(const_cast<char*>("banner.msh"), empty.data(), empty.size());
  testing::internal::CaptureStdout();
  m.display();
  const std::string out = testing::internal::GetCapturedStdout();
  m.deleteModel();
  std::string codes;
  for (const std::string& line : test_util::splitLines(out)) {
    const std::size_t dashes = line.find("--- ");
    if (dashes == std::string::npos) continue;
    std::istringstream in(line.substr(dashes + 4));
    int code = 0;
    in >> code;
    codes += (codes.empty() ? "" : ", ") + std::to_string(code);
  }
  const std::size_t last = codes.rfind(", ");
  ASSERT_NE(std::string::npos, last);
  codes.replace(last, 2, " or ");
  EXPECT_EQ(domainKindCodes(), codes);
}

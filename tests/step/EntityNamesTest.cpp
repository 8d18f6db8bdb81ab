// The naming rule: names from a file made valid entity names, the same way
// every time, and unique among siblings.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "vel/frame/Document.h"
#include "vel/step/EntityNames.h"

namespace {

using vel::step::CleanName;
using vel::step::kMaxNameBytes;

struct NameCase {
  const char* name;
  std::u16string raw;
  std::string clean;
};
void PrintTo(const NameCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class CleanNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(CleanNameTest, GivesAValidNameByTheRule) {
  const std::string clean = CleanName(GetParam().raw);
  EXPECT_EQ(clean, GetParam().clean);
  if (!clean.empty()) {
    EXPECT_EQ(vel::CheckEntityName(clean), vel::Status());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, CleanNameTest,
    ::testing::Values(NameCase{"plain", u"Bolt.1", "Bolt.1"},
                      NameCase{"blanksAtTheEndsDropped", u" \t Bolt \r\n", "Bolt"},
                      NameCase{"slashReplaced", u"Plate/Assembly", "Plate_Assembly"},
                      NameCase{"aRunBecomesOne", u"Bolt M6 / long", "Bolt_M6_long"},
                      NameCase{"controlCharacters",
                               u"a\x01\x1f\x7f"
                               u"b",
                               "a_b"},
                      NameCase{"nonAsciiKept",
                               u"Carter \u00f8"
                               "60 \u6b6f\u8eca",
                               "Carter_\xc3\xb8"
                               "60_\xe6\xad\xaf\xe8\xbb\x8a"},
                      NameCase{"surrogatePairKept", u"gear\U0001F527", "gear\xf0\x9f\x94\xa7"},
                      NameCase{"loneSurrogateReplaced",
                               std::u16string(u"a") + char16_t(0xD800) + u"b", "a_b"},
                      NameCase{"onlyBlanks", u" \t ", ""}, NameCase{"empty", u"", ""}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

TEST(CleanNameTest, CutsALongNameOnACharacterBoundary) {
  // "x", then two-byte characters: the one that would end past the limit is left out.
  std::u16string raw = u"x";
  std::string whole = "x";
  for (std::size_t i = 0; i < kMaxNameBytes; ++i) {
    raw += u'\u00f8';
    whole += "\xc3\xb8";
  }
  const std::string clean = CleanName(raw);
  EXPECT_EQ(clean, whole.substr(0, kMaxNameBytes - 1));
  // With the suffix of more siblings than memory holds, it is still a valid name.
  EXPECT_EQ(vel::CheckEntityName(clean + "#" + std::string(15, '9')), vel::Status());
}

struct SiblingsCase {
  const char* name;
  std::vector<std::string> names;
  std::vector<std::string> claimed;
};
void PrintTo(const SiblingsCase& iCase, std::ostream* oOut) {
  *oOut << iCase.name;
}

class SiblingNamesTest : public ::testing::TestWithParam<SiblingsCase> {};

TEST_P(SiblingNamesTest, TheFirstKeepsItsNameTheOthersTakeTheFirstFreeSuffix) {
  vel::step::SiblingNames siblings;
  std::vector<std::string> claimed;
  for (const std::string& name : GetParam().names) claimed.push_back(siblings.Claim(name));
  EXPECT_EQ(claimed, GetParam().claimed);
}

INSTANTIATE_TEST_SUITE_P(
    Siblings, SiblingNamesTest,
    ::testing::Values(
        SiblingsCase{"distinct", {"Bolt", "Nut"}, {"Bolt", "Nut"}},
        SiblingsCase{"repeated", {"Bolt", "Bolt", "Bolt"}, {"Bolt", "Bolt#2", "Bolt#3"}},
        SiblingsCase{"aSuffixTakenByTheFile",
                     {"Bolt", "Bolt#2", "Bolt", "Bolt"},
                     {"Bolt", "Bolt#2", "Bolt#3", "Bolt#4"}},
        SiblingsCase{
            "aSuffixedNameRepeated", {"Bolt", "Bolt", "Bolt#2"}, {"Bolt", "Bolt#2", "Bolt#2#2"}}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

TEST(SiblingNamesTest, TenThousandOfOneNameAreAllDistinct) {
  vel::step::SiblingNames siblings;
  std::string last;
  for (int i = 0; i < 10000; ++i) last = siblings.Claim("Cell");
  EXPECT_EQ(last, "Cell#10000");
}

TEST(PrintableTest, ShowsControlCharactersAsEscapes) {
  EXPECT_EQ(vel::step::Printable("Pin\x1b[31m.stp\n"), "Pin\\x1b[31m.stp\\x0a");
  EXPECT_EQ(vel::step::Printable("Carter \xc3\xb8"), "Carter \xc3\xb8");
}

}  // namespace

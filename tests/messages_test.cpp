// Every message exists in both languages with the same conversions, and the
// English texts reach the console as written, whatever its encoding.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "report/messages.h"
#include "support.h"

namespace {

// The conversions of a format ("%d", "%02x", "%s", ...), in order.
std::vector<std::string> conversions(std::string_view f) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    std::size_t j = i + 1;
    while (j < f.size() && f[j] >= '0' && f[j] <= '9') ++j;
    if (j < f.size()) out.emplace_back(f.substr(i, j - i + 1));
    i = j;
  }
  return out;
}

TEST(Messages, EveryMessageHasBothLanguagesWithTheSameConversions) {
  std::vector<const sqrp::Message*> all(std::begin(sqrp::msg::kAllMessages), std::end(sqrp::msg::kAllMessages));
  for (const sqrp::Message& m : sqrp::msg::kUsage) all.push_back(&m);
  ASSERT_GT(all.size(), 60u);
  for (const sqrp::Message* m : all) {
    EXPECT_FALSE(m->ja.empty());
    EXPECT_FALSE(m->en.empty()) << m->ja;
    EXPECT_EQ(conversions(m->ja), conversions(m->en)) << m->ja << " / " << m->en;
  }
}

TEST(Messages, EnglishTextsAreAscii) {
  for (const sqrp::Message* m : sqrp::msg::kAllMessages)
    for (unsigned char c : m->en) EXPECT_LT(c, 0x80) << m->en;
}

TEST(Messages, ConversionsAreCountedAsTheConsoleReadsThem) {
  EXPECT_EQ(conversions("%dトラックの%d小節目"), (std::vector<std::string>{"%d", "%d"}));
  EXPECT_EQ(conversions("\n%10c%02x %s"), (std::vector<std::string>{"%10c", "%02x", "%s"}));
}

}  // namespace

// Every message exists in both languages and shows the same arguments the
// same way in each, as the converter's own formatter renders them; the
// English texts are ASCII, so they reach the console as written, whatever
// its encoding.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "sqrp/messages.h"
#include "sqrp/sqrp.h"
#include "support.h"

namespace {

using sqrp::api::Argument;

constexpr std::size_t kProbedArguments = 12;

// How a format shows each of its first arguments, found by formatting it
// with sqrp::api::format_message and changing one argument at a time: does
// the text change with the number (0x41 to 0x42), with a number that is the
// same byte (0x41 to 0x141: a character conversion does not change), with the
// text ("a" to "b"), and by how many bytes it grows from 10 to 1000000 (the
// base and the width of a number conversion).
struct Use {
  bool number = false, wide_number = false, text = false;
  long long growth = 0;
  bool operator==(const Use&) const = default;
};

std::vector<Argument> probe_arguments() {
  std::vector<Argument> args(kProbedArguments);
  for (Argument& a : args) {
    a.type = Argument::Type::name;
    a.number = 0x41;
    a.text = "a";
  }
  return args;
}

std::array<Use, kProbedArguments> uses(std::string_view format) {
  std::array<Use, kProbedArguments> out;
  const std::vector<Argument> base = probe_arguments();
  const std::string shown = sqrp::api::format_message(format, base);
  for (std::size_t k = 0; k < kProbedArguments; ++k) {
    auto with = [&](long long number, std::string_view text) {
      std::vector<Argument> args = base;
      args[k].number = number;
      args[k].text = text;
      return sqrp::api::format_message(format, args);
    };
    out[k].number = with(0x42, "a") != shown;
    out[k].wide_number = with(0x141, "a") != shown;
    out[k].text = with(0x41, "b") != shown;
    out[k].growth = static_cast<long long>(with(1000000, "a").size()) - static_cast<long long>(with(10, "a").size());
  }
  return out;
}

std::vector<const sqrp::Message*> all_messages() {
  std::vector<const sqrp::Message*> all(std::begin(sqrp::msg::kAllMessages), std::end(sqrp::msg::kAllMessages));
  for (const sqrp::Message& m : sqrp::msg::kUsage) all.push_back(&m);
  return all;
}

TEST(Messages, EveryMessageShowsTheSameArgumentsTheSameWayInBothLanguages) {
  const auto all = all_messages();
  ASSERT_GT(all.size(), 60u);
  int with_arguments = 0;
  for (const sqrp::Message* m : all) {
    SCOPED_TRACE(std::string(m->id));
    EXPECT_FALSE(m->ja.empty());
    EXPECT_FALSE(m->en.empty()) << m->ja;
    const auto ja = uses(m->ja);
    const auto en = uses(m->en);
    for (std::size_t k = 0; k < kProbedArguments; ++k) {
      EXPECT_EQ(ja[k].number, en[k].number) << "argument " << k + 1 << ": " << m->ja << " / " << m->en;
      EXPECT_EQ(ja[k].wide_number, en[k].wide_number) << "argument " << k + 1 << ": " << m->ja << " / " << m->en;
      EXPECT_EQ(ja[k].text, en[k].text) << "argument " << k + 1 << ": " << m->ja << " / " << m->en;
      EXPECT_EQ(ja[k].growth, en[k].growth) << "argument " << k + 1 << ": " << m->ja << " / " << m->en;
    }
    // No message reads past the arguments probed.
    EXPECT_FALSE(ja.back().number || ja.back().text) << m->ja;
    if (ja[0].number || ja[0].text) ++with_arguments;
  }
  // The probe sees the arguments at all: many messages have some.
  EXPECT_GT(with_arguments, 20);
}

TEST(Messages, EnglishTextsAreAscii) {
  for (const sqrp::Message* m : sqrp::msg::kAllMessages)
    for (unsigned char c : m->en) EXPECT_LT(c, 0x80) << m->en;
}

}  // namespace

// The shared dropout rule (tests/dropout.h) gives every case of its table
// (tests/dropout_cases.txt) the verdict the table names; dropout_test.py
// runs the same cases through the Python rule.
#include "tests/dropout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

int32_t Expected(int64_t t, size_t c) {
  const int64_t v = ((t * 7919 + int64_t(c + 1) * 1000003) % 4194303 + 1) * 256;
  return int32_t(c == 1 ? -v : v);
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

std::vector<int64_t> Numbers(const std::string& text, char sep) {
  std::vector<int64_t> out;
  std::istringstream in(text);
  for (std::string n; std::getline(in, n, sep);) out.push_back(std::atoll(n.c_str()));
  return out;
}

// The expected output of `span` frames (two channels) with the case's edits
// made, as the table describes them.
std::vector<int32_t> MakeCase(const dropout::Rule& rule, int64_t span, const std::vector<std::string>& edits) {
  std::vector<int32_t> out(size_t(span) * 2);
  for (int64_t t = 0; t < span; ++t)
    for (size_t c = 0; c < 2; ++c) out[size_t(t) * 2 + c] = Expected(t, c);
  for (const std::string& edit : edits) {
    const std::string kind = edit.substr(0, edit.find(':'));
    const std::vector<int64_t> a = Numbers(edit.substr(kind.size() + 1), ':');
    for (int64_t t = a[0]; t < a[1]; ++t)
      for (size_t c = 0; c < 2; ++c) {
        int32_t& s = out[size_t(t) * 2 + c];
        if (kind == "silent") {
          if (a.size() < 3 || a[2] == int64_t(c)) s = 0;
        } else if (kind == "stale") {
          s = t >= 2 * rule.half ? out[size_t(t - 2 * rule.half) * 2 + c] : 0;
        } else if (kind == "gain") {
          s = int32_t(FloorDiv(int64_t(s) * a[2], a[3]));
        } else if (kind == "late") {
          s = Expected(t - a[2], c);
        } else if (kind == "next") {
          s = Expected(t + rule.half, c);
        } else {
          ADD_FAILURE() << "unknown edit " << edit;
        }
      }
  }
  return out;
}

TEST(Dropout, EveryCaseOfTheTableGetsItsVerdict) {
  const dropout::Rule rule = dropout::TableRule();
  ASSERT_GT(rule.half, 0);
  ASSERT_GT(rule.longest, 0);
  ASSERT_GT(rule.shareDen, 0);
  std::istringstream table(kDropoutCases);
  int cases = 0;
  for (std::string line; std::getline(table, line);) {
    std::istringstream words(line);
    std::string verdict, name, reported;
    int64_t span = 0;
    if (!(words >> verdict) || (verdict != "pass" && verdict != "fail")) continue;
    ASSERT_TRUE(words >> name >> span >> reported) << line;
    std::vector<std::string> edits;
    for (std::string e; words >> e;) edits.push_back(e);
    std::vector<dropout::Missed> missed;
    if (reported != "-") {
      std::istringstream runs(reported);
      for (std::string r; std::getline(runs, r, ',');) {
        const std::vector<int64_t> n = Numbers(r, ':');
        missed.push_back({n[0] * rule.half, n[1], n.size() > 2 ? n[2] : 0});
      }
    }
    const std::vector<int32_t> out = MakeCase(rule, span, edits);
    const auto right = [&](size_t t) {
      return out[2 * t] == Expected(int64_t(t), 0) && out[2 * t + 1] == Expected(int64_t(t), 1);
    };
    const dropout::Verdict v = dropout::Judge(rule, out, 2, 0, span, right, missed);
    std::string faults;
    for (const std::string& f : v.faults) faults += f + "; ";
    EXPECT_EQ(v.ok(), verdict == "pass") << name << ": " << faults;
    ++cases;
  }
  EXPECT_GE(cases, 30);
}

// A reported half placed before the output's first frame is stale as
// silence there; a run given in two reports in a row is one run.
TEST(Dropout, HalvesBeforeTheOutputAndRunsInTwoReports) {
  const dropout::Rule rule = dropout::TableRule();
  const int64_t span = 8 * rule.half;
  std::vector<int32_t> out(size_t(span) * 2, 0);
  const auto silentRight = [](size_t) { return true; };
  EXPECT_TRUE(dropout::Judge(rule, out, 2, 0, span, silentRight, {{-rule.half, 1}}).ok());
  const std::vector<dropout::Missed> split = {{0, rule.longest}, {rule.longest * rule.half, 1}};
  const dropout::Verdict v = dropout::Judge(rule, out, 2, 0, span, silentRight, split);
  EXPECT_FALSE(v.ok());
}

}  // namespace

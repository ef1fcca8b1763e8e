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

namespace {

// A loop play made up here: passes of a range of 20000 frames (the table's
// expected signal from its frame 0), each after the gap before it, with
// the case's edits on the card's frames.
struct LoopCase {
  const char* name;
  bool seamless;
  std::vector<int64_t> gaps;  // silence before each pass
  std::vector<std::string> edits;
  std::vector<dropout::Missed> reported;  // in every pass
  bool passes;
};

constexpr int64_t kLoopRange = 20000;
// The units' restart of these loops: a gap of 4000 to 8000 frames.
const dropout::LoopGap kLoopGap{4000, 8000};

std::vector<int32_t> MakeLoop(const LoopCase& lc) {
  std::vector<int32_t> out;
  for (int64_t gap : lc.gaps) {
    out.resize(out.size() + size_t(gap) * 2, 0);
    for (int64_t i = 0; i < kLoopRange; ++i)
      for (size_t c = 0; c < 2; ++c) out.push_back(Expected(i, c));
  }
  out.resize(out.size() + 2 * 1000, 0);
  for (const std::string& edit : lc.edits) {
    const std::string kind = edit.substr(0, edit.find(':'));
    const std::vector<int64_t> a = Numbers(edit.substr(kind.size() + 1), ':');
    for (int64_t t = a[0]; t < a[1]; ++t)
      for (size_t c = 0; c < 2; ++c) {
        int32_t& s = out[size_t(t) * 2 + c];
        if (kind == "silent") s = 0;
        else if (kind == "sound") s = Expected(t + 7777, c);
        else if (kind == "from") s = Expected(t - a[0] + a[2], c);  // the range from its frame a[2]
        else ADD_FAILURE() << "unknown edit " << edit;
      }
  }
  return out;
}

}  // namespace

// The loop judge finds every pass in order: a plain loop's passes each
// after a gap of silence, a seamless loop's back to back; sound that
// begins no pass, passes that overlap or touch in a plain loop, a gap in
// a seamless one, too few passes, and a plain loop's gap shorter or longer
// than the units' restart (a pass lost as silence among them) fail. Pass
// starts: 3000, 28000, 55000.
TEST(Dropout, TheLoopJudgeFindsEveryPassInOrder) {
  const dropout::Rule rule = dropout::TableRule();
  const std::vector<LoopCase> cases = {
      {"plain: three passes with gaps", false, {3000, 5000, 7000}, {}, {}, true},
      {"seamless: three passes back to back", true, {3000, 0, 0}, {}, {}, true},
      {"plain: a late-filled head reported", false, {3000, 5000, 7000}, {"silent:28000:28300"}, {{0, 0, 448}}, true},
      {"plain: a late-filled head unreported", false, {3000, 5000, 7000}, {"silent:28000:28300"}, {}, false},
      {"plain: the second pass lost behind a head that matches nothing", false, {3000, 5000, 7000},
       {"sound:28000:28016"}, {}, false},
      {"plain: the second pass lost, played from its frame 9000", false, {3000, 5000, 7000},
       {"from:28000:48000:9000"}, {}, false},
      {"plain: a click in a gap", false, {3000, 5000, 7000}, {"sound:25000:25010"}, {}, false},
      {"plain: no gap between two passes", false, {3000, 0, 7000}, {}, {}, false},
      {"seamless: a gap between two passes", true, {3000, 2000, 0}, {}, {}, false},
      {"plain: two passes, three asked", false, {3000, 5000}, {}, {}, false},
      {"plain: the second of four passes silent", false, {3000, 5000, 7000, 5000}, {"silent:28000:48000"}, {},
       false},
      {"plain: a gap of 10 ms", false, {3000, 480, 7000}, {}, {}, false},
      {"plain: a gap of 4 s", false, {3000, 192000, 7000}, {}, {}, false},
      {"plain: silence longer than a gap after the last pass", false, {3000, 5000, 7000, 5000},
       {"silent:80000:100000"}, {}, false},
  };
  for (const LoopCase& lc : cases) {
    const std::vector<int32_t> got = MakeLoop(lc);
    const dropout::LoopVerdict v = dropout::JudgeLoop(
        rule, got, 2, int64_t(got.size() / 2), kLoopRange, lc.seamless, kLoopGap, 3,
        [](int64_t i, size_t c) { return Expected(i, c); },
        [&](size_t) { return lc.reported; });
    std::string faults;
    for (const std::string& f : v.faults) faults += f + "; ";
    EXPECT_EQ(v.ok(), lc.passes) << lc.name << ": " << faults;
  }
}

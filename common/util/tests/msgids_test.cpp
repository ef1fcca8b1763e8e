// The program's sources against its string table: every message id the
// code shows (a number or a named constant handed to the message-box
// routines, and every constant named as a message, text or undo-name id)
// has a text, so that no box a person meets comes up empty. The sources
// are read from the tree the test was built from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "common/util/strtab.h"

namespace fs = std::filesystem;

namespace {

struct Sources {
  std::map<std::string, std::string> files;               // path -> text
  std::map<std::string, std::set<unsigned long>> values;  // constant name -> values given it
};

bool IsProgramSource(const fs::path& p) {
  const std::string s = p.generic_string();
  if (s.find("/tests/") != std::string::npos) return false;
  return p.extension() == ".cpp" || p.extension() == ".h";
}

Sources ReadSources() {
  Sources src;
  const std::regex constant(R"(\b(k\w+)\s*=\s*(\d+)\b)");
  for (const char* dir : {"mixer", "common"})
    for (const auto& e : fs::recursive_directory_iterator(fs::path(HRL_SOURCE_DIR) / dir)) {
      if (!e.is_regular_file() || !IsProgramSource(e.path())) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      const std::string s = text.str();
      for (std::sregex_iterator m(s.begin(), s.end(), constant), end; m != end; ++m)
        src.values[(*m)[1]].insert(std::stoul((*m)[2]));
      src.files[e.path().generic_string()] = s;
    }
  return src;
}

// Ids shown, each with where it was seen.
std::map<unsigned long, std::string> ShownIds(const Sources& src) {
  std::map<unsigned long, std::string> shown;
  // The message-box routines' id argument: MessageBoxById's second, the
  // mixer host's Message and UnitMessage's first.
  const std::regex call(
      R"(\b(?:MessageBoxById\s*\([^,()]*(?:\([^()]*\))?[^,()]*,|(?:\.|->)Message\s*\(|UnitMessage\s*\()\s*([A-Za-z_]\w*|\d+))");
  const std::regex named(R"(\b((?:kMsg|kIds|kUndo)\w*)\s*=\s*(\d+))");
  for (const auto& [path, s] : src.files) {
    for (std::sregex_iterator m(s.begin(), s.end(), call), end; m != end; ++m) {
      const std::string arg = (*m)[1];
      if (std::isdigit(static_cast<unsigned char>(arg[0]))) {
        shown.emplace(std::stoul(arg), path);
      } else if (auto v = src.values.find(arg); v != src.values.end()) {
        for (unsigned long id : v->second) shown.emplace(id, path + ": " + arg);
      }
    }
    for (std::sregex_iterator m(s.begin(), s.end(), named), end; m != end; ++m)
      shown.emplace(std::stoul((*m)[2]), path + ": " + (*m)[1].str());
  }
  return shown;
}

}  // namespace

TEST(MessageIds, EveryIdTheProgramShowsHasAText) {
  const Sources src = ReadSources();
  ASSERT_GT(src.files.size(), 100u) << "no program sources under " << HRL_SOURCE_DIR;
  const auto shown = ShownIds(src);
  // Ids the code shows through its own named constants are among them.
  for (unsigned long id : {338ul, 343ul, 244ul}) EXPECT_TRUE(shown.count(id)) << id;
  for (const auto& [id, where] : shown)
    EXPECT_STRNE(StrText(static_cast<uint32_t>(id)), "") << "message " << id << " (" << where << ")";
}

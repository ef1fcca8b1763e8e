// The program's sources against its string table: every message id the
// code shows (a number or a named constant handed to the message-box
// routines, and every constant named as a message, text or undo-name id)
// has a text, so that no box a person meets comes up empty. The sources
// are read from the tree the test was built from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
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

bool IdChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool Digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

size_t SkipBlanks(const std::string& s, size_t i) {
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}
// The identifier or decimal number at i (empty when neither).
std::string TokenAt(const std::string& s, size_t i) {
  size_t j = i;
  while (j < s.size() && IdChar(s[j])) ++j;
  return s.substr(i, j - i);
}

// Every "NAME = NUMBER" whose NAME begins with `prefix`, with a word
// boundary before it; fn(name, number).
template <typename Fn> void ForEachConstant(const std::string& s, const std::string& prefix, Fn fn) {
  for (size_t i = s.find(prefix); i != std::string::npos; i = s.find(prefix, i + 1)) {
    if (i > 0 && IdChar(s[i - 1])) continue;
    const std::string name = TokenAt(s, i);
    size_t j = SkipBlanks(s, i + name.size());
    if (j >= s.size() || s[j] != '=' || (j + 1 < s.size() && s[j + 1] == '=')) continue;
    j = SkipBlanks(s, j + 1);
    const std::string number = TokenAt(s, j);
    if (number.empty() || !std::all_of(number.begin(), number.end(), Digit)) continue;
    fn(name, std::stoul(number));
  }
}

Sources ReadSources() {
  Sources src;
  for (const char* dir : {"mixer", "common"})
    for (const auto& e : fs::recursive_directory_iterator(fs::path(HRL_SOURCE_DIR) / dir)) {
      if (!e.is_regular_file() || !IsProgramSource(e.path())) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      const std::string s = text.str();
      ForEachConstant(s, "k", [&](const std::string& name, unsigned long v) { src.values[name].insert(v); });
      src.files[e.path().generic_string()] = s;
    }
  return src;
}

// The argument of a call: after `open` (the call's name and its
// parenthesis), skipping `skip` arguments at the call's own level.
std::string Argument(const std::string& s, size_t open, int skip) {
  size_t i = open;
  int depth = 0;
  while (skip > 0 && i < s.size()) {
    const char c = s[i++];
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) return "";
    if (c == ',' && depth == 0) --skip;
  }
  i = SkipBlanks(s, i);
  const std::string token = TokenAt(s, i);
  // A member, a call or an expression is not a constant of its own.
  const size_t after = SkipBlanks(s, i + token.size());
  return after < s.size() && (s[after] == ',' || s[after] == ')') ? token : "";
}

// Ids shown, each with where it was seen.
std::map<unsigned long, std::string> ShownIds(const Sources& src) {
  std::map<unsigned long, std::string> shown;
  // The message-box routines' id argument: MessageBoxById's second, the
  // mixer host's Message and UnitMessage's first.
  struct Call {
    const char* name;
    int skip;
  };
  const Call calls[] = {{"MessageBoxById(", 1}, {".Message(", 0}, {"->Message(", 0}, {"UnitMessage(", 0}};
  for (const auto& [file, s] : src.files) {
    const std::string& path = file;
    for (const Call& call : calls) {
      const std::string name = call.name;
      for (size_t i = s.find(name); i != std::string::npos; i = s.find(name, i + 1)) {
        if (i > 0 && IdChar(s[i - 1]) && IdChar(name[0])) continue;
        const std::string arg = Argument(s, i + name.size(), call.skip);
        if (arg.empty()) continue;
        if (Digit(arg[0])) {
          shown.emplace(std::stoul(arg), path);
        } else if (auto v = src.values.find(arg); v != src.values.end()) {
          for (unsigned long id : v->second) shown.emplace(id, path + ": " + arg);
        }
      }
    }
    for (const char* prefix : {"kMsg", "kIds", "kUndo"})
      ForEachConstant(s, prefix, [&](const std::string& n, unsigned long v) { shown.emplace(v, path + ": " + n); });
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

#include "common/util/win32/profile_win.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// True when text is ASCII without control characters: names that compare
// alike by the profile functions' rules exactly when their ASCII case
// folds are equal.
bool PlainText(const char* text) {
  for (const char* p = text; *p; ++p)
    if (static_cast<unsigned char>(*p) < 0x20 || static_cast<unsigned char>(*p) > 0x7E) return false;
  return true;
}

// A section or key name that the profile functions take as it is (they
// trim spaces around names) and compare as plain ASCII.
bool PlainName(const char* name) {
  if (!name || !*name || !PlainText(name)) return false;
  return name[0] != ' ' && name[std::strlen(name) - 1] != ' ';
}

std::string Folded(const char* text, size_t length) {
  std::string out(text, length);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A value as the profile functions keep it. `ask` marks one whose
// delivery (quote stripping, code page conversion) is left to them.
struct CachedValue {
  std::string text;
  bool ask = false;
  bool written = true;  // false for a line without '=', which the functions do not take as a key
};

// A file's first section of each name (the one the profile functions
// search), by folded name, its first entry of each folded key.
struct CachedFile {
  bool ask = false;  // names outside plain ASCII: every read goes to the file
  std::map<std::string, std::map<std::string, CachedValue>> sections;
};

// Calls read(buffer, size) with growing buffers until the double-NUL list
// it fills was not cut (those calls return size - 2 when it was).
template <class Read>
std::vector<char> ReadList(Read read) {
  std::vector<char> buf(4096);
  for (;;) {
    const DWORD n = read(buf.data(), static_cast<DWORD>(buf.size()));
    if (n + 2 < buf.size() || buf.size() >= (1u << 24)) {
      buf.resize(std::min<size_t>(n, buf.size() - 2));
      buf.push_back('\0');
      return buf;
    }
    buf.resize(buf.size() * 4);
  }
}

// Calls f(item) for each NUL-ended item of a list.
template <class F>
void ForEachItem(const std::vector<char>& list, F f) {
  for (size_t i = 0; i < list.size() && list[i];) {
    const char* item = list.data() + i;
    const size_t length = std::strlen(item);
    f(item, length);
    i += length + 1;
  }
}

// False when a key is not plain ASCII (it might then match a request
// that its folded text does not).
bool LoadSection(const char* file, const char* name, std::map<std::string, CachedValue>& keys) {
  bool plain = true;
  const std::vector<char> lines = ReadList([&](char* buf, DWORD size) {
    return GetPrivateProfileSectionA(name, buf, size, file);
  });
  ForEachItem(lines, [&](const char* line, size_t length) {
    const char* eq = static_cast<const char*>(std::memchr(line, '=', length));
    const size_t keyLength = eq ? static_cast<size_t>(eq - line) : length;
    CachedValue value;
    // A line without '=' is a key without a value: its reads give "".
    if (eq) value.text.assign(eq + 1, length - keyLength - 1);
    value.written = eq != nullptr;
    value.ask = !PlainText(value.text.c_str()) ||
                (!value.text.empty() && (value.text[0] == '"' || value.text[0] == '\''));
    const std::string folded = Folded(line, keyLength);
    if (!PlainText(folded.c_str())) plain = false;
    keys.emplace(folded, std::move(value));
  });
  return plain;
}

CachedFile LoadFile(const char* file) {
  CachedFile cached;
  const std::vector<char> names = ReadList([&](char* buf, DWORD size) {
    return GetPrivateProfileSectionNamesA(buf, size, file);
  });
  ForEachItem(names, [&](const char* name, size_t length) {
    if (!PlainText(name)) cached.ask = true;
    const std::string folded = Folded(name, length);
    if (cached.ask || cached.sections.count(folded)) return;
    if (!LoadSection(file, name, cached.sections[folded])) cached.ask = true;
  });
  if (cached.ask) cached.sections.clear();
  return cached;
}

class WinProfile : public Profile {
 public:
  int GetString(const char* file, const char* section, const char* key, char* buf,
                int size) override {
    if (buf == nullptr || size < 1) return 0;
    buf[0] = '\0';
    const CachedValue* value = nullptr;
    switch (Lookup(file, section, key, &value)) {
      case kEmpty:
        return 0;
      case kValue: {
        const size_t n = std::min(value->text.size(), static_cast<size_t>(size - 1));
        std::memcpy(buf, value->text.data(), n);
        buf[n] = '\0';
        return static_cast<int>(n);
      }
      case kAsk:
        break;
    }
    return static_cast<int>(
        GetPrivateProfileStringA(section, key, "", buf, static_cast<DWORD>(size), file));
  }
  bool HasKey(const char* file, const char* section, const char* key) override {
    const CachedValue* value = nullptr;
    switch (Lookup(file, section, key, &value)) {
      case kEmpty: return false;
      case kValue: return value->written;
      case kAsk: break;
    }
    // The profile functions give the default only for a key that is not
    // there; no value in a file holds a control character.
    char buf[4] = {};
    GetPrivateProfileStringA(section, key, "\x01", buf, sizeof buf, file);
    return std::strcmp(buf, "\x01") != 0;
  }
  void WriteString(const char* file, const char* section, const char* key,
                   const char* value) override {
    files_.clear();
    WritePrivateProfileStringA(section, key, value, file);
  }
  void SetCaching(bool on) {
    caching_ = on;
    files_.clear();
  }

 private:
  enum Answer { kAsk, kEmpty, kValue };

  // How a read of the key is answered: from the file, with "", or with
  // *value.
  Answer Lookup(const char* file, const char* section, const char* key, const CachedValue** value) {
    if (!caching_ || !file || !PlainName(section) || !PlainName(key) || *key == ';') return kAsk;
    const std::string fileId = Folded(file, std::strlen(file));
    auto f = files_.find(fileId);
    if (f == files_.end()) f = files_.emplace(fileId, LoadFile(file)).first;
    if (f->second.ask) return kAsk;
    auto s = f->second.sections.find(Folded(section, std::strlen(section)));
    if (s == f->second.sections.end()) return kEmpty;
    auto k = s->second.find(Folded(key, std::strlen(key)));
    if (k == s->second.end()) return kEmpty;
    if (k->second.ask) return kAsk;
    *value = &k->second;
    return kValue;
  }

  bool caching_ = false;
  std::map<std::string, CachedFile> files_;  // by folded file name
};

WinProfile& TheWinProfile() {
  static WinProfile profile;
  return profile;
}

}  // namespace

Profile& WindowsProfile() { return TheWinProfile(); }

void SetWindowsProfileCaching(bool on) { TheWinProfile().SetCaching(on); }

#include "update/manifest_file_list.h"

#include <json/reader.h>

namespace update {
namespace {

constexpr std::size_t kMaxDepth = 64;

// A walk over the document's structure as the JSON reader tokenises it:
// strings end at the first unescaped quote, and nothing else needs reading
// to find where an object, list or value ends. Anything it does not expect
// ends the walk (the whole text is read instead).
class Walk {
 public:
  explicit Walk(std::string_view text) : text_(text) {}

  std::size_t at() const { return at_; }
  bool AtEnd() const { return at_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[at_]; }

  // The reader's spaces.
  void SkipSpaces() {
    while (!AtEnd()) {
      const char c = text_[at_];
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return;
      ++at_;
    }
  }

  bool Take(char c) {
    if (Peek() != c || AtEnd()) return false;
    ++at_;
    return true;
  }

  // A string from its opening quote; `escaped` tells whether it held a
  // backslash.
  bool String(bool* escaped) {
    if (!Take('"')) return false;
    *escaped = false;
    while (!AtEnd()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c == '\\') {
        *escaped = true;
        if (AtEnd()) return false;
        ++at_;
      }
    }
    return false;
  }

  // An object or list from its opening bracket to the one that closes it,
  // `depth` brackets deep already.
  bool Nested(std::size_t depth) {
    std::string open;
    do {
      const char c = Peek();
      if (AtEnd() || c == '/') return false;  // comments: the reader's own rules
      if (c == '"') {
        bool escaped = false;
        if (!String(&escaped)) return false;
        continue;
      }
      ++at_;
      if (c == '{' || c == '[') {
        if (depth + open.size() >= kMaxDepth) return false;
        open.push_back(c == '{' ? '}' : ']');
      } else if (c == '}' || c == ']') {
        if (open.empty() || open.back() != c) return false;
        open.pop_back();
      }
    } while (!open.empty());
    return true;
  }

  // A member's value: a string, an object or list, or a word up to the next
  // space, comma or bracket (the reader checks what it is).
  bool Value(std::size_t depth) {
    const char c = Peek();
    if (c == '"') {
      bool escaped = false;
      return String(&escaped);
    }
    if (c == '{' || c == '[') return Nested(depth);
    const std::size_t start = at_;
    while (!AtEnd()) {
      const char d = text_[at_];
      if (d == ' ' || d == '\t' || d == '\r' || d == '\n' || d == ',' || d == '}' || d == ']' || d == '/' ||
          d == '"' || d == '{' || d == '[')
        break;
      ++at_;
    }
    return at_ > start;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// The list's objects, from its opening bracket; each entry an object.
bool Entries(Walk& walk, ManifestFileList* list) {
  list->open = walk.at();
  if (!walk.Take('[')) return false;
  for (;;) {
    walk.SkipSpaces();
    const std::size_t begin = walk.at();
    if (walk.Peek() != '{' || !walk.Nested(2)) return false;
    list->entries.emplace_back(begin, walk.at());
    walk.SkipSpaces();
    if (walk.Peek() == ']') {
      list->close = walk.at();
      walk.Take(']');
      return true;
    }
    if (!walk.Take(',')) return false;
  }
}

class ManifestByEntry : public ManifestReader {
 public:
  ManifestByEntry(const std::string& text, ManifestFileList list) : text_(text), list_(std::move(list)) {}

  const Json::Value* Header() override {
    const std::string header = text_.substr(0, list_.open + 1) + text_.substr(list_.close);
    return reader_.parse(header, root_, false) ? &root_ : nullptr;
  }
  std::size_t EntryCount() override { return list_.entries.size(); }
  const Json::Value* NextEntry() override {
    // Counted only once read: a refused entry is still one not read.
    entry_ = Json::Value();
    if (!Read(next_, &entry_)) return nullptr;
    ++next_;
    return &entry_;
  }
  bool RestUnreadable() override {
    try {
      for (std::size_t i = next_; i < list_.entries.size(); ++i) {
        Json::Value entry;
        if (!Read(i, &entry)) return true;
      }
    } catch (const Json::Exception&) {
      return true;
    }
    return false;
  }

 private:
  bool Read(std::size_t i, Json::Value* entry) {
    const char* const begin = text_.data() + list_.entries[i].first;
    return reader_.parse(begin, text_.data() + list_.entries[i].second, *entry, false);
  }

  const std::string& text_;
  ManifestFileList list_;
  Json::Reader reader_;
  Json::Value root_;
  Json::Value entry_;
  std::size_t next_ = 0;
};

}  // namespace

std::unique_ptr<ManifestReader> ManifestReaderByEntry(const std::string& text, ManifestFileList list) {
  return std::make_unique<ManifestByEntry>(text, std::move(list));
}

bool FindManifestFileList(std::string_view text, ManifestFileList* list) {
  *list = ManifestFileList();
  Walk walk(text);
  walk.SkipSpaces();
  if (!walk.Take('{')) return false;
  bool found = false;
  for (;;) {
    walk.SkipSpaces();
    const std::size_t keyStart = walk.at();
    bool escaped = false;
    if (!walk.String(&escaped) || escaped) return false;
    const std::string_view key = text.substr(keyStart + 1, walk.at() - keyStart - 2);
    walk.SkipSpaces();
    if (!walk.Take(':')) return false;
    walk.SkipSpaces();
    if (key == "files") {
      // A second list would replace the first: the reader's rule, not ours.
      if (found || !Entries(walk, list)) return false;
      found = true;
    } else if (!walk.Value(1)) {
      return false;
    }
    walk.SkipSpaces();
    if (walk.Take('}')) break;
    if (!walk.Take(',')) return false;
  }
  return found;
}

}  // namespace update

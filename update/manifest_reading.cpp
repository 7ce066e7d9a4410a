/*
 * Applies the manifest's reading rules to JSON values and reads a manifest text whole behind the
 * ManifestReader interface. OpenManifest chooses the reader: entry by entry when
 * FindManifestFileList recognises the layout, otherwise WholeManifest, which parses everything in
 * Header.
 */
#include "update/manifest_reading.h"

#include <json/reader.h>

#include "update/manifest_file_list.h"
#include "update/update_manifest.h"

namespace update {
std::string ReadText(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      return "";
    case Json::stringValue:
      return value.asString();
    case Json::booleanValue:
      return value.asBool() ? "true" : "false";
    default:
      throw InvalidDocument("a text member holds a number, array or object");
  }
}

std::uint32_t ReadSize(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      return 0;
    case Json::booleanValue:
      return value.asBool() ? 1 : 0;
    case Json::intValue:
      // A negative integer breaks to the throw; a non-negative one falls through to the 32-bit
      // limit it shares with unsigned values.
      if (value.asLargestInt() < 0) break;
      [[fallthrough]];
    case Json::uintValue:
      if (value.asLargestUInt() > 0xFFFFFFFFull) break;
      return static_cast<std::uint32_t>(value.asLargestUInt());
    case Json::realValue: {
      const double real = value.asDouble();
      // Written negated so that NaN, which fails both comparisons, also reaches the throw.
      if (!(real >= 0.0 && real <= 4294967295.0)) break;
      return static_cast<std::uint32_t>(real);
    }
    default:
      break;
  }
  throw InvalidDocument("a size that is not an unsigned 32-bit number");
}

const Json::Value& ReadObject(const Json::Value& value) {
  if (value.isObject() || value.empty()) return value;
  throw InvalidDocument("an object was expected");
}

const Json::Value& ReadArray(const Json::Value& value) {
  if (value.isArray() || value.empty()) return value;
  throw InvalidDocument("an array was expected");
}

const Json::Value& Member(const Json::Value& object, const char* key) {
  // A static null lets a reference be returned for a non-object without dangling.
  static const Json::Value kNull;
  if (!object.isObject()) return kNull;
  return object[key];
}

namespace {

class WholeManifest : public ManifestReader {
 public:
  explicit WholeManifest(const std::string& text) : text_(text) {}

  // The whole text is parsed here, without collecting comments; the later calls only walk root_.
  const Json::Value* Header() override { return reader_.parse(text_, root_, false) ? &root_ : nullptr; }
  std::size_t EntryCount() override {
    // A missing "files" member reads as null, which ReadArray lets through with size 0.
    files_ = &ReadArray(root_["files"]);
    return files_->size();
  }
  // next_ is not bounds-checked: callers ask no more than EntryCount times.
  const Json::Value* NextEntry() override { return &(*files_)[next_++]; }
  bool RestUnreadable() override { return false; }  // every entry was read with the header

 private:
  // Held by reference, so the text must outlive the reader.
  const std::string& text_;
  Json::Reader reader_;
  Json::Value root_;
  const Json::Value* files_ = nullptr;
  Json::ArrayIndex next_ = 0;
};

}  // namespace

std::unique_ptr<ManifestReader> WholeManifestReader(const std::string& text) {
  return std::make_unique<WholeManifest>(text);
}

std::unique_ptr<ManifestReader> OpenManifest(const std::string& text) {
  ManifestFileList list;
  if (FindManifestFileList(text, &list)) return ManifestReaderByEntry(text, std::move(list));
  return WholeManifestReader(text);
}

}  // namespace update

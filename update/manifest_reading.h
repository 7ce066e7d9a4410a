#pragma once

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The manifest's reading rules (each throws InvalidDocument when the value
// breaks them), and the reader that takes a document in.
namespace update {

// Absent or null: ""; a string as it is; true and false as "true" and
// "false"; anything else breaks the rules.
std::string ReadText(const Json::Value& value);

// Null: 0; an unsigned integer below 4 GiB; a real from 0 to 4294967295,
// truncated; true and false: 1 and 0. Anything else (a negative number, 4 GiB
// or more, a string, an array, an object) breaks the rules.
std::uint32_t ReadSize(const Json::Value& value);

// Where an object is expected: null or an empty value is taken as it is
// (callers skip it), an object is returned, anything else breaks the rules.
const Json::Value& ReadObject(const Json::Value& value);

// The same for arrays.
const Json::Value& ReadArray(const Json::Value& value);

// A member of an object, or null when `object` is null or empty.
const Json::Value& Member(const Json::Value& object, const char* key);

// A manifest document as it is read: its header first, then the entries of
// its "files" list one after another. Two ways stand behind it, the whole
// text at once and (for a plain layout, see FindManifestFileList) one entry
// at a time; they give the same values and refuse the same documents. Each
// may throw Json::Exception where the JSON reader does (nesting too deep).
class ManifestReader {
 public:
  virtual ~ManifestReader() = default;

  // The document, or null when the JSON reader refuses it; asked first, and
  // once. Its "files" member is not for reading: NextEntry gives the entries.
  [[nodiscard]] virtual const Json::Value* Header() = 0;
  // How many entries the list has (none when it is missing or null). Throws
  // InvalidDocument when "files" is not a list.
  [[nodiscard]] virtual std::size_t EntryCount() = 0;
  // The next entry, or null when the JSON reader refuses it: the whole
  // document is then one it refuses.
  [[nodiscard]] virtual const Json::Value* NextEntry() = 0;
  // An entry not given out yet would be refused: whatever was read belongs
  // to a document the JSON reader refuses whole.
  [[nodiscard]] virtual bool RestUnreadable() = 0;
};

// `text` (which outlives the reader) read whole.
std::unique_ptr<ManifestReader> WholeManifestReader(const std::string& text);

// `text` read one entry at a time when its layout allows, otherwise whole.
std::unique_ptr<ManifestReader> OpenManifest(const std::string& text);

}  // namespace update

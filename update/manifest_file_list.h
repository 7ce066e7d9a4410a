#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "update/manifest_reading.h"

namespace update {

// Where the entries of a manifest's "files" list lie in its text, so that
// each entry can be read by itself, one after another, rather than the whole
// document at once: a list of many files is then read while its first files
// are already being recognised, and never held whole in memory.
struct ManifestFileList {
  std::size_t open = 0;   // the list's '['
  std::size_t close = 0;  // its ']'
  std::vector<std::pair<std::size_t, std::size_t>> entries;  // each entry's text, [begin, end)
};

// True when `text` is a JSON object whose one "files" member is a list of
// objects and whose layout is plain (no comments, no escapes in the object's
// own keys, nesting at most 64 deep): the text without the list's entries,
// read as a document, and each entry read by itself then give exactly what
// reading the whole text gives, and each fails where the whole would. False:
// read the whole text.
bool FindManifestFileList(std::string_view text, ManifestFileList* list);

// `text` (which outlives the reader) read one entry at a time: the header is
// the text without the entries of `list`, found in it by FindManifestFileList.
std::unique_ptr<ManifestReader> ManifestReaderByEntry(const std::string& text, ManifestFileList list);

}  // namespace update

// libFuzzer target for reading a manifest by entry: whenever the walk over
// a document's layout finds its file list, the document read without the
// list and then one entry at a time must give exactly what the JSON reader
// gives for the whole text, or be refused as the whole is. Input: the text
// of updates.json (the manifest seeds and dictionary serve).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/update/manifest_reading_ways.h"
#include "update/manifest_file_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  update::ManifestFileList list;
  if (!update::FindManifestFileList(text, &list)) return 0;
  if (list.entries.empty() || list.open >= list.close || list.close >= text.size()) std::abort();
  if (update::testing::ReadByEntry(text, list) != update::testing::ReadWhole(text)) std::abort();
  return 0;
}

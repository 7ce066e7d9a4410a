#pragma once

// The two ways the manifest reader reads a document: whole, and (when its
// layout allows) without its file list first and then one entry at a time.
// Each gives the document's value, or nothing when the JSON reader refuses
// it; the two must never differ.
#include <json/value.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "update/manifest_file_list.h"
#include "update/manifest_reading.h"

namespace update::testing {

inline std::optional<Json::Value> ReadWhole(const std::string& text) {
  const std::unique_ptr<ManifestReader> reader = WholeManifestReader(text);
  try {
    const Json::Value* root = reader->Header();
    if (root == nullptr) return std::nullopt;
    return *root;
  } catch (const Json::Exception&) {
    return std::nullopt;  // nested too deep
  }
}

// The header with the entries put back into its list.
inline std::optional<Json::Value> ReadByEntry(const std::string& text, const ManifestFileList& list) {
  const std::unique_ptr<ManifestReader> reader = ManifestReaderByEntry(text, list);
  try {
    const Json::Value* header = reader->Header();
    if (header == nullptr) return std::nullopt;
    Json::Value root = *header;
    Json::Value& files = root["files"];
    for (std::size_t i = reader->EntryCount(); i > 0; --i) {
      const Json::Value* entry = reader->NextEntry();
      if (entry == nullptr) return std::nullopt;
      files.append(*entry);
    }
    return root;
  } catch (const Json::Exception&) {
    return std::nullopt;
  }
}

}  // namespace update::testing

#pragma once

// The two ways the manifest reader reads a document: whole, and (when its
// layout allows) without its file list first and then one entry at a time.
// Each gives the document's value, or nothing when the JSON reader refuses
// it; the two must never differ.
#include <json/reader.h>

#include <optional>
#include <string>

#include "update/manifest_file_list.h"

namespace update::testing {

inline std::optional<Json::Value> ReadWhole(const std::string& text) {
  Json::Value root;
  Json::Reader reader;
  try {
    if (!reader.parse(text, root, false)) return std::nullopt;
  } catch (const Json::Exception&) {
    return std::nullopt;  // nested too deep
  }
  return root;
}

inline std::optional<Json::Value> ReadByEntry(const std::string& text, const ManifestFileList& list) {
  Json::Value root;
  Json::Reader reader;
  try {
    if (!reader.parse(text.substr(0, list.open + 1) + text.substr(list.close), root, false)) return std::nullopt;
    Json::Value& files = root["files"];
    for (const auto& [begin, end] : list.entries) {
      Json::Value entry;
      if (!reader.parse(text.data() + begin, text.data() + end, entry, false)) return std::nullopt;
      files.append(entry);
    }
  } catch (const Json::Exception&) {
    return std::nullopt;
  }
  return root;
}

}  // namespace update::testing

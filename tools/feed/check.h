#pragma once

#include <string>

namespace feed {

// Checks a published feed the way the starter will read it, without
// installing anything: the manifest loads under the starter's reading rules
// and lists "tovrel.exe"; every URL answers with the size and digest of its
// record; every archive holds its entry; and, given the release trees, every
// patch chain from every listed version leads to the newest file. `feed` is a
// local directory (the --out of publish, the manifest's link) or a URL of the
// directory holding updates.json. With `publicKey` (64 hexadecimal digits),
// updates.json.sig must be the manifest's signature by that key and every
// record must carry the SHA-256 of what its URL answers. Prints one line per
// problem; returns the exit code (0: no problem).
int CheckFeed(const std::string& feed, const std::string& releasesDir, const std::string& publicKey = "");

}  // namespace feed

#include "integrity/file_info.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "integrity/md5.h"
#include "integrity/sha256.h"
#include "platform/file.h"

namespace integrity {
namespace {
constexpr std::uint32_t kReadBlock = 65536;
std::atomic<std::uint64_t> measuredFiles{0};
std::atomic<std::uint64_t> digestedBytes{0};
}  // namespace

MeasureCounts MeasuredSoFar() { return MeasureCounts{measuredFiles.load(), digestedBytes.load()}; }

FileInfoRef MeasureFile(const std::string& path) { return MeasureFile(path, nullptr); }

FileInfoRef MeasureFile(const std::string& path, const std::function<bool(std::uint32_t)>& digestWanted,
                        Digests digests) {
  if (path.empty()) return nullptr;
  auto info = std::make_shared<FINFO>();

  platform::File file = platform::File::OpenForReading(path);
  if (!file.IsOpen()) return nullptr;
  info->name = path;

  // Sizes are 32-bit, and 0xFFFFFFFF is taken as a failed query: a file of
  // 4 GiB - 1 bytes or more is refused rather than hashed as its low half.
  std::uint64_t length = 0;
  if (!file.Size(&length) || length >= 0xFFFFFFFFu) return nullptr;
  info->size = static_cast<std::uint32_t>(length);
  ++measuredFiles;
  if (digestWanted && !digestWanted(info->size)) return info;

  const bool md5Wanted = digests != Digests::kSha256;
  const bool sha256Wanted = digests != Digests::kMd5;
  Md5Context md5;
  Sha256Context sha;
  // No larger than the file and not zero-filled: most files of an
  // installation are small, and a run measures every one.
  const std::uint32_t block = std::min(kReadBlock, std::max<std::uint32_t>(info->size, 1));
  const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[block]);
  std::uint32_t total = 0;
  while (total < info->size) {
    // Never past `size`: a file that grows meanwhile still yields the digest
    // of exactly the bytes the record counts.
    const std::uint32_t want = std::min(block, info->size - total);
    std::uint32_t got = 0;
    if (!file.Read(buffer.get(), want, &got)) return nullptr;
    // The file shrank after its length was taken: its digest would not be
    // the digest of `size` bytes.
    if (got == 0) return nullptr;
    if (md5Wanted) md5.Update(buffer.get(), static_cast<std::int32_t>(got));
    if (sha256Wanted) sha.Update(buffer.get(), got);
    total += got;
  }
  file.Close();
  if (md5Wanted) md5.FinishText(info->md5);
  if (sha256Wanted) sha.FinishText(info->sha256);
  digestedBytes += total;
  return info;
}

bool SameFileInfo(const FileInfoRef& first, const FileInfoRef& second) {
  return first && second && first->size == second->size && first->md5 == second->md5;
}

}  // namespace integrity

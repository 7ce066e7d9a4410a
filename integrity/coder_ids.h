/*
 * Each constant is compared with a coder's MethodID to pick its decoder or filter; a method not
 * listed here makes the chain builder refuse the block.
 */
#pragma once

#include <cstdint>

// Inside integrity/ only: the coder IDs of the 7z format.
namespace integrity {

inline constexpr std::uint32_t kCopy = 0;
inline constexpr std::uint32_t kLzma2 = 0x21;
inline constexpr std::uint32_t kLzma = 0x30101;
inline constexpr std::uint32_t kBcj2 = 0x303011B;
// Delta and the eight branch filters after it are accepted only as the second coder of a two-coder
// block.
inline constexpr std::uint32_t kDelta = 3;
inline constexpr std::uint32_t kArm64 = 0xa;
inline constexpr std::uint32_t kRiscv = 0xb;
inline constexpr std::uint32_t kBcj = 0x3030103;
inline constexpr std::uint32_t kPpc = 0x3030205;
inline constexpr std::uint32_t kIa64 = 0x3030401;
inline constexpr std::uint32_t kArm = 0x3030501;
inline constexpr std::uint32_t kArmt = 0x3030701;
inline constexpr std::uint32_t kSparc = 0x3030805;

}  // namespace integrity

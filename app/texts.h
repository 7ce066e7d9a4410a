#pragma once

#include <cstdint>
#include <string>

namespace app {

// Russian (Russia). Only this locale gets the Russian texts; every other
// one, other Russian locales included, gets English.
constexpr std::uint32_t kRussianLanguageId = 1049;

// The string-table ID holding text `id` in the language of `languageId`:
// Russian texts sit 1000 above their English ones.
std::uint32_t LocalizedTextId(std::uint32_t id, std::uint32_t languageId);

// "<step> <detail>": the step text with a detail such as a version.
std::string StepWithDetail(const std::string& stepText, const std::string& detail);

// The error box caption: the product name, a space and the installed
// version (the caption ends in the space when no version is known).
std::string ErrorBoxCaption(const std::string& versionText);

}  // namespace app

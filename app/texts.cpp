/*
 * Picks the Russian string-table ID for the Russian locale only, and joins step and caption texts
 * with one space.
 */
#include "app/texts.h"

#include "res/product_names.h"
#include "res/resource_ids.h"

namespace app {

std::uint32_t LocalizedTextId(std::uint32_t id, std::uint32_t languageId) {
  // Any other language ID, English included, keeps the ID unchanged.
  return languageId == kRussianLanguageId ? id + TEXT_RUSSIAN_OFFSET : id;
}

std::string StepWithDetail(const std::string& stepText, const std::string& detail) {
  return stepText + ' ' + detail;
}

std::string ErrorBoxCaption(const std::string& versionText) {
  return std::string(product::kName) + ' ' + versionText;
}

}  // namespace app

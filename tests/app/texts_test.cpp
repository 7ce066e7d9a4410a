/*
 * Checks the language choice for text ids, the composition of captions and step texts, and the
 * mapping from a worker outcome to the program to launch and the texts to show.
 */
#include "app/texts.h"

#include <gtest/gtest.h>

#include "app/outcome_action.h"
#include "res/resource_ids.h"

namespace app {
namespace {

TEST(Texts, RussianOnlyForRussiaTheRestEnglish) {
  struct Case {
    std::uint32_t language;
    std::uint32_t expected;
  };
  // 1049 Russian (Russia); 1033 English (US); 2073 Russian (Moldova);
  // 2082 Russian (Ukraine); 1058 Ukrainian; 0 none.
  const Case cases[] = {{1049, 1205}, {1033, 205}, {2073, 205}, {2082, 205}, {1058, 205}, {0, 205}};
  // Only Russian (Russia), 1049, moves an id to its Russian copy 1000 higher, so 205 becomes 1205;
  // every other language listed, and 0, keeps the English id.
  for (const Case& c : cases) EXPECT_EQ(LocalizedTextId(IDS_SPEED_UNIT, c.language), c.expected) << c.language;
  EXPECT_EQ(LocalizedTextId(IDS_ERROR_LAUNCH_MAIN, kRussianLanguageId), 1305u);
}

TEST(Texts, CaptionAndStepComposition) {
  EXPECT_EQ(ErrorBoxCaption("1.2.3"), "Tovrel Downloader 1.2.3");
  // An empty version keeps the trailing space, and an empty step still gets the joining space.
  EXPECT_EQ(ErrorBoxCaption(""), "Tovrel Downloader ");
  EXPECT_EQ(StepWithDetail("Installing version", "2.0"), "Installing version 2.0");
  EXPECT_EQ(StepWithDetail("", "2.0"), " 2.0");
}

TEST(OutcomeAction, EachOutcomeHasItsAction) {
  struct Case {
    std::int32_t outcome;
    const char* program;
    bool runOption;
    std::uint32_t launchFailed;
    std::uint32_t error;
  };
  // Only outcomes 1 and 6 launch a program, with 305 and 301 as their failed-launch texts; 3, 4
  // and 5 map to their own errors; the other values tested, 304 included, give 303.
  const Case cases[] = {
      {1, "tovrel.bin", true, 305, 0},  {2, nullptr, false, 0, 0},   {3, nullptr, false, 0, 302},
      {4, nullptr, false, 0, 306},      {5, nullptr, false, 0, 307}, {6, "tovrel.exe", false, 301, 0},
      {0, nullptr, false, 0, 303},      {7, nullptr, false, 0, 303}, {-1, nullptr, false, 0, 303},
      {304, nullptr, false, 0, 303},
  };
  for (const Case& c : cases) {
    const OutcomeAction action = ActionForOutcome(c.outcome);
    if (c.program == nullptr) {
      EXPECT_EQ(action.program, nullptr) << c.outcome;
    } else {
      ASSERT_NE(action.program, nullptr) << c.outcome;
      EXPECT_STREQ(action.program, c.program) << c.outcome;
    }
    EXPECT_EQ(action.setRunOption, c.runOption) << c.outcome;
    EXPECT_EQ(action.launchFailedText, c.launchFailed) << c.outcome;
    EXPECT_EQ(action.errorText, c.error) << c.outcome;
  }
}

}  // namespace
}  // namespace app

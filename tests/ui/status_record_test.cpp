/*
 * Checks StatusRecord's setters and getters field by field, that marking it finished twice leaves
 * it finished, and that a progress text read on one thread while another thread stores it comes
 * out whole.
 */
#include "ui/status_record.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace ui {
namespace {

TEST(StatusRecord, StoresAndCopiesEachField) {
  StatusRecord record;
  EXPECT_FALSE(record.IsFinished());
  record.SetStepText("Installing version 2.0");
  record.SetProgressText("0 b/12.00 Mb");
  record.SetVersionText("1.9");
  EXPECT_EQ(record.StepText(), "Installing version 2.0");
  EXPECT_EQ(record.ProgressText(), "0 b/12.00 Mb");
  EXPECT_EQ(record.VersionText(), "1.9");
  record.MarkFinished();
  record.MarkFinished();
  EXPECT_TRUE(record.IsFinished());
}

// A reader on another thread always copies one whole text, never a mix.
TEST(StatusRecord, ReaderSeesWholeTextsWhileTheWriterStores) {
  StatusRecord record;
  const std::string shortText = "0 b/1.00 Kb";
  const std::string longText(300, 'x');
  record.SetProgressText(shortText);
  std::thread writer([&] {
    // Odd passes store 300 characters and even ones the short text, so a copy torn between the two
    // matches neither.
    for (int i = 0; i < 20000; ++i) record.SetProgressText(i % 2 ? longText : shortText);
    record.MarkFinished();
  });
  int bad = 0;
  // The reader stops once the writer marks the record finished, or after 200000 reads.
  for (int i = 0; i < 200000 && !record.IsFinished(); ++i) {
    const std::string copy = record.ProgressText();
    if (copy != shortText && copy != longText) ++bad;
  }
  writer.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace ui

#include "launch/batch_form.h"

#include <gtest/gtest.h>

namespace tv::launch {
namespace {

TEST(BatchForm, TheBaseFormIsItsEightyEightBytes) {
  EXPECT_EQ(baseForm(),
            "@C:\r\n@IF %1.==. GoTo End\r\n@CD\\Tavelorn\r\nTvChoose.EXE %1 %2\r\n@echo.\r\n"
            "@echo.\r\n:End\r\n@CD\\\r\n");
  ASSERT_EQ(baseForm().size(), 88u);
  // The interpreter resumes right after the chooser's line.
  EXPECT_EQ(baseForm().substr(kResumeOffset, 8), "@echo.\r\n");
  EXPECT_EQ(head(), baseForm().substr(0, kResumeOffset));
}

}  // namespace
}  // namespace tv::launch

// The COPY line both programs read: which lines are the grammar and which words they give,
// and that a line written reads back as the paths written, or is refused.
#include <gtest/gtest.h>

#include <string>

#include "platform/dosview/copyline.h"

namespace {

struct ReadCase {
  const char* text;
  bool ok;
  const char* source;
  const char* target;
  bool to_nul;
};

TEST(CopyLine, ReadsTheGrammarAndNothingElse) {
  const ReadCase cases[] = {
      {"copy C:\\SRC\\A.TXT D:\\A.TXT > nul", true, "C:\\SRC\\A.TXT", "D:\\A.TXT", true},
      {"copy A B", true, "A", "B", false},
      {"COPY A B >NUL", true, "A", "B", true},
      {"CoPy A B > NuL", true, "A", "B", true},
      {" \t copy\tA\t\tB \t", true, "A", "B", false},
      {"copy A\t B\t>\tnul\t", true, "A", "B", true},
      // Every byte but a blank or tab belongs to its word.
      {"copy A;B $(X)&`C` > nul", true, "A;B", "$(X)&`C`", true},
      {"copy A\xC2\xA0" "B C\r\n", true, "A\xC2\xA0" "B", "C\r\n", false},
      {"copy \xFF\x80 \x80\xFF", true, "\xFF\x80", "\x80\xFF", false},
      // Anything else is refused, the line treehaul once read past included.
      {"", false, nullptr, nullptr, false},
      {"copy", false, nullptr, nullptr, false},
      {"copy A", false, nullptr, nullptr, false},
      {"copy A B C", false, nullptr, nullptr, false},
      {"copy A B > out", false, nullptr, nullptr, false},
      {"copy A B >> nul", false, nullptr, nullptr, false},
      {"copy A B >nul x", false, nullptr, nullptr, false},
      {"copy A B > nul x", false, nullptr, nullptr, false},
      {"copy A B > nul x y", false, nullptr, nullptr, false},
      {"copyA B C", false, nullptr, nullptr, false},
      {"xcopy A B", false, nullptr, nullptr, false},
      {"cop A B", false, nullptr, nullptr, false},
      {"copy A B >", false, nullptr, nullptr, false},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.text);
    dosview::CopyLine line;
    ASSERT_EQ(dosview::read_copy_line(c.text, &line), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(std::string(line.source, line.source_length), c.source);
    EXPECT_EQ(std::string(line.target, line.target_length), c.target);
    EXPECT_EQ(line.to_nul, c.to_nul);
  }
}

TEST(CopyLine, WrittenLinesReadBackOrAreRefused) {
  struct Case {
    const char* source;
    const char* target;
    bool to_nul;
    const char* line;  // null: refused
  };
  const Case cases[] = {
      {"C:\\DOS\\EDIT.COM", "A:\\EDIT.COM", true, "copy C:\\DOS\\EDIT.COM A:\\EDIT.COM > nul"},
      {"A", "B", false, "copy A B"},
      {"A\xC2\xA0" "B", "C", true, "copy A\xC2\xA0" "B C > nul"},
      // A path that would read back as two words, or as none, is never written.
      {"S:\\MY DIR\\F.TXT", "D:\\F.TXT", true, nullptr},
      {"S:\\A\\F.TXT", "D:\\OUT\tX\\F.TXT", true, nullptr},
      {"", "D:\\F.TXT", true, nullptr},
      {"S:\\F.TXT", "", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " | " + c.target);
    char out[128] = "old";
    ASSERT_EQ(dosview::write_copy_line(out, sizeof out, c.source, c.target, c.to_nul), c.line != nullptr);
    if (c.line == nullptr) {
      EXPECT_STREQ(out, "");
      continue;
    }
    EXPECT_STREQ(out, c.line);
    dosview::CopyLine line;
    ASSERT_TRUE(dosview::read_copy_line(out, &line));
    EXPECT_EQ(std::string(line.source, line.source_length), c.source);
    EXPECT_EQ(std::string(line.target, line.target_length), c.target);
    EXPECT_EQ(line.to_nul, c.to_nul);
  }
  // A line that does not fit its buffer is refused whole: 10 characters and the NUL.
  char out[11];
  EXPECT_TRUE(dosview::write_copy_line(out, sizeof out, "AB", "CD", false));
  EXPECT_STREQ(out, "copy AB CD");
  EXPECT_FALSE(dosview::write_copy_line(out, sizeof out, "AB", "CDE", false));
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(dosview::write_copy_line(out, sizeof out, "AB", "CD", true));
}

}  // namespace

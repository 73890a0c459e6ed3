#include "patch_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PatchRules, TextsHaveTheirExactSizesAndEndInAnEmptyLine) {
  struct sized {
    std::string_view text;
    std::size_t bytes;
    std::size_t lines;
  };
  for (sized s : {sized{typmod_functions_text, 271, 10}, sized{mchar_type_text, 244, 11},
                  sized{mvarchar_type_text, 259, 11}, sized{case_opclasses_text, 1475, 30}}) {
    EXPECT_EQ(s.text.size(), s.bytes);
    EXPECT_EQ(static_cast<std::size_t>(std::count(s.text.begin(), s.text.end(), '\n')), s.lines);
    EXPECT_TRUE(s.text.ends_with("\n\n"));
    EXPECT_EQ(s.text.find('\0'), std::string_view::npos);
  }
}

TEST(PatchRules, MvarcharTypeTextIsExact) {
  EXPECT_EQ(std::string(mvarchar_type_text),
            "CREATE TYPE mvarchar (\n"
            "    INTERNALLENGTH = -1,\n"
            "    INPUT = mvarchar_in,\n"
            "    OUTPUT = mvarchar_out,\n"
            "    TYPMOD_IN       = mchartypmod_in,\n"
            "    TYPMOD_OUT      = mchartypmod_out,\n"
            "    RECEIVE\x09= mvarchar_recv,\n"
            "    SEND = mvarchar_send,\n"
            "    STORAGE = extended\n"
            ");\n"
            "\n");
}

TEST(PatchRules, OperatorClassSpacing) {
  // Group heads are indented by 8 blanks, the other members by 15.
  EXPECT_NE(case_opclasses_text.find("AS\n        OPERATOR        1       &<  ,\n"
                                     "               OPERATOR        2       &<= ,\n"),
            std::string_view::npos);
  EXPECT_NE(
      case_opclasses_text.find("               FUNCTION        1       mv_mc_case_cmp(mvarchar, mchar);\n\n"),
      std::string_view::npos);
}

TEST(PatchRules, TableOrderAndTriggerLines) {
  EXPECT_EQ(patch_rules[0].trigger_line, "CREATE TYPE mchar (\n");
  EXPECT_EQ(patch_rules[0].texts[0], typmod_functions_text);
  EXPECT_EQ(patch_rules[0].texts[1], mchar_type_text);
  EXPECT_TRUE(patch_rules[0].starts_skipping);
  EXPECT_EQ(patch_rules[1].trigger_line, "CREATE TYPE mvarchar (\n");
  EXPECT_EQ(patch_rules[1].texts[0], mvarchar_type_text);
  EXPECT_TRUE(patch_rules[1].texts[1].empty());
  EXPECT_TRUE(patch_rules[1].starts_skipping);
  EXPECT_EQ(patch_rules[2].trigger_line, "REVOKE ALL ON SCHEMA public FROM PUBLIC;\n");
  EXPECT_EQ(patch_rules[2].texts[0], case_opclasses_text);
  EXPECT_FALSE(patch_rules[2].starts_skipping);
  EXPECT_EQ(revoke_rule_index, 2u);
  EXPECT_EQ(block_end_line, ");\n");
}

}  // namespace

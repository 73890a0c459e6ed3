#include "pass/patch_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "reference_pass.h"

namespace {

// The texts typed out in the tool against the same texts built from their
// parts by the model, and the sizes stated for them.
TEST(PatchRules, TextsAreTheModelsTextsOfTheirStatedSizes) {
  const reference_texts want = build_reference_texts();
  struct sized {
    std::string_view text;
    const std::string& built;
    std::size_t bytes;
    std::size_t lines;
  };
  for (sized s : {sized{typmod_functions_text, want.functions, 271, 10},
                  sized{mchar_type_text, want.mchar_type, 244, 11},
                  sized{mvarchar_type_text, want.mvarchar_type, 259, 11},
                  sized{case_opclasses_text, want.opclasses, 1475, 30}}) {
    EXPECT_EQ(s.text, s.built);
    EXPECT_EQ(s.text.size(), s.bytes);
    EXPECT_EQ(static_cast<std::size_t>(std::count(s.text.begin(), s.text.end(), '\n')), s.lines);
    EXPECT_TRUE(s.text.ends_with("\n\n"));
  }
}

}  // namespace

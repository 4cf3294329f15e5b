// dmsim's SF_DESCRIBE_TYPE: which texts are the describe block, and what a
// name finds.
#include <gtest/gtest.h>

#include <string>

#include "dmserver/describe_type.h"
#include "dmserver/user_types.h"

namespace dmserver {
namespace {

TEST(DescribeType, TheBlockInAnyCaseAndSpacing) {
  struct Case {
    const char* sql;
    bool is;
  };
  // The call must match exactly: one result placeholder, one argument, inside BEGIN ... END. An
  // extra argument, a missing "? =", no block or a longer function name each fail the match.
  const Case cases[] = {
      {"BEGIN ? = SF_DESCRIBE_TYPE(?); END;", true},
      {"begin ?=sf_describe_type( ? );end", true},
      {"\n  BEGIN\t? = SF_DESCRIBE_TYPE (?) ;\nEND ;  ", true},
      {"BEGIN ? = SF_DESCRIBE_TYPE(?, ?); END;", false},
      {"BEGIN SF_DESCRIBE_TYPE(?); END;", false},
      {"SELECT SF_DESCRIBE_TYPE(?)", false},
      {"BEGIN ? = SF_DESCRIBE_TYPES(?); END;", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_describe_type_call(c.sql), c.is) << c.sql;
}

TEST(DescribeType, NamesFindTheDeclaredTypeOrFail) {
  auto declared = declare_user_type("CREATE TYPE DESCRIBED_PAIR AS ARRAY INT[2]");
  // declare_user_type's result holds a bool, and both it and the bool must be true.
  ASSERT_TRUE(declared && *declared);
  const std::string want = find_user_type("DESCRIBED_PAIR")->description;
  // The look-up ignores case and surrounding spaces, and accepts a SYSDBA owner prefix. Each
  // spelling finds the same description.
  for (const char* name :
       {"DESCRIBED_PAIR", "described_pair", " Described_Pair ", "SYSDBA.DESCRIBED_PAIR"}) {
    auto d = describe_type(name);
    ASSERT_TRUE(d) << name << ": " << d.error().text;
    EXPECT_EQ(*d, want) << name;
  }
  auto unknown = describe_type("NOT_DECLARED");
  ASSERT_FALSE(unknown);
  // An undeclared name fails with -2106, and the message carries the name as given.
  EXPECT_EQ(unknown.error().code, -2106);
  EXPECT_EQ(unknown.error().text, "无效的对象名[NOT_DECLARED]");
  EXPECT_FALSE(describe_type(""));
}

}  // namespace
}  // namespace dmserver

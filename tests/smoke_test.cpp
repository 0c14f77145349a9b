// One pattern compiled, matched and replaced: the library works at all.
#include "host.h"

namespace {

class SmokeTest : public HostTest {};

TEST_F(SmokeTest, EndToEnd) {
    RE_HANDLE p = Compile("(b+)(c)");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(RE_Match(p, u"abbcd"), REE_MATCH);
    EXPECT_EQ(Replace(p, "<\\2\\1>"), "<cbb>");
    RE_DeletePattern(p);
}

}  // namespace

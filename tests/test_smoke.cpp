#include <gtest/gtest.h>

#include "driver/context.h"

using namespace approxbench;

TEST(SubString, CopiesAStretch) {
    char* a = SubString("abc", 2, 10);
    EXPECT_STREQ(a, "bc");
    char* b = SubString("abc", 1, 2);
    EXPECT_STREQ(b, "ab");
    char* c = SubString("abc", 1, 0);
    EXPECT_STREQ(c, "");
    std::free(a);
    std::free(b);
    std::free(c);
}

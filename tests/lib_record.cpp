// The model record: groups, materials and release.
#include <gtest/gtest.h>

#include "glm/glm.h"

namespace {

TEST(ScalarHelpers, AbsValueAndLargest)
{
    EXPECT_EQ(glmAbsValue(-2.5f), 2.5f);
    EXPECT_EQ(glmAbsValue(3), 3);
    EXPECT_EQ(glmLargest(1, 2), 2);
    EXPECT_EQ(glmLargest(2, 1), 2);
}

} // namespace

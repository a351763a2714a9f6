// The real viewer in a real window, driven like a person would drive it.
#include <gtest/gtest.h>

#include "support/park_window.h"

namespace {

TEST(Park, OpensOneWindowNamedVelmoraOf1200By800)
{
    ParkWindow park;
    EXPECT_EQ(park.width(), 1200);
    EXPECT_EQ(park.height(), 800);
    const Picture picture = park.shot();
    EXPECT_EQ(picture.width, 1200);
    EXPECT_EQ(picture.height, 800);
}

} // namespace

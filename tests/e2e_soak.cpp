// A minute of the real viewer: nothing accumulates from frame to frame and
// no frame raises a GL error (test builds report them on standard error).
#include <algorithm>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "support/park_window.h"

namespace {

double median(std::vector<long> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Resident memory samples, twice a second for the given time.
std::vector<long> sampleResident(ParkWindow& park, double seconds)
{
    std::vector<long> samples;
    for (double t = 0; t < seconds; t += 0.5) {
        sleepFor(0.5);
        if (!park.viewer().running()) throw std::runtime_error("the viewer ended: " + park.viewer().err());
        samples.push_back(park.viewer().residentKiB());
    }
    return samples;
}

// Growth of resident memory across a steady stretch, from the median of its
// first samples to that of its last: medians ride out the renderer's
// frame-to-frame swings of about a mebibyte.
double growthKiB(const std::vector<long>& samples)
{
    const std::size_t part = samples.size() / 4;
    return median({samples.end() - part, samples.end()}) - median({samples.begin(), samples.begin() + part});
}

TEST(Soak, AMinuteOfFramesKeepsMemoryFlatAndRaisesNoGlError)
{
    ParkWindow park;
    park.settle();
    // Warm-up: every combination of drawing mode and projection, ending in
    // wire frames and perspective, so the renderer has met every path.
    for (const char* key : {"f", "p", "f", "p"}) {
        sampleResident(park, 3);
        park.key(key);
    }
    // Two steady stretches, wire frames and filled. The renderer's own
    // memory may settle by a mebibyte or two under load; a model, display
    // list or buffer left behind by every frame, a few kilobytes a frame at
    // dozens of frames a second, goes far beyond the limit.
    const std::vector<long> wire = sampleResident(park, 24);
    park.key("f");
    const std::vector<long> solid = sampleResident(park, 24);
    EXPECT_TRUE(park.viewer().running());
    EXPECT_EQ(park.viewer().err(), "") << "GL errors or other complaints";
    RecordProperty("wire_growth_kib", std::to_string(growthKiB(wire)));
    RecordProperty("solid_growth_kib", std::to_string(growthKiB(solid)));
#ifndef VELMORA_SANITIZE
    constexpr double limitKiB = 4096;
    EXPECT_LT(growthKiB(wire), limitKiB) << "wire frames";
    EXPECT_LT(growthKiB(solid), limitKiB) << "filled";
#endif
}

} // namespace

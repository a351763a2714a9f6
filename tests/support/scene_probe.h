// Reads what a scene section drew back in scene coordinates: feedback mode
// through an orthographic box that holds the whole park, with an identity
// base frame, so every vertex maps straight back to where it was drawn.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include <GL/glu.h>
#include <gtest/gtest.h>

#include "park/state.h"
#include "scene/scene.h"
#include "support/gl_window.h"

namespace probe {

struct Vec3 {
    float x, y, z;
};

// Half size of the box that the probe sees: x, y and z from -reach to reach.
constexpr float reach = 64;

struct Colour {
    float r, g, b;
};

inline bool sameColour(const FeedbackVertex& v, Colour c)
{
    return std::fabs(v.r - c.r) < 1e-3f && std::fabs(v.g - c.g) < 1e-3f && std::fabs(v.b - c.b) < 1e-3f;
}

inline Colour paletteColour(PaletteColor c)
{
    return {palette[c][0], palette[c][1], palette[c][2]};
}

// Runs draw with an identity modelview matrix and returns what it sent, its
// vertices turned back from window into scene coordinates.
inline std::vector<FeedbackPrimitive> capture(const std::function<void()>& draw)
{
    glViewport(0, 0, 1200, 800);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-reach, reach, -reach, reach, -reach, reach);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    std::vector<FeedbackPrimitive> primitives = captureFeedback(draw);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    for (FeedbackPrimitive& p : primitives)
        for (FeedbackVertex& v : p.vertices) {
            v.x = (2 * v.x / 1200 - 1) * reach;
            v.y = (2 * v.y / 800 - 1) * reach;
            v.z = (1 - 2 * v.z) * reach;
        }
    return primitives;
}

// A stretch of consecutive primitives of one colour: one part of a section.
struct ColourRun {
    Colour colour;
    std::vector<FeedbackPrimitive> primitives;
};

inline std::vector<ColourRun> colourRuns(const std::vector<FeedbackPrimitive>& primitives)
{
    std::vector<ColourRun> runs;
    for (const FeedbackPrimitive& p : primitives) {
        const FeedbackVertex& v = p.vertices.front();
        if (runs.empty() || !sameColour(v, runs.back().colour)) runs.push_back({{v.r, v.g, v.b}, {}});
        runs.back().primitives.push_back(p);
    }
    return runs;
}

inline bool isColour(const ColourRun& run, Colour c)
{
    return sameColour(run.primitives.front().vertices.front(), c);
}

inline std::vector<ColourRun> runsOf(const std::vector<ColourRun>& runs, Colour c)
{
    std::vector<ColourRun> result;
    for (const ColourRun& run : runs)
        if (isColour(run, c)) result.push_back(run);
    return result;
}

inline size_t countOf(const std::vector<FeedbackPrimitive>& primitives, Colour c)
{
    return static_cast<size_t>(std::count_if(primitives.begin(), primitives.end(),
        [&](const FeedbackPrimitive& p) { return sameColour(p.vertices.front(), c); }));
}

// Primitives that one drawCube or drawSphere sends in the current mode.
inline size_t cubePrimitives()
{
    return capture([] { drawCube(1); }).size();
}

inline size_t spherePrimitives(int slices, int stacks)
{
    return capture([&] { drawSphere(1, slices, stacks); }).size();
}

// Splits a run into the shapes it is made of, each of `each` primitives.
inline std::vector<std::vector<FeedbackPrimitive>> split(const std::vector<FeedbackPrimitive>& primitives, size_t each)
{
    EXPECT_EQ(primitives.size() % each, 0u);
    std::vector<std::vector<FeedbackPrimitive>> shapes;
    for (size_t i = 0; i + each <= primitives.size(); i += each)
        shapes.emplace_back(primitives.begin() + static_cast<long>(i), primitives.begin() + static_cast<long>(i + each));
    return shapes;
}

// Axis-aligned bounds of the vertices. Cubes, cylinders with an even number
// of slices and spheres are point-symmetric, so their box is centred on
// their centre however they are turned.
struct Bounds {
    Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
    Vec3 centre() const { return {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2}; }
    Vec3 half() const { return {(hi.x - lo.x) / 2, (hi.y - lo.y) / 2, (hi.z - lo.z) / 2}; }
};

inline Bounds bounds(const std::vector<FeedbackPrimitive>& primitives)
{
    Bounds b;
    for (const FeedbackPrimitive& p : primitives)
        for (const FeedbackVertex& v : p.vertices) {
            b.lo = {std::min(b.lo.x, v.x), std::min(b.lo.y, v.y), std::min(b.lo.z, v.z)};
            b.hi = {std::max(b.hi.x, v.x), std::max(b.hi.y, v.y), std::max(b.hi.z, v.z)};
        }
    return b;
}

inline void expectNear(Vec3 actual, Vec3 expected, float tolerance, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what << " x";
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what << " y";
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what << " z";
}

// Where a point of the track point frame at position s lies in the base frame.
inline Vec3 onTrack(float s, Vec3 local)
{
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    placeOnTrack(s);
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    glPopMatrix();
    return {m[0] * local.x + m[4] * local.y + m[8] * local.z + m[12],
            m[1] * local.x + m[5] * local.y + m[9] * local.z + m[13],
            m[2] * local.x + m[6] * local.y + m[10] * local.z + m[14]};
}

} // namespace probe

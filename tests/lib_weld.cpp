// Vertex welding: the search for copies and the grid search must give
// exactly what comparing each vector with every earlier representative gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "glm/glm.h"
#include "support/hand_model.h"

namespace {

// Checks both welding functions against a plain quadratic search that serves as the reference.
// Each input goes through glmMergeVectors and, as the vertices of a model, through
// glmMergeVertices; both results are brought into the same form, representatives plus one index
// per input vector, and compared with the reference. Random generators supply inputs that strain a
// grid or a search for copies, and listed cases pin down single rules. Indices start at 1, as in
// the model's arrays.
struct Merged {
    std::vector<Vec3> unique;             // representatives 1 ... count
    std::vector<unsigned int> indices;    // per input vector
};

// The rule itself: each vector joins the first earlier representative within
// epsilon, or becomes the next one.
Merged mergeByReference(const std::vector<Vec3>& vectors, float epsilon)
{
    Merged merged;
    for (const Vec3& vector : vectors) {
        // 0 stands for no match yet, which works because indices start at 1; the loop stops at the
        // first match, so the earliest representative wins even when a later one is nearer.
        unsigned int index = 0;
        for (size_t j = 0; j < merged.unique.size() && index == 0; ++j)
            if (glmNearlyEqual(vector.data(), merged.unique[j].data(), epsilon)) index = static_cast<unsigned int>(j + 1);
        if (index == 0) {
            merged.unique.push_back(vector);
            index = static_cast<unsigned int>(merged.unique.size());
        }
        merged.indices.push_back(index);
    }
    return merged;
}

Merged mergeVectorsByLibrary(const std::vector<Vec3>& vectors, float epsilon)
{
    float* array = oneBased(vectors);
    // Goes in as the number of vectors and comes back as the number of representatives, so the
    // loop over the inputs below must use vectors.size() instead.
    unsigned int count = static_cast<unsigned int>(vectors.size());
    float* unique = glmMergeVectors(array, &count, epsilon);
    Merged merged;
    for (unsigned int i = 1; i <= count; ++i) merged.unique.push_back(elementOf(unique, i));
    // The library leaves each vector's index in its first float. A float holds whole numbers
    // exactly up to 2^24, far above the 3000 vectors used here.
    for (size_t i = 1; i <= vectors.size(); ++i) merged.indices.push_back(static_cast<unsigned int>(array[3 * i]));
    // The representatives come in an array of their own, which the caller frees besides the input.
    std::free(unique);
    std::free(array);
    return merged;
}

// The same vectors welded in place: each triangle names one vertex, so the
// new vi are the indices.
Merged mergeVerticesByLibrary(const std::vector<Vec3>& vectors, float epsilon)
{
    std::vector<Corners> triangles;
    for (unsigned int i = 1; i <= vectors.size(); ++i) triangles.push_back({i, i, i});
    HandModel model(makeModel(vectors, triangles));
    glmMergeVertices(model.get(), epsilon);
    Merged merged;
    for (unsigned int i = 1; i <= model->nverts; ++i) merged.unique.push_back(elementOf(model->vertices, i));
    for (unsigned int t = 0; t < model->ntris; ++t) merged.indices.push_back(model->tris[t].vi[0]);
    return merged;
}

// Bitwise, so that not-a-number representatives compare too.
bool sameBits(const std::vector<Vec3>& a, const std::vector<Vec3>& b)
{
    // The sizes are compared first, since memcmp would otherwise read past the shorter vector.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Vec3)) == 0;
}

void expectSameAsReference(const std::vector<Vec3>& vectors, float epsilon)
{
    const Merged expected = mergeByReference(vectors, epsilon);
    // Each call works on its own copy of the vectors, because welding overwrites its input.
    for (const Merged& actual : {mergeVectorsByLibrary(vectors, epsilon), mergeVerticesByLibrary(vectors, epsilon)}) {
        EXPECT_EQ(actual.indices, expected.indices);
        EXPECT_EQ(actual.unique.size(), expected.unique.size());
        // Representatives must be unaltered input vectors: a -0 turned into 0 or an averaged
        // position fails here.
        EXPECT_TRUE(sameBits(actual.unique, expected.unique));
    }
}

// One input family: a generator and the epsilon it is run with. The same generator may appear with
// several epsilons.
struct RandomCase {
    const char* name;
    float epsilon;
    // Makes vector i of the input.
    Vec3 (*make)(std::mt19937& random, size_t i, float epsilon);
};

float uniform(std::mt19937& random, float low, float high)
{
    return std::uniform_real_distribution<float>(low, high)(random);
}

Vec3 clustered(std::mt19937& random, size_t, float epsilon)
{
    // Forty centres at (c, c / 2, 0). Two points round one centre differ by up to 2 epsilon in x
    // and y and 3 epsilon in z, so some join and others do not.
    const float center = static_cast<float>(random() % 40);
    return {center + uniform(random, -epsilon, epsilon), center * 0.5f + uniform(random, -epsilon, epsilon),
            uniform(random, -1.5f * epsilon, 1.5f * epsilon)};
}

Vec3 chained(std::mt19937& random, size_t i, float epsilon)
{
    // Steps just below epsilon, in shuffled order: joins are never chained.
    const float step = static_cast<float>((i * 7919) % 2000) * 0.9f * epsilon;
    return {step, uniform(random, 0, 0.5f * epsilon), 0};
}

// Only 16 * 4 * 2 = 128 different points, so larger inputs repeat them. At epsilon 0.25 a step in
// x or y is too far to join, as the limit itself is excluded, while the 0.125 step in z is near
// enough.
Vec3 exactSteps(std::mt19937& random, size_t, float)
{
    // Multiples of 0.25 with epsilon 0.25: neighbours differ by exactly epsilon.
    return {static_cast<float>(random() % 16) * 0.25f, static_cast<float>(random() % 4) * 0.25f,
            static_cast<float>(random() % 2) * 0.125f};
}

Vec3 withNonFinite(std::mt19937& random, size_t, float epsilon)
{
    const float special[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};
    Vec3 vector = {static_cast<float>(random() % 5) * epsilon, static_cast<float>(random() % 5) * epsilon * 0.7f, 0};
    // About one vector in four gets a single special component, so finite and non-finite vectors
    // are mixed in one input.
    if (random() % 4 == 0) vector[random() % 3] = special[random() % 3];
    return vector;
}

Vec3 farFromTheOrigin(std::mt19937& random, size_t, float epsilon)
{
    const float base = 1e7f;
    return {base + static_cast<float>(random() % 8), -base + static_cast<float>(random() % 3) * epsilon,
            uniform(random, -2, 2) * epsilon};
}

// 3e38 minus -3e38 is 6e38, above the largest float of about 3.4e38. The factor 1 + 1e-7f rounds
// to the float just above 1, so the two values near 1e30 are almost neighbours and still vastly
// more than a tiny epsilon apart.
Vec3 huge(std::mt19937& random, size_t, float)
{
    // Far beyond epsilon, and differences that overflow to infinity.
    const float values[] = {3e38f, -3e38f, 1e30f, 1e30f * (1 + 1e-7f), 0, 1e-30f, -1e-30f};
    return {values[random() % 7], values[random() % 7], values[random() % 7]};
}

// Within 0.05 on each axis is a box of volume 0.001, so a point among 3000 has about 3 others in
// reach.
Vec3 dense(std::mt19937& random, size_t, float)
{
    return {uniform(random, 0, 1), uniform(random, 0, 1), uniform(random, 0, 1)};
}

Vec3 acrossCellBorders(std::mt19937& random, size_t, float epsilon)
{
    // Multiples of powers of two from epsilon up, where grid cells of any
    // width meet, moved by a fraction of epsilon, by exactly epsilon, or
    // by that and one float more or less, either way.
    const float offsets[] = {0, 0.25f, -0.25f, 0.5f, -0.5f, 0.99f, -0.99f, 1, -1};
    int exponent = 0;
    // frexp gives the exponent of the smallest power of two above epsilon: 0.01 is 0.64 * 2^-6, so
    // the multiples below are of 2^-6 up to 2^-1. For 0.125, which is 0.5 * 2^-2, they start at
    // 2^-2.
    std::frexp(epsilon, &exponent);
    Vec3 vector;
    for (float& component : vector) {
        // The remainder is unsigned; without the cast to int, taking 4 from a smaller one would
        // wrap round to a huge number instead of giving -4 to -1.
        const float multiple = static_cast<float>(static_cast<int>(random() % 9) - 4);
        component = std::ldexp(multiple, exponent + static_cast<int>(random() % 6)) + offsets[random() % 9] * epsilon;
        if (random() % 4 == 0) component = std::nextafter(component, random() % 2 ? 1.0f : -1.0f);
    }
    return vector;
}

Vec3 lattice(std::mt19937& random, size_t, float epsilon)
{
    // Points 1.5 epsilon apart on each axis: many share one or two
    // components exactly and lie beyond epsilon in another.
    Vec3 vector;
    // Four values per axis make 64 points, so the larger inputs hold many exact repeats besides
    // the near misses.
    for (float& component : vector) component = static_cast<float>(random() % 4) * 1.5f * epsilon;
    return vector;
}

// Half an epsilon either side of zero: both values can join a zero, but they are exactly epsilon
// apart and do not join each other, so the order of arrival decides.
Vec3 signedZeros(std::mt19937& random, size_t, float epsilon)
{
    // 0 and -0 are equal values of different bits.
    const float values[] = {0.0f, -0.0f, 0.5f * epsilon, -0.5f * epsilon};
    return {values[random() % 4], values[random() % 4], values[random() % 4]};
}

TEST(MergeVectors, AgreesWithTheReferenceOnRandomInputs)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With an infinite epsilon finite differences join, but one that overflows to infinity is not
    // below the limit and keeps its vectors apart.
    const float inf = std::numeric_limits<float>::infinity();
    const RandomCase cases[] = {
        {"clusters", 0.01f, clustered},
        {"clusters, epsilon a power of two", 0.125f, clustered},
        {"chains", 0.001f, chained},
        {"exact epsilon differences", 0.25f, exactSteps},
        {"zero epsilon", 0, exactSteps},
        {"negative epsilon", -1, exactSteps},
        {"not-a-number epsilon", nan, exactSteps},
        {"infinite epsilon", inf, huge},
        {"infinite epsilon, clusters", inf, clustered},
        {"non-finite coordinates", 0.5f, withNonFinite},
        {"coordinates far larger than epsilon", 1e-3f, farFromTheOrigin},
        {"huge coordinates, tiny epsilon", 1e-30f, huge},
        {"huge coordinates, huge epsilon", 3e38f, huge},
        {"subnormal epsilon", 1e-44f, huge},
        {"dense", 0.05f, dense},
        {"across cell borders", 0.01f, acrossCellBorders},
        {"across cell borders, epsilon a power of two", 0.125f, acrossCellBorders},
        {"across cell borders, tiny epsilon", 1e-6f, acrossCellBorders},
        {"signed zeros", 0.01f, signedZeros},
        {"lattice", 0.01f, lattice},
    };
    // A fixed seed makes a failure repeatable. One generator runs through all cases, so adding or
    // moving a case changes the inputs of those after it.
    std::mt19937 random(9);
    for (const RandomCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Then again with most vectors exact copies of earlier ones, as
        // where every triangle holds its own corners.
        for (const unsigned int copies : {0u, 3u}) {
            SCOPED_TRACE(copies ? "with copies" : "without copies");
            for (size_t size : {size_t(1), size_t(7), size_t(300), size_t(3000)}) {
                std::vector<Vec3> vectors;
                for (size_t i = 0; i < size; ++i) {
                    // With copies at 3, remainders 0, 1 and 2 of 4 pick an earlier vector, about
                    // three in four; with 0 none does. The first vector has no earlier one, and
                    // the test of i also keeps the remainder by i from dividing by zero.
                    if (i > 0 && random() % 4 < copies) vectors.push_back(vectors[random() % i]);
                    else vectors.push_back(test.make(random, i, test.epsilon));
                }
                expectSameAsReference(vectors, test.epsilon);
            }
        }
    }
}

TEST(MergeVectors, ListedEdgeCases)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Neighbours are 0.0008 apart and the ends 0.0016. At epsilon 0.001 b joins a, while c is near
    // b only, which is no representative, and so starts its own.
    const Vec3 a = {0, 0, 0}, b = {0.0008f, 0, 0}, c = {0.0016f, 0, 0};
    struct Case {
        const char* name;
        std::vector<Vec3> vectors;
        float epsilon;
        std::vector<unsigned int> indices;
    };
    const Case cases[] = {
        {"zero epsilon keeps identical vectors apart", {a, a, b}, 0, {1, 2, 3}},
        {"negative epsilon", {a, a}, -0.5f, {1, 2}},
        {"far apart", {{0, 0, 0}, {1, 0, 0}, {0, 5, 0}}, 0.001f, {1, 2, 3}},
        {"first and third identical", {{1, 2, 3}, {4, 5, 6}, {1, 2, 3}}, 0.001f, {1, 2, 1}},
        {"exactly epsilon apart", {{0, 0, 0}, {0, 0.25f, 0}}, 0.25f, {1, 2}},
        {"chain joins representatives only", {a, b, c}, 0.001f, {1, 1, 2}},
        // c lies nearer b than a does, but b's copy joins what b joined.
        {"a copy joins what its first copy joined", {a, b, c, b}, 0.001f, {1, 1, 2, 1}},
        {"zero and negative zero are one", {{0, 0, 0}, {-0.0f, 0, -0.0f}, {0, 0, 0}}, 0.001f, {1, 1, 1}},
        {"copies of not-a-number stay apart", {{nan, 1, 2}, {nan, 1, 2}, {nan, 1, 2}}, 0.5f, {1, 2, 3}},
        {"copies of infinity stay apart", {{inf, 1, 2}, {1, 2, 3}, {inf, 1, 2}}, inf, {1, 2, 3}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(mergeVectorsByLibrary(test.vectors, test.epsilon).indices, test.indices);
        EXPECT_EQ(mergeVerticesByLibrary(test.vectors, test.epsilon).indices, test.indices);
    }

    unsigned int count = 0;
    // Even an empty input has element 0, hence three floats. The result must be a real block that
    // can be freed, not null.
    float empty[3] = {0, 0, 0};
    float* unique = glmMergeVectors(empty, &count, 0.1f);
    ASSERT_NE(unique, nullptr);
    EXPECT_EQ(count, 0u);
    std::free(unique);
}

TEST(MergeVertices, RenumbersTrianglesAndShrinksTheVertices)
{
    // Vertex 3 is 0.0001 from vertex 1 and joins it, so vertex 4 moves up to number 3 and triangle
    // 1 changes from 3, 4, 2 to 1, 3, 2.
    HandModel model(makeModel({{1, 2, 3}, {4, 5, 6}, {1, 2, 3.0001f}, {7, 8, 9}}, {{1, 2, 3}, {3, 4, 2}}));
    model->nnorms = 1;
    model->normals = oneBased<3>({{0, 0, 1}});
    model->tris[1].ni[0] = 1;
    glmMergeVertices(model.get(), 0.001f);
    ASSERT_EQ(model->nverts, 3u);
    // The representative keeps its own z of 3; the joined 3.0001 is dropped, not averaged in.
    EXPECT_EQ(elementOf(model->vertices, 1), (Vec3{1, 2, 3}));
    EXPECT_EQ(elementOf(model->vertices, 2), (Vec3{4, 5, 6}));
    EXPECT_EQ(elementOf(model->vertices, 3), (Vec3{7, 8, 9}));
    EXPECT_EQ((Corners{model->tris[0].vi[0], model->tris[0].vi[1], model->tris[0].vi[2]}), (Corners{1, 2, 1}));
    EXPECT_EQ((Corners{model->tris[1].vi[0], model->tris[1].vi[1], model->tris[1].vi[2]}), (Corners{1, 3, 2}));
    EXPECT_EQ(model->tris[1].ni[0], 1u); // only positions and vi change
    EXPECT_EQ(model->nnorms, 1u);
}

// Colours travel with their vertices: a welded cluster keeps the colour of
// its first vertex, on the shapes the grid search sees (near and exact copies,
// runs across cell borders) as on the few by hand.
TEST(MergeVertices, ColoursStayWithTheirVerticesAndAClusterKeepsItsFirst)
{
    std::mt19937 random(23);
    std::uniform_real_distribution<float> spread(-1, 1);
    std::vector<Vec3> vertices;
    std::vector<Vec3> colours;
    for (int i = 0; i < 3000; ++i) {
        if (i > 0 && i % 3 == 0) vertices.push_back(vertices[random() % vertices.size()]);  // an exact copy
        else if (i > 0 && i % 5 == 0) vertices.push_back({vertices.back()[0] + 0.0004f, vertices.back()[1], vertices.back()[2]});
        else vertices.push_back({spread(random), spread(random), spread(random)});
        colours.push_back({float(i) / 3000, float(i % 7) / 7, 1});
    }
    const Merged expected = mergeByReference(vertices, 0.001f);
    std::vector<Corners> triangles;
    for (unsigned int i = 1; i + 2 <= vertices.size(); i += 3) triangles.push_back({i, i + 1, i + 2});
    HandModel model(makeModel(vertices, triangles));
    model->colors = oneBased<3>(colours);
    glmMergeVertices(model.get(), 0.001f);
    ASSERT_EQ(model->nverts, expected.unique.size());
    ASSERT_LT(model->nverts, vertices.size());
    std::vector<bool> seen(expected.unique.size() + 1, false);
    for (size_t i = 0; i < vertices.size(); ++i) {
        const unsigned int j = expected.indices[i];
        if (seen[j]) continue;  // a later member of the cluster: its colour is gone
        seen[j] = true;
        EXPECT_EQ(elementOf(model->colors, j), colours[i]) << "vertex " << i + 1 << " as " << j;
        EXPECT_EQ(elementOf(model->vertices, j), vertices[i]);
    }

    HandModel plain(makeModel({{1, 2, 3}, {1, 2, 3}}, {{1, 2, 1}}));  // no colours, none made
    glmMergeVertices(plain.get(), 0.001f);
    EXPECT_EQ(plain->nverts, 1u);
    EXPECT_EQ(plain->colors, nullptr);
}

TEST(MergeVertices, IndicesBeyondWhatAFloatHoldsStayExact)
{
    // More than 2^24 vertices: every one unique (not a number) but the last
    // two, which repeat vertex 2^24 + 1.
    const unsigned int count = (1u << 24) + 3;
    // The corners name vertices that exist only once the large array below is in place, so nothing
    // may use the model before that.
    HandModel model(makeModel({}, {{count, count - 1, count - 2}}));
    std::free(model->vertices);
    // Room for element 0 as well: 2^24 + 4 elements of 12 bytes, about 201 million bytes.
    model->vertices = static_cast<float*>(std::malloc(3 * sizeof(float) * (size_t(count) + 1)));
    model->nverts = count;
    // Not-a-number is near nothing, itself included, so each of these vertices stays a
    // representative and pushes the numbering past 2^24.
    for (size_t i = 0; i < 3 * (size_t(count) + 1); ++i) model->vertices[i] = std::numeric_limits<float>::quiet_NaN();
    // The first of the three is 2^24 + 1 = 16777217, which a float rounds to 16777216. An index
    // carried through a float would therefore name the vertex before it.
    for (unsigned int i = count - 2; i <= count; ++i) {
        model->vertices[3 * size_t(i)] = 1;
        model->vertices[3 * size_t(i) + 1] = 2;
        model->vertices[3 * size_t(i) + 2] = 3;
    }
    glmMergeVertices(model.get(), 0.5f);
    // The last two join the third from the end, so exactly two vertices go.
    EXPECT_EQ(model->nverts, count - 2);
    EXPECT_EQ((Corners{model->tris[0].vi[0], model->tris[0].vi[1], model->tris[0].vi[2]}),
              (Corners{count - 2, count - 2, count - 2}));
    EXPECT_EQ(elementOf(model->vertices, count - 2), (Vec3{1, 2, 3}));
}

} // namespace

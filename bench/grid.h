// The benchmark surface: a square grid of vertices over a gentle height
// field, the same values whether written to an OBJ file or built in memory.
// Integer hashing and correctly rounded arithmetic only (no trigonometry),
// so every machine writes the same bytes.
#pragma once

#include <cmath>
#include <cstdint>

namespace grid {

// A small integer hash: deterministic jitter, not randomness.
inline uint32_t hash(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// Vertex (i, j) of a side-by-side grid: x and y spread over [-side/20, side/20)
// so coordinates carry a few integer digits, as real models do; z is a low
// hill with a little jitter.
inline void position(uint32_t i, uint32_t j, uint32_t side, float out[3])
{
    const double u = static_cast<double>(i) / side - 0.5;
    const double v = static_cast<double>(j) / side - 0.5;
    const double jitter = (hash(i * 0x9e3779b1u ^ j) & 0xffff) / 65536.0 - 0.5;
    out[0] = static_cast<float>(u * side / 10);
    out[1] = static_cast<float>(v * side / 10);
    out[2] = static_cast<float>(2.0 * (1.0 - u * u - v * v) + 0.01 * jitter);
}

// The analytic normal of the hill at vertex (i, j), unit length.
inline void normal(uint32_t i, uint32_t j, uint32_t side, float out[3])
{
    const double u = static_cast<double>(i) / side - 0.5;
    const double v = static_cast<double>(j) / side - 0.5;
    // dz/dx and dz/dy of z = 2 (1 - u^2 - v^2) with x = u side / 10.
    const double dx = -4.0 * u * 10 / side;
    const double dy = -4.0 * v * 10 / side;
    const double length = std::sqrt(dx * dx + dy * dy + 1.0);
    out[0] = static_cast<float>(-dx / length);
    out[1] = static_cast<float>(-dy / length);
    out[2] = static_cast<float>(1.0 / length);
}

inline void texcoord(uint32_t i, uint32_t j, uint32_t side, float out[2])
{
    out[0] = static_cast<float>(static_cast<double>(i) / (side - 1));
    out[1] = static_cast<float>(static_cast<double>(j) / (side - 1));
}

// 1-based index of vertex (i, j), rows of constant j.
inline uint32_t index(uint32_t i, uint32_t j, uint32_t side)
{
    return j * side + i + 1;
}

// Grid sides of the standard inputs. "full": about 1,000,000 vertices with
// normals and texture coordinates and quad faces; "positions": about
// 2,000,000 vertices and triangle faces. The small sizes keep CI quick.
constexpr uint32_t fullSide = 1000;
constexpr uint32_t positionsSide = 1415;
constexpr uint32_t smallFullSide = 40;
constexpr uint32_t smallPositionsSide = 56;

} // namespace grid

// A generated OBJ model with everything a writer writes, at any size: vertex
// colours, texture coordinates, normals, faces of every form, groups entered
// again and left empty, materials, objects, and numbers that round at the
// sixth decimal, the signed zero, the huge and the subnormal.
#pragma once

#include <cmath>
#include <limits>
#include <string>

#include "glm/glm.h"
#include "support/files.h"

// The material library the model names, "m.mtl".
inline std::string generatedLibrary()
{
    return "newmtl red\nKd 1 0 0\nNs 96\nd 0.5\nmap_Kd wood.ppm\n\nnewmtl blue\nKa 0 0 0.25\nKs 0.5 0.5 1\n";
}

// side * side vertices on a bumpy grid, side - 1 squared quads in four
// groups by row, with a material switch and an object every few rows.
inline std::string generatedObj(unsigned int side)
{
    static const char* const kEdgeValues[] = {"-0", "0.0000005", "0.00000049999997", "-0.0000015", "1.0000005",
                                              "123456.7890625", "3.4028234e38", "-1e-45", "1e-38", "-2.5e-7",
                                              "0.1234565", "16777217"};
    std::string text = "# generated\nmtllib m.mtl\n";
    unsigned int edge = 0;
    for (unsigned int j = 0; j < side; ++j) {
        for (unsigned int i = 0; i < side; ++i) {
            const float x = static_cast<float>(i) * 0.1f - 5.0f;
            const float y = static_cast<float>(j) * 0.37f;
            const float z = std::sin(x) * std::cos(y) * 3.0f;
            text += "v " + std::to_string(x) + " " + std::to_string(y) + " ";
            text += ((i + j) % 7 == 0) ? kEdgeValues[edge++ % (sizeof kEdgeValues / sizeof *kEdgeValues)] : std::to_string(z);
            text += " " + std::to_string(static_cast<float>(i % 5) / 4.0f) + " 0.5 " + std::to_string(static_cast<float>(j % 3) / 3.0f) + "\n";
        }
    }
    for (unsigned int i = 0; i < side * side; ++i)
        text += "vt " + std::to_string(static_cast<float>(i % side) / static_cast<float>(side)) + " 0.25\n";
    for (unsigned int i = 0; i < side; ++i) text += "vn 0 " + std::to_string(std::sin(static_cast<float>(i))) + " 1\n";
    const char* const kGroups[] = {"g first", "g  second name", "g third", "g first"};
    for (unsigned int j = 0; j + 1 < side; ++j) {
        if (j % 5 == 1) text += kGroups[j / 5 % 4] + std::string("\n");
        if (j % 3 == 2) text += j % 2 ? "usemtl red\n" : "usemtl blue\n";
        if (j % 4 == 3) text += "o part " + std::to_string(j) + "\n";
        if (j == 6) text += "g empty\ng third\n";
        for (unsigned int i = 0; i + 1 < side; ++i) {
            const unsigned int a = j * side + i + 1, b = a + 1, c = a + side + 1, d = a + side;
            const unsigned int n = j % side + 1;
            const auto corner = [&](unsigned int v) {
                switch ((i + j) % 4) {
                case 0: return std::to_string(v);
                case 1: return std::to_string(v) + "/" + std::to_string(v);
                case 2: return std::to_string(v) + "//" + std::to_string(n);
                default: return std::to_string(v) + "/" + std::to_string(v) + "/" + std::to_string(n);
                }
            };
            text += "f " + corner(a) + " " + corner(b) + " " + corner(c) + " " + corner(d) + "\n";
        }
    }
    return text;
}

// Reads the generated model of this side from dir, with facet normals and a
// few values no text gives: NaN, the infinities.
inline GlmModel* readGeneratedModel(const TempDir& dir, unsigned int side)
{
    dir.write("m.mtl", generatedLibrary());
    GlmModel* model = glmReadOBJ(dir.write("generated.obj", generatedObj(side)).c_str());
    glmComputeFacetNormals(model);
    if (model->nverts >= 3) {
        model->vertices[3 * 1 + 0] = std::numeric_limits<float>::quiet_NaN();
        model->vertices[3 * 2 + 1] = std::numeric_limits<float>::infinity();
        model->vertices[3 * 3 + 2] = -std::numeric_limits<float>::infinity();
        model->vertices[3 * 1 + 1] = -std::numeric_limits<float>::quiet_NaN();
    }
    return model;
}

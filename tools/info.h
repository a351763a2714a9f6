// What `velmora-obj info` prints about a model, as text or as JSON.
#pragma once

#include <string>

#include "glm/glm.h"

// Prints the counts, the groups in file order with their triangle counts
// and materials, the materials, the extents and the bounds; file is IN as
// the user gave it.
void printInfo(const GlmModel* model, const std::string& file);

// Prints the same as one JSON object (file, material library, counts,
// groups, materials, bounds) and a newline.
void printInfoJson(const GlmModel* model, const std::string& file);

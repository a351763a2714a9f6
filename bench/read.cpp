// Reads one OBJ file once with one reader and prints what it cost, as one
// line of key=value fields. Run it in a fresh process per measurement, with
// the file already in the page cache, so that peak memory belongs to that
// reader alone.
//
//   bench_read glm|tinyobjloader|assimp|bytes FILE [WINDOW]
//   bench_read glm-parallel FILE [THREADS]
//
// "bytes" only reads the file's bytes, the floor under every reader. WINDOW
// (glm only) reads through windows of that many bytes instead of
// glmReadOBJ's own. "glm-parallel" reads with glmReadOBJParallel on
// THREADS threads (default 0, one per core).
//
// For glm it also tells how long the counting pass took: glmReadOBJ sizes
// every array of the model once, after counting, so the first large
// allocation after reading begins marks the end of the counting pass. The
// arrays come from calloc, which this program's own calloc watches; the
// reader's window comes from malloc.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <tiny_obj_loader.h>

#include "glm/glm.h"
#include "glm/read_seam.h"

// glibc's allocator under its own name, for the watching calloc.
extern "C" void* __libc_calloc(size_t count, size_t size);

namespace {

using Clock = std::chrono::steady_clock;

// Set while glmReadOBJ runs; the time of its first large allocation, if
// the model has an array that large (the small CI inputs do not).
bool watching = false;
bool sawLargeAllocation = false;
Clock::time_point firstLargeAllocation;

void noteAllocation(size_t bytes)
{
    if (watching && bytes >= (1u << 20)) {
        firstLargeAllocation = Clock::now();
        sawLargeAllocation = true;
        watching = false;
    }
}

} // namespace

extern "C" void* calloc(size_t count, size_t size) noexcept
{
    noteAllocation(count * size);
    return __libc_calloc(count, size);
}

namespace {

struct Outcome {
    unsigned long long vertices = 0;
    unsigned long long faces = 0;
    unsigned long long modelBytes = 0; // the model's own arrays (glm only)
    bool ok = false;
};

long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

size_t window = 0;  // 0: glmReadOBJ's own
bool parallel = false;
unsigned int threads = 0;

Outcome readGlm(const char* path)
{
    Outcome out;
    watching = true;
    GlmModel* model = parallel ? glmReadOBJParallel(path, threads)
                      : window ? glm_internal::readObjPausing(path, window, nullptr, nullptr)
                               : glmReadOBJ(path);
    watching = false;
    if (!model) return out;
    out.vertices = model->nverts;
    out.faces = model->ntris;
    out.modelBytes = (model->nverts + 1ull) * 3 * sizeof(float) +
                     (model->normals ? (model->nnorms + 1ull) * 3 * sizeof(float) : 0) +
                     (model->uvs ? (model->nuvs + 1ull) * 2 * sizeof(float) : 0) +
                     model->ntris * static_cast<unsigned long long>(sizeof(GlmTriangle));
    for (GlmGroup* group = model->grps; group; group = group->next)
        out.modelBytes += group->ntris * static_cast<unsigned long long>(sizeof(unsigned int));
    out.ok = true;
    // Released after the peak has been read by the caller: leave it to exit.
    return out;
}

Outcome readTinyobj(const char* path)
{
    Outcome out;
    static tinyobj::attrib_t attrib;
    static std::vector<tinyobj::shape_t> shapes;
    static std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    out.ok = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path);
    out.vertices = attrib.vertices.size() / 3;
    for (const tinyobj::shape_t& shape : shapes) out.faces += shape.mesh.num_face_vertices.size();
    if (!out.ok) std::fprintf(stderr, "tinyobjloader: %s\n", err.c_str());
    return out;
}

Outcome readAssimp(const char* path)
{
    Outcome out;
    static Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, 0);
    if (!scene) {
        std::fprintf(stderr, "assimp: %s\n", importer.GetErrorString());
        return out;
    }
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        out.vertices += scene->mMeshes[m]->mNumVertices;
        out.faces += scene->mMeshes[m]->mNumFaces;
    }
    out.ok = true;
    return out;
}

Outcome readBytes(const char* path)
{
    Outcome out;
    FILE* file = std::fopen(path, "rb");
    if (!file) return out;
    static std::vector<char> block(1 << 20);
    unsigned long long lines = 0;
    size_t got;
    while ((got = std::fread(block.data(), 1, block.size(), file)) > 0) {
        const char* at = block.data();
        const char* const end = at + got;
        while ((at = static_cast<const char*>(std::memchr(at, '\n', end - at)))) {
            ++lines;
            ++at;
        }
    }
    std::fclose(file);
    out.faces = lines; // proves the bytes were looked at
    out.ok = true;
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    const bool glm = argc >= 2 && (std::strcmp(argv[1], "glm") == 0 || std::strcmp(argv[1], "glm-parallel") == 0);
    if (argc != 3 && !(argc == 4 && glm)) {
        std::fprintf(stderr, "usage: bench_read glm|glm-parallel|tinyobjloader|assimp|bytes FILE [WINDOW|THREADS]\n");
        return 2;
    }
    parallel = std::strcmp(argv[1], "glm-parallel") == 0;
    if (argc == 4 && parallel) threads = static_cast<unsigned int>(std::strtoul(argv[3], nullptr, 10));
    else if (argc == 4) window = std::strtoull(argv[3], nullptr, 10);
    const std::string reader = argv[1];
    const char* path = argv[2];
    struct stat info{};
    if (stat(path, &info) != 0) {
        std::perror(path);
        return 1;
    }

    Outcome (*read)(const char*) = nullptr;
    if (reader == "glm" || reader == "glm-parallel") read = readGlm;
    else if (reader == "tinyobjloader") read = readTinyobj;
    else if (reader == "assimp") read = readAssimp;
    else if (reader == "bytes") read = readBytes;
    else {
        std::fprintf(stderr, "bench_read: unknown reader \"%s\"\n", reader.c_str());
        return 2;
    }

    const long rssBefore = peakRssKiB();
    const Clock::time_point start = Clock::now();
    const Outcome outcome = read(path);
    const Clock::time_point stop = Clock::now();
    const long rssPeak = peakRssKiB();
    if (!outcome.ok) return 1;

    const double seconds = std::chrono::duration<double>(stop - start).count();
    const char* slash = std::strrchr(path, '/');
    std::printf("reader=%s input=%s bytes=%lld seconds=%.6f mbps=%.1f rss_before_kib=%ld "
                "rss_peak_kib=%ld model_kib=%llu vertices=%llu faces=%llu",
                reader.c_str(), slash ? slash + 1 : path, static_cast<long long>(info.st_size),
                seconds, info.st_size / 1e6 / seconds, rssBefore, rssPeak,
                outcome.modelBytes / 1024, outcome.vertices, outcome.faces);
    if (reader == "glm") std::printf(" window=%zu", window ? window : glm_internal::readWindowBytes());
    if (parallel) std::printf(" threads=%u", threads);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(" user_seconds=%.3f system_seconds=%.3f", usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6,
                usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6);
    if (sawLargeAllocation)
        std::printf(" count_seconds=%.6f", std::chrono::duration<double>(firstLargeAllocation - start).count());
    std::printf("\n");
    return 0;
}

// Reads one OBJ file once with one reader and prints what it cost, as one
// line of key=value fields. Run it in a fresh process per measurement, with
// the file already in the page cache, so that peak memory belongs to that
// reader alone.
//
//   bench_read [--small-pages] glm|tinyobjloader|assimp|fast_obj|bytes FILE [WINDOW]
//   bench_read [--small-pages] glm-parallel FILE [THREADS]
//   bench_read memory MIB
//
// --small-pages reads with large pages unavailable to the process, as on a
// system that has them turned off, whatever the reader advises.
//
// fast_obj is there when the build was given its header
// (VELMORA_FAST_OBJ_DIR). "bytes" only reads the file's bytes, the floor under every reader. WINDOW
// (glm only) reads through windows of that many bytes instead of
// glmReadOBJ's own. "glm-parallel" reads with glmReadOBJParallel on
// THREADS threads (default 0, one per core).
//
// "memory" only writes MIB mebibytes, in large pages where the system gives
// them, and exits: on a virtual machine that hands memory left unused for a
// few seconds back to its host, the next program to use as much then finds
// it backed, as a program that follows another at once does.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <tiny_obj_loader.h>
#if VELMORA_BENCH_FAST_OBJ
#include <fast_obj.h>
#endif

#include "glm/glm.h"
#include "glm/read_seam.h"

namespace {

using Clock = std::chrono::steady_clock;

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
bool smallPages = false;

// The memory the process holds in large pages, in KiB (0 where the system
// does not say).
long largePagesKiB()
{
    FILE* file = std::fopen("/proc/self/smaps_rollup", "r");
    if (!file) return 0;
    long kib = 0;
    char line[256];
    while (std::fgets(line, sizeof line, file))
        if (std::sscanf(line, "AnonHugePages: %ld kB", &kib) == 1) break;
    std::fclose(file);
    return kib;
}

Outcome readGlm(const char* path)
{
    Outcome out;
    GlmModel* model = parallel ? glmReadOBJParallel(path, threads)
                      : window ? glm_internal::readObjPausing(path, window, nullptr, nullptr)
                               : glmReadOBJ(path);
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

#if VELMORA_BENCH_FAST_OBJ
// The whole file and the material libraries it names, as fast_obj reads
// them; its mesh is left to exit, as the others' are.
Outcome readFastObj(const char* path)
{
    Outcome out;
    const fastObjMesh* mesh = fast_obj_read(path);
    if (!mesh) {
        std::fprintf(stderr, "fast_obj: cannot read %s\n", path);
        return out;
    }
    out.vertices = mesh->position_count - 1;  // its first position is a placeholder
    out.faces = mesh->face_count;
    out.ok = true;
    return out;
}
#endif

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

// Writes mebibytes MiB of memory, then gives it back.
int touchMemory(const char* mebibytes)
{
    const size_t bytes = static_cast<size_t>(std::strtoull(mebibytes, nullptr, 10)) << 20;
    void* memory = nullptr;
    constexpr size_t kLargePage = size_t{2} << 20;
    if (bytes == 0 || posix_memalign(&memory, kLargePage, bytes) != 0) {
        std::fprintf(stderr, "bench_read: cannot have %s MiB\n", mebibytes);
        return 1;
    }
    madvise(memory, bytes, MADV_HUGEPAGE);
    std::memset(memory, 1, bytes);
    std::free(memory);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "memory") == 0) return touchMemory(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "--small-pages") == 0) {
        if (prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
            std::perror("bench_read: large pages stay available");
            return 1;
        }
        smallPages = true;
        --argc, ++argv;
    }
    const bool glm = argc >= 2 && (std::strcmp(argv[1], "glm") == 0 || std::strcmp(argv[1], "glm-parallel") == 0);
    if (argc != 3 && !(argc == 4 && glm)) {
        std::fprintf(stderr, "usage: bench_read [--small-pages] glm|glm-parallel|tinyobjloader|assimp|fast_obj|bytes FILE [WINDOW|THREADS]\n"
                             "       bench_read memory MIB\n");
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
#if VELMORA_BENCH_FAST_OBJ
    else if (reader == "fast_obj") read = readFastObj;
#endif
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
    std::printf(" pages=%s large_pages_kib=%ld", smallPages ? "small" : "any", largePagesKiB());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(" user_seconds=%.3f system_seconds=%.3f", usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6,
                usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6);
    std::printf("\n");
    return 0;
}

// Runs velmora-obj once on a generated model and prints what it cost, as one
// line of key=value fields: wall time and the child's peak resident memory.
// The shapes are those that once cost the tool far more than their data.
//
//   bench_tool TOOL warnings|glb|gltf|json COUNT DIR
//   bench_tool TOOL info-of|obj-of|glb-of FILE DIR
//
// warnings: COUNT triangles, each under a usemtl of its own that no library
// holds, so COUNT distinct warnings for the summary ("info"). glb, gltf and
// json: COUNT groups of one triangle each, converted to a .glb or a .gltf,
// or described by "info --json". The model is written to DIR (once per
// shape and count) and the output goes to DIR or to /dev/null. info-of,
// obj-of and glb-of run "info FILE", "convert FILE DIR/tool-out.obj" and
// "convert FILE DIR/tool-out.glb" on a file of the caller's, as the paired
// runs of converting against reading take them; user and system time are
// printed apart.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The model of a shape, three vertices shared by every triangle.
std::string modelText(bool distinctMaterials, unsigned long count)
{
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    for (unsigned long i = 0; i < count; ++i) {
        text += distinctMaterials ? "usemtl m" : "g g";
        text += std::to_string(i);
        text += "\nf 1 2 3\n";
    }
    return text;
}

bool writeModel(const std::string& path, const std::string& text)
{
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && status.st_size == static_cast<off_t>(text.size())) return true;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

struct Run {
    int status;
    double seconds;
    long peakKiB;
    double userSeconds;
    double systemSeconds;
};

double secondsOf(const timeval& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Runs argv with standard output and error to /dev/null; the peak is the
// child's own.
Run runChild(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return {-1, 0, 0, 0, 0};
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), seconds, usage.ru_maxrss,
            secondsOf(usage.ru_utime), secondsOf(usage.ru_stime)};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_tool TOOL warnings|glb|gltf|json COUNT DIR\n"
                             "       bench_tool TOOL info-of|obj-of|glb-of FILE DIR\n");
        return 2;
    }
    const std::string tool = argv[1];
    const std::string shape = argv[2];
    if (shape == "info-of" || shape == "obj-of" || shape == "glb-of") {
        const std::string file = argv[3];
        const std::string out = std::string(argv[4]) + (shape == "glb-of" ? "/tool-out.glb" : "/tool-out.obj");
        const Run run = runChild(shape == "info-of" ? std::vector<std::string>{tool, "info", file}
                                                    : std::vector<std::string>{tool, "convert", file, out});
        if (run.status != 0) {
            std::fprintf(stderr, "bench_tool: %s ended with %d\n", tool.c_str(), run.status);
            return 1;
        }
        const std::string name = file.substr(file.rfind('/') + 1);
        std::printf("tool=%s input=%s seconds=%.4f user=%.4f system=%.4f rss_peak_kib=%ld\n", shape.c_str(),
                    name.c_str(), run.seconds, run.userSeconds, run.systemSeconds, run.peakKiB);
        return 0;
    }
    const unsigned long count = std::strtoul(argv[3], nullptr, 10);
    const std::string dir = argv[4];
    const bool warnings = shape == "warnings";
    if (!warnings && shape != "glb" && shape != "gltf" && shape != "json") {
        std::fprintf(stderr, "bench_tool: unknown shape %s\n", shape.c_str());
        return 2;
    }

    const std::string model = dir + "/tool-" + (warnings ? "warnings-" : "groups-") + std::to_string(count) + ".obj";
    const std::string text = modelText(warnings, count);
    if (!writeModel(model, text)) {
        std::fprintf(stderr, "bench_tool: can't write %s\n", model.c_str());
        return 1;
    }
    std::vector<std::string> arguments{tool};
    if (warnings) arguments.insert(arguments.end(), {"info", model});
    else if (shape == "json") arguments.insert(arguments.end(), {"info", "--json", model});
    else arguments.insert(arguments.end(), {"convert", model, dir + "/tool-out." + shape});

    const Run run = runChild(arguments);
    if (run.status != 0) {
        std::fprintf(stderr, "bench_tool: %s ended with %d\n", tool.c_str(), run.status);
        return 1;
    }
    std::printf("tool=%s count=%lu bytes=%zu seconds=%.4f rss_peak_kib=%ld\n", shape.c_str(), count, text.size(),
                run.seconds, run.peakKiB);
    return 0;
}

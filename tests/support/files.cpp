/*
 * Gives tests a scratch directory that lives as long as its TempDir object, plus helpers to read a
 * file back and to meet a FIFO's reader. Both constructors end in the one taking a base, and
 * write() builds on path() to place fixtures under the root.
 */
#include "support/files.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

TempDir::TempDir() : TempDir(std::string())
{
}

TempDir::TempDir(const std::string& base)
{
    const char* tmpdir = std::getenv("TMPDIR");
    // An empty base falls back to TMPDIR, and an unset or empty TMPDIR to /tmp.
    const std::string in = !base.empty() ? base : tmpdir && *tmpdir ? tmpdir : "/tmp";
    std::string pattern = in + "/velmora-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    root = buffer.data();
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& content) const
{
    const std::string full = path(name);
    // A name may hold subdirectories: "a/b.obj" first creates a under the root.
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream out(full, std::ios::binary);
    out << content;
    return full;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int openFifoWhenRead(const std::string& path)
{
    // Opening without waiting fails until the FIFO has a reader.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        // The descriptor stays non-blocking, so writing to a full FIFO fails instead of waiting.
        if (fd >= 0 || std::chrono::steady_clock::now() > deadline) return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

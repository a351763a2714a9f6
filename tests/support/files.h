// A fresh temporary directory for fixture files, removed with its contents.
#pragma once

#include <string>

class TempDir {
public:
    TempDir();
    // In base instead of TMPDIR (or /tmp).
    explicit TempDir(const std::string& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The directory itself, ending without a slash.
    const std::string& path() const { return root; }

    // The full path of name inside the directory.
    std::string path(const std::string& name) const { return root + "/" + name; }

    // Writes content (bytes, unchanged) to name and returns its full path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string root;
};

// Reads a whole file as bytes; empty when it cannot be read.
std::string readFile(const std::string& path);

// Opens the FIFO at path for writing once a reader has opened it, waiting a
// minute at most; the descriptor, or -1.
int openFifoWhenRead(const std::string& path);

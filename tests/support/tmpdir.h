// Temporary storage trees for tests: created fresh, removed with the object.
#pragma once

#include <string>
#include <vector>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string at(const std::string& relative) const;
    // Writes a file, creating its parent folders.
    std::string write(const std::string& relative, const std::string& contents) const;
    std::string mkdir(const std::string& relative) const;

private:
    std::string path_;
};

std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// The names in a folder but those starting with ".", sorted; none when it cannot be read.
std::vector<std::string> folder_names(const std::string& path);

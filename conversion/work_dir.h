#pragma once
// A private folder for one conversion's work files: made with a unique name and mode 0700 in the
// temporary folder, and removed with everything in it when the object dies. Never a fixed path
// another user or program could prepare or share.

#include <filesystem>

namespace orvane::conversion {

class WorkDir {
public:
    WorkDir();
    ~WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    bool Valid() const { return !path_.empty(); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace orvane::conversion

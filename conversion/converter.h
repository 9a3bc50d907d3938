#pragma once
// The converters stand between the user interface and the conversion engine, one per media kind:
// each classifies files for the compilation and turns a file into the form the player takes.

#include <filesystem>
#include <string>

namespace orvane::conversion {

class CConverter {
public:
    virtual ~CConverter() = default;

    // The text after the last '.' of the path's last component; empty when that name has none.
    // A '.' in a folder name never counts, so "/d.x/song" has no extension.
    static std::string GetFileExtension(const std::filesystem::path& path);
};

}  // namespace orvane::conversion

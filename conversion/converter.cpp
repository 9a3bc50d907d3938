/*
 * Finds a path's extension from the last '/' and the last '.' of its native text.
 */
#include "conversion/converter.h"

namespace orvane::conversion {

std::string CConverter::GetFileExtension(const std::filesystem::path& path)
{
    const std::string& text = path.native();
    const size_t nameStart = text.rfind('/') == std::string::npos ? 0 : text.rfind('/') + 1;
    const size_t dot = text.rfind('.');
    // A '.' before nameStart lies in a folder name, not in the file's own name.
    if (dot == std::string::npos || dot < nameStart)
        return {};
    return text.substr(dot + 1);
}

}  // namespace orvane::conversion

/*
 * Creates a unique private work folder with mkdtemp and deletes it recursively on destruction;
 * failures leave the path empty.
 */
#include "conversion/work_dir.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace orvane::conversion {

WorkDir::WorkDir()
{
    std::error_code ec;
    const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    if (ec)
        return;
    std::string tmpl = (tmp / "orvane-conv-XXXXXX").string();
    // mkdtemp rewrites the Xs in tmpl's own buffer.
    if (mkdtemp(tmpl.data()))  // mode 0700
        path_ = tmpl;
}

WorkDir::~WorkDir()
{
    if (path_.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

} // namespace orvane::conversion

#include "platform/program_folder.h"

#include "platform/path_text.h"

#include <QCoreApplication>

#include <filesystem>
#include <system_error>

namespace orvane::platform {

QString ProgramFolder()
{
    // The kernel's link to the running binary: the real folder even when the program was started
    // through a link to it on the PATH.
    std::error_code error;
    const std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && binary.has_parent_path())
        return PathText(binary.parent_path());
    if (QCoreApplication::instance() != nullptr)
        return QCoreApplication::applicationDirPath();
    return {};
}

}  // namespace orvane::platform

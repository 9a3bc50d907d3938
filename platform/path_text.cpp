/*
 * Converts between paths as Qt text and as file system bytes, going through Qt's file name
 * encoding both ways.
 */
#include "platform/path_text.h"

#include <QFile>

namespace orvane::platform {

std::filesystem::path NativePath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString PathText(const std::filesystem::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

}  // namespace orvane::platform

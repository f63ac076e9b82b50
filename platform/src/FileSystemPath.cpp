/*
 * Turns backslashes in a path into slashes and leaves other characters alone.
 */
#include "platform/FileSystemPath.h"

namespace plat {

std::string fileSystemPath(std::string_view productPath) {
    std::string path(productPath);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

}  // namespace plat

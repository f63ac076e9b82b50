#pragma once
// The file-system form of a path the product names the Windows way: the service builds its
// paths with "\" separators (a known folder, then its own parts), mixed with "/" where a part
// came from the platform. Every "\" is a separator there, never part of a name, so the
// layers that take such a path open it with each "\" turned into "/". Any thread.
#include <string>
#include <string_view>

namespace plat {

std::string fileSystemPath(std::string_view productPath);

}  // namespace plat

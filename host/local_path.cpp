/*
 * Joins without tidying: "/a" and "../b" give "/a/../b".
 */
#include "host/local_path.h"

namespace shell {

std::string absolute_from(const std::string& start, const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    return start + "/" + path;
}

}  // namespace shell

// Several files of one result (an HTML page and its pictures, a page a file) as one ZIP
// archive, each under its path relative to the result's folder.
#pragma once

#include <string>
#include <vector>

namespace quill::server {

// The archive's bytes; raises vcl::Exception when libzip fails.
std::string ZipFiles(const std::string& root, const std::vector<std::string>& files);

}  // namespace quill::server

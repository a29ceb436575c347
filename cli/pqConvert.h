// The converter behind vistrane-convert: reads a metafile, drives one engine headlessly and
// reports in one line. Kept apart from main() so that its rules are in one place.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace quill::cli {

// Exit statuses.
constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2;

// Runs one conversion for the arguments after the program name. Progress goes to out,
// the one-line error to err.
int RunConverter(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The --help text.
std::string UsageText();

}  // namespace quill::cli

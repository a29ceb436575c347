// vistrane-convert: converts documents without a display.
#include <iostream>

#include "cli/pqConvert.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return quill::cli::RunConverter(args, std::cout, std::cerr);
}

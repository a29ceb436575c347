// vistrane-convert: converts documents without a display.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::printf("usage: vistrane-convert INPUT OUTPUT\n");
    return argc < 2 ? 2 : 0;
  }
  std::fprintf(stderr, "vistrane-convert: no input formats are available yet\n");
  return 1;
}

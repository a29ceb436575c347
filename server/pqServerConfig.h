// The service's settings: every limit is a command-line flag and a VISTRANE_* environment
// variable (a flag wins over the variable, the variable over the default), so the same
// binary runs on a desktop and in a container configured by its environment.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quill::server {

struct TpqServerConfig {
  std::string Host = "127.0.0.1";
  int Port = 8080;                       // 0 picks a free port (the chosen one is printed at start)
  int Workers = 0;                       // conversions at once; 0 means the number of cores
  int Queue = -1;                        // conversions waiting for a worker; -1 means four per worker
  uint64_t MaxUpload = 64ull << 20;      // request body, bytes
  int MaxFiles = 100;                    // files in one request
  uint64_t MemoryLimit = 2048ull << 20;  // address space a worker may add, bytes
  double TimeLimit = 60;                 // seconds a conversion may take
  double GracePeriod = 30;               // seconds SIGTERM waits for conversions in flight
  std::string TempDir;                   // where requests' private folders go; empty: $TMPDIR or /tmp
};

// Reads the flags after the program name over the environment (getenv by default). A
// problem (unknown flag, bad number) comes back as its message; help is set for --help.
std::optional<std::string> ParseServerConfig(const std::vector<std::string>& args, TpqServerConfig& config, bool& help,
                                             const std::function<const char*(const char*)>& getenv = nullptr);

// The --help text: each flag with its environment variable and default.
std::string ServerUsageText();

// "64M", "2G", "512k", "1000" (bytes).
std::optional<uint64_t> ParseByteSize(const std::string& text);

}  // namespace quill::server

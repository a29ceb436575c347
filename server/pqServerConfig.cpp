/*
 * Turns command-line flags and VISTRANE_* environment variables into a TpqServerConfig through one
 * table of settings. Each row pairs a flag and a variable with a reader that parses the text and
 * stores it. ParseServerConfig applies every set variable first, then the arguments, so a flag
 * overwrites its variable. It then fills in the defaults left unset. ServerUsageText walks the
 * same table, so the help text and the parser always list the same settings.
 */
#include "server/pqServerConfig.h"

#include <charconv>
#include <cstdlib>
#include <thread>

namespace quill::server {

namespace {

// One row per setting: the flag, its variable, what it means, and how it is read.
struct Setting {
  // Read returns false on a value it rejects and leaves the config unchanged in that case.
  const char* Flag;
  const char* Env;
  const char* Help;
  std::function<bool(const std::string&, TpqServerConfig&)> Read;
};

// Accepts only a whole decimal string inside the inclusive range [lo, hi]; an empty string, a
// leading '+' or space, or trailing text such as "8080x" fails. With the port's range, "65536"
// fails and "0" passes.
std::optional<long long> parseInt(const std::string& s, long long lo, long long hi) {
  long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return std::nullopt;
  return v;
}

// The !(v > 0) test also rejects NaN, and the upper bound rejects "inf"; strtod still accepts
// forms such as "1e1" (10 seconds).
std::optional<double> parseSeconds(const std::string& s) {
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (s.empty() || end != s.c_str() + s.size() || !(v > 0) || v > 86400) return std::nullopt;
  return v;
}

bool readListen(const std::string& v, TpqServerConfig& c) {
  // Splitting at the last colon keeps an IPv6 host whole. "[::1]:8080" gives host "::1" after the
  // brackets are stripped, and port 8080; ":8080" fails because the host would be empty.
  const size_t colon = v.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = v.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const auto port = parseInt(v.substr(colon + 1), 0, 65535);
  if (!port) return false;
  c.Host = host;
  c.Port = int(*port);
  return true;
}

// Stores the value only when there is one, so a rejected value leaves the earlier setting in
// place.
template <typename T>
bool assign(std::optional<T> v, T& to) {
  if (!v) return false;
  to = *v;
  return true;
}

const std::vector<Setting>& settings() {
  static const std::vector<Setting> table = {
      {"--listen", "VISTRANE_LISTEN", "HOST:PORT to listen on (default 127.0.0.1:8080; port 0 picks one)", readListen},
      {"--workers", "VISTRANE_WORKERS", "conversions at once, each in its own process (default: the cores)",
       [](const std::string& v, TpqServerConfig& c) {
         auto n = parseInt(v, 1, 1024);
         return n && assign(std::optional<int>(int(*n)), c.Workers);
       }},
      {"--queue", "VISTRANE_QUEUE", "conversions that may wait for a worker; more get 503 (default 4 per worker)",
       [](const std::string& v, TpqServerConfig& c) {
         // A queue of 0 is allowed: then no conversion waits beyond the running ones.
         auto n = parseInt(v, 0, 100000);
         return n && assign(std::optional<int>(int(*n)), c.Queue);
       }},
      {"--max-upload", "VISTRANE_MAX_UPLOAD", "largest request body, e.g. 64M; more gets 413 (default 64M)",
       [](const std::string& v, TpqServerConfig& c) { return assign(ParseByteSize(v), c.MaxUpload); }},
      {"--max-files", "VISTRANE_MAX_FILES", "files in one request (default 100)",
       [](const std::string& v, TpqServerConfig& c) {
         auto n = parseInt(v, 1, 100000);
         return n && assign(std::optional<int>(int(*n)), c.MaxFiles);
       }},
      {"--memory-limit", "VISTRANE_MEMORY_LIMIT", "address space a worker may take on, e.g. 2G (default 2G)",
       [](const std::string& v, TpqServerConfig& c) { return assign(ParseByteSize(v), c.MemoryLimit); }},
      {"--time-limit", "VISTRANE_TIME_LIMIT", "seconds a conversion may take; longer gets 504 (default 60)",
       [](const std::string& v, TpqServerConfig& c) { return assign(parseSeconds(v), c.TimeLimit); }},
      {"--grace-period", "VISTRANE_GRACE_PERIOD", "seconds SIGTERM waits for conversions in flight (default 30)",
       [](const std::string& v, TpqServerConfig& c) { return assign(parseSeconds(v), c.GracePeriod); }},
      {"--temp-dir", "VISTRANE_TEMP_DIR", "folder for the requests' private folders (default $TMPDIR or /tmp)",
       [](const std::string& v, TpqServerConfig& c) {
         if (v.empty()) return false;
         c.TempDir = v;
         return true;
       }},
  };
  return table;
}

}  // namespace

// The suffixes are binary units: "64M" is 64 × 2^20 = 67108864 bytes.
std::optional<uint64_t> ParseByteSize(const std::string& text) {
  if (text.empty()) return std::nullopt;
  uint64_t unit = 1;
  std::string digits = text;
  switch (digits.back()) {
    case 'k':
    case 'K': unit = 1ull << 10; break;
    case 'm':
    case 'M': unit = 1ull << 20; break;
    case 'g':
    case 'G': unit = 1ull << 30; break;
    default: break;
  }
  if (unit != 1) digits.pop_back();
  // The bound keeps the product at or below 2^50, so it cannot overflow. The minimum of 1 rejects
  // "0", and a bare "M" leaves no digits and fails.
  const auto n = parseInt(digits, 1, (1ll << 50) / (long long)unit);
  if (!n) return std::nullopt;
  return uint64_t(*n) * unit;
}

std::optional<std::string> ParseServerConfig(const std::vector<std::string>& args, TpqServerConfig& config, bool& help,
                                             const std::function<const char*(const char*)>& getenv) {
  help = false;
  // With no getenv given, the process environment is read.
  auto env = getenv ? getenv : [](const char* name) -> const char* { return std::getenv(name); };
  for (const Setting& s : settings()) {
    const char* v = env(s.Env);
    // A variable that is set but empty counts as unset rather than as a bad value.
    if (v && *v && !s.Read(v, config)) return std::string(s.Env) + ": bad value '" + v + "'";
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // --help does not stop the loop, so the flags after it are still checked and may still report
    // an error.
    if (a == "--help" || a == "-h") {
      help = true;
      continue;
    }
    std::string flag = a, value;
    const size_t eq = a.find('=');
    if (eq != std::string::npos) {
      flag = a.substr(0, eq);
      value = a.substr(eq + 1);
    }
    const Setting* match = nullptr;
    for (const Setting& s : settings())
      if (flag == s.Flag) match = &s;
    if (!match) return "unknown option " + flag;
    // Without "=", the value is the next argument; "--workers 4" and "--workers=4" mean the same.
    if (eq == std::string::npos) {
      if (i + 1 >= args.size()) return "option " + flag + " needs a value";
      value = args[++i];
    }
    if (!match->Read(value, config)) return flag + ": bad value '" + value + "'";
  }
  // hardware_concurrency may report 0, hence the floor of 1. Workers must be settled before the
  // queue, which is derived from it: with 8 cores and no queue given, Queue becomes 32.
  if (config.Workers == 0) config.Workers = int(std::max(1u, std::thread::hardware_concurrency()));
  if (config.Queue < 0) config.Queue = 4 * config.Workers;
  if (config.TempDir.empty()) {
    const char* tmp = env("TMPDIR");
    config.TempDir = tmp && *tmp ? tmp : "/tmp";
  }
  return std::nullopt;
}

std::string ServerUsageText() {
  std::string text =
      "usage: vistrane-server [options]\n"
      "\n"
      "Converts documents over HTTP: POST /convert (multipart: files, format, pages, set,\n"
      "codepage, user_password, owner_password, permissions, encryption); GET /health,\n"
      "/ready and /metrics. Each conversion runs in its own process under a memory and a\n"
      "time limit. SIGTERM stops accepting, finishes the conversions in flight and exits 0.\n"
      "\n"
      "options (each also read from its environment variable; the option wins):\n";
  for (const Setting& s : settings()) {
    text += "  " + std::string(s.Flag) + " VALUE";
    // Pads each flag to 14 columns so the variable names line up: "--listen" gets 6 spaces, and
    // "--grace-period" (already 14) gets one.
    text += std::string(s.Flag).size() < 14 ? std::string(14 - std::string(s.Flag).size(), ' ') : " ";
    text += std::string(s.Env) + "\n      " + s.Help + "\n";
  }
  text += "  --help              show this text\n";
  return text;
}

}  // namespace quill::server

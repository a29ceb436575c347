#include "server/pqWorker.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>

// Truncation joined Landlock's rights in its third version, after the headers some systems
// build with.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif

namespace quill::server {

namespace {

// ---- The worker's side ---------------------------------------------------------------------

// The address space the process has now, in bytes (the first field of /proc/self/statm).
uint64_t currentAddressSpace() {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  return pages * uint64_t(sysconf(_SC_PAGESIZE));
}

// The limit is on top of what the worker inherits (the server's image is already there).
// Under AddressSanitizer the limit is not set: the sanitizer's allocator maps fresh address
// space even for small blocks and dies of any refusal, so every worker would fail; there the
// library's own caps (bitmap sizes, record counts) and the time limit bound a worker.
void limitMemory(uint64_t extra) {
  rlimit core{0, 0};
  setrlimit(RLIMIT_CORE, &core);
  if (!extra || !WorkerMemoryLimitAvailable()) return;
  const uint64_t cap = currentAddressSpace() + extra;
  rlimit as{cap, cap};
  setrlimit(RLIMIT_AS, &as);
}

int landlockAbi() { return int(syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION)); }

void allowBeneath(int ruleset, const char* path, uint64_t access) {
  const int fd = open(path, O_PATH | O_CLOEXEC);
  if (fd < 0) return;
  landlock_path_beneath_attr rule{};
  rule.allowed_access = access;
  // A file (not a folder) may only be given the rights that apply to files.
  struct stat st {};
  if (fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode))
    rule.allowed_access &= LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_EXECUTE;
  rule.parent_fd = fd;
  syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
  close(fd);
}

// Confines the worker's file access to its request's folder (everything), and for reading
// to the installed system (/usr: fonts, code-page modules, time zones) and the font
// configuration. A document that names another request's upload, /etc/passwd or a home
// folder cannot open it. Where the kernel has no Landlock the worker still runs in its own
// folder, only without this boundary.
void confine(const std::string& folder) {
  const int abi = landlockAbi();
  if (abi < 1) return;
  uint64_t all = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE |
                 LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                 LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                 LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                 LANDLOCK_ACCESS_FS_MAKE_SYM;
  if (abi >= 2) all |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) all |= LANDLOCK_ACCESS_FS_TRUNCATE;
  landlock_ruleset_attr attr{};
  attr.handled_access_fs = all;
  const int ruleset = int(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
  if (ruleset < 0) return;
  const uint64_t read = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_EXECUTE;
  for (const char* p : {"/usr", "/lib", "/lib64", "/etc/fonts", "/etc/localtime", "/var/cache/fontconfig"})
    allowBeneath(ruleset, p, read);
  allowBeneath(ruleset, "/dev/null", LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE);
  allowBeneath(ruleset, folder.c_str(), all);
  prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  syscall(SYS_landlock_restrict_self, ruleset, 0);
  close(ruleset);
}

std::string oneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return s;
}

void writeAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += size_t(n);
  }
}

// The worker's whole life: it never returns into the server's code (which would answer a
// request twice), and leaves by _exit so that none of the server's exit handlers run.
[[noreturn]] void workerMain(const TpqConversionRequest& request, const std::string& folder,
                             const TpqWorkerLimits& limits, int report) {
  // The worker holds no socket of the server's: a worker that hangs must not keep a
  // client's connection (or the listening socket) open.
  if (report != 3) {
    dup2(report, 3);
    report = 3;
  }
  if (syscall(SYS_close_range, 4u, ~0u, 0u) != 0)
    for (int fd = 4; fd < 1024; ++fd) close(fd);
  // Standard output is the server's request log; the library writes nothing there.
  const int devnull = open("/dev/null", O_WRONLY);
  if (devnull >= 0) {
    dup2(devnull, STDOUT_FILENO);
    close(devnull);
  }
  sigset_t none;
  sigemptyset(&none);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // The worker dies with the server.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (chdir(folder.c_str()) != 0) _exit(3);
  confine(folder);
  limitMemory(limits.MemoryBytes);

  std::string answer;
  try {
    TpqExportResult result = RunConversion(request);
    answer = "ok\n";
    for (const std::string& f : result.Files) answer += "file\t" + oneLine(f) + "\n";
  } catch (const vcl::Exception& e) {
    answer = "error\t" + std::string(e.ClassName()) + "\t" + oneLine(e.Message()) + "\n";
  } catch (const std::bad_alloc&) {
    answer = "error\tstd::bad_alloc\tthe conversion needs more memory than it may have\n";
  } catch (const std::exception& e) {
    answer = "error\tstd::exception\t" + oneLine(e.what()) + "\n";
  }
  writeAll(report, answer);
  _exit(0);
}

// ---- The server's side ---------------------------------------------------------------------

TpqWorkerResult parseReport(const std::string& text) {
  TpqWorkerResult r;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // a line cut short: the worker died writing it
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line == "ok") {
      r.Outcome = TpqWorkerOutcome::woDone;
    } else if (line.rfind("file\t", 0) == 0) {
      r.Files.push_back(line.substr(5));
    } else if (line.rfind("error\t", 0) == 0) {
      const size_t tab = line.find('\t', 6);
      r.Outcome = TpqWorkerOutcome::woFailed;
      r.ErrorClass = line.substr(6, tab == std::string::npos ? std::string::npos : tab - 6);
      r.Message = tab == std::string::npos ? "" : line.substr(tab + 1);
    }
  }
  return r;
}

}  // namespace

void TpqWorkerRegistry::Add(pid_t pid) {
  std::lock_guard<std::mutex> lock(fLock);
  fLive.insert(pid);
}

void TpqWorkerRegistry::Remove(pid_t pid) {
  std::lock_guard<std::mutex> lock(fLock);
  fLive.erase(pid);
}

void TpqWorkerRegistry::KillAll() {
  std::lock_guard<std::mutex> lock(fLock);
  for (pid_t pid : fLive) kill(pid, SIGKILL);
}

bool WorkerConfinementAvailable() { return landlockAbi() >= 1; }

bool WorkerMemoryLimitAvailable() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#else
  return true;
#endif
}

TpqWorkerResult RunInWorker(const TpqConversionRequest& request, const std::string& folder,
                            const TpqWorkerLimits& limits, TpqWorkerRegistry& registry) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw vcl::Exception(std::string("cannot start a worker: ") + std::strerror(errno));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(int64_t(limits.Seconds * 1e6));
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    throw vcl::Exception(std::string("cannot start a worker: ") + std::strerror(errno));
  }
  if (pid == 0) {
    close(fds[0]);
    workerMain(request, folder, limits, fds[1]);
  }
  close(fds[1]);
  registry.Add(pid);

  // Read the report until the worker closes its end (it exits) or the time is up.
  std::string report;
  bool timedOut = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, int(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    report.append(buf, size_t(n));
  }
  close(fds[0]);
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  registry.Remove(pid);

  if (timedOut) {
    TpqWorkerResult r;
    r.Outcome = TpqWorkerOutcome::woTimedOut;
    r.Message = "the conversion took longer than its time limit";
    return r;
  }
  TpqWorkerResult r = parseReport(report);
  const bool cleanExit = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!cleanExit || (r.Outcome == TpqWorkerOutcome::woCrashed)) {
    r = TpqWorkerResult{};
    r.Outcome = TpqWorkerOutcome::woCrashed;
    r.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    r.Message = "the conversion stopped: the input could not be read within the worker's limits";
  }
  return r;
}

}  // namespace quill::server

#include "server/pqWorker.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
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
#include <string>

#include <sys/uio.h>

#include "pdf/pqPDFCrypt.h"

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
  // A stop signal to the whole process group (a terminal's Ctrl+C, a service manager) is the
  // server's to handle: its drain lets the conversion in flight finish.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) signal(sig, SIG_IGN);
  for (int sig : {SIGPIPE, SIGCHLD}) signal(sig, SIG_DFL);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // The worker dies with the fork server (which dies with the server).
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
  // The last line says the report is whole; a worker that dies writing it never sends it.
  writeAll(report, answer + "end\n");
  _exit(0);
}

// ---- The job message between the server and the fork server ---------------------------------
//
// [u32 size][fields], each field [u32 size][bytes]; the worker's report pipe travels with it
// as SCM_RIGHTS. Passwords cross only this socket between our own processes.

void putField(std::string& out, const std::string& field) {
  const uint32_t n = uint32_t(field.size());
  out.append(reinterpret_cast<const char*>(&n), 4);
  out += field;
}

std::string encodeJob(const TpqConversionRequest& r, const std::string& folder, const TpqWorkerLimits& limits) {
  std::string out;
  putField(out, folder);
  putField(out, std::to_string(limits.MemoryBytes));
  putField(out, r.OutputFile);
  putField(out, r.Format);
  putField(out, r.Pages);
  putField(out, r.CodePage ? std::to_string(*r.CodePage) : "");
  putField(out, r.Protect ? "1" : "0");
  putField(out, r.UserPassword);
  putField(out, r.OwnerPassword);
  putField(out, r.Permissions);
  putField(out, r.Encryption);
  putField(out, std::to_string(r.Inputs.size()));
  for (const std::string& in : r.Inputs) putField(out, in);
  putField(out, std::to_string(r.Settings.size()));
  for (const std::string& set : r.Settings) putField(out, set);
  return out;
}

struct Job {
  TpqConversionRequest Request;
  std::string Folder;
  TpqWorkerLimits Limits;
};

bool decodeJob(const std::string& in, Job& job) {
  size_t at = 0;
  auto next = [&](std::string& field) {
    uint32_t n = 0;
    if (in.size() - at < 4) return false;
    std::memcpy(&n, in.data() + at, 4);
    at += 4;
    if (in.size() - at < n) return false;
    field.assign(in, at, n);
    at += n;
    return true;
  };
  std::string memory, codePage, protect, count;
  TpqConversionRequest& r = job.Request;
  if (!next(job.Folder) || !next(memory) || !next(r.OutputFile) || !next(r.Format) || !next(r.Pages) ||
      !next(codePage) || !next(protect) || !next(r.UserPassword) || !next(r.OwnerPassword) || !next(r.Permissions) ||
      !next(r.Encryption) || !next(count))
    return false;
  job.Limits.MemoryBytes = std::strtoull(memory.c_str(), nullptr, 10);
  if (!codePage.empty()) r.CodePage = std::atoi(codePage.c_str());
  r.Protect = protect == "1";
  r.Inputs.resize(std::strtoul(count.c_str(), nullptr, 10) % 100001);
  for (std::string& input : r.Inputs)
    if (!next(input)) return false;
  if (!next(count)) return false;
  r.Settings.resize(std::strtoul(count.c_str(), nullptr, 10) % 100001);
  for (std::string& set : r.Settings)
    if (!next(set)) return false;
  return true;
}

bool readFull(int fd, void* data, size_t size) {
  auto* p = static_cast<char*>(data);
  while (size) {
    const ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

// Sends size and payload with fd attached to the first byte.
bool sendJob(int socket, const std::string& payload, int fd) {
  const uint32_t size = uint32_t(payload.size());
  iovec iov{const_cast<uint32_t*>(&size), 4};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  if (sendmsg(socket, &msg, MSG_NOSIGNAL) != 4) return false;
  writeAll(socket, payload);
  return true;
}

// Receives a job and its fd; false when the server has gone.
bool receiveJob(int socket, std::string& payload, int& fd) {
  uint32_t size = 0;
  iovec iov{&size, 4};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  while ((n = recvmsg(socket, &msg, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {}
  if (n != 4) return false;
  fd = -1;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
  payload.resize(size);
  return readFull(socket, payload.data(), size);
}

// ---- The fork server -----------------------------------------------------------------------
//
// Forking the server itself would copy its threads' locks in whatever state they are (the
// allocator's among them: a worker forked while another thread allocates waits forever).
// So one process is forked before the server starts any thread, and it forks the workers:
// it is single-threaded, warm (fonts loaded), and holds nothing but its socket.

int gForkServer = -1;  // the server's end of the socket
pid_t gForkServerPid = -1;
std::mutex gForkServerLock;  // one job at a time crosses the socket

[[noreturn]] void forkServerMain(int socket) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Workers are reaped by the kernel: the server learns how each ended from its report.
  signal(SIGCHLD, SIG_IGN);
  for (;;) {
    std::string payload;
    int report = -1;
    if (!receiveJob(socket, payload, report)) _exit(0);
    Job job;
    pid_t pid = -1;
    if (report >= 0 && decodeJob(payload, job)) {
      pid = fork();
      if (pid == 0) {
        close(socket);
        workerMain(job.Request, job.Folder, job.Limits, report);
      }
    }
    if (report >= 0) close(report);
    // The request's passwords leave this process's memory with the job.
    std::fill(payload.begin(), payload.end(), '\0');
    writeAll(socket, std::string(reinterpret_cast<const char*>(&pid), sizeof pid));
  }
}

// ---- The server's side ---------------------------------------------------------------------

TpqWorkerResult parseReport(const std::string& text) {
  TpqWorkerResult r;
  bool whole = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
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
    } else if (line == "end") {
      whole = true;
    }
  }
  if (!whole) {
    r = TpqWorkerResult{};
    r.Outcome = TpqWorkerOutcome::woCrashed;
    r.Message = "the conversion stopped: the input could not be read within the worker's limits";
  }
  return r;
}

pid_t startWorker(const TpqConversionRequest& request, const std::string& folder, const TpqWorkerLimits& limits,
                  int report) {
  std::string payload = encodeJob(request, folder, limits);
  pid_t pid = -1;
  {
    std::lock_guard<std::mutex> lock(gForkServerLock);
    if (gForkServer < 0 || !sendJob(gForkServer, payload, report) || !readFull(gForkServer, &pid, sizeof pid)) pid = -1;
  }
  // The job holds the request's passwords.
  WipeSecret(payload);
  return pid;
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

bool StartForkServer() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fds[0]);
    forkServerMain(fds[1]);
  }
  close(fds[1]);
  gForkServer = fds[0];
  gForkServerPid = pid;
  return true;
}

bool ForkServerAlive() {
  return gForkServerPid > 0 && kill(gForkServerPid, 0) == 0 && waitpid(gForkServerPid, nullptr, WNOHANG) == 0;
}

TpqWorkerResult RunInWorker(const TpqConversionRequest& request, const std::string& folder,
                            const TpqWorkerLimits& limits, TpqWorkerRegistry& registry) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw vcl::Exception(std::string("cannot start a worker: ") + std::strerror(errno));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(int64_t(limits.Seconds * 1e6));
  const pid_t pid = startWorker(request, folder, limits, fds[1]);
  close(fds[1]);
  if (pid <= 0) {
    close(fds[0]);
    throw vcl::Exception("cannot start a worker: the fork server does not answer");
  }
  registry.Add(pid);

  // Read the report until the worker's end closes (it exited, or was killed) or time is up.
  std::string report;
  bool timedOut = false;
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 && !timedOut) {
      timedOut = true;
      kill(pid, SIGKILL);
    }
    // After the kill, the pipe closes when the kernel has taken the worker down.
    if (timedOut) left = 5000;
    pollfd p{fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, int(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) {
      if (timedOut) break;
      continue;
    }
    char buf[4096];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    report.append(buf, size_t(n));
  }
  close(fds[0]);
  registry.Remove(pid);
  if (timedOut) {
    TpqWorkerResult r;
    r.Outcome = TpqWorkerOutcome::woTimedOut;
    r.Message = "the conversion took longer than its time limit";
    return r;
  }
  return parseReport(report);
}

}  // namespace quill::server

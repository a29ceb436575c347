// vistrane-server as a test talks to it: the built binary started on 127.0.0.1 with a port
// the system picks, its request log in a file, and a minimal HTTP/1.1 client over a
// loopback socket (one request a connection), so that a test can also send what ordinary
// clients would not (a body far larger than it declares to send).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace servertest {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Part {
  std::string Name, FileName, Content;  // FileName empty: a plain field
};

struct Reply {
  int Status = 0;
  std::map<std::string, std::string> Headers;  // names in lower case
  std::string Body;
};

// Connects to 127.0.0.1:port; -1 on failure.
inline int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{300, 0};  // no test waits longer for an answer (a loaded machine under the sanitizers is slow)
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

inline bool SendAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Reads an answer until the server closes the connection (requests ask it to).
inline Reply ReadReply(int fd) {
  std::string raw;
  char buf[65536];
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, size_t(n));
  Reply r;
  const size_t end = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return r;
  r.Status = std::atoi(raw.c_str() + 9);
  std::istringstream head(raw.substr(0, end));
  std::string line;
  std::getline(head, line);
  while (std::getline(head, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon), value = line.substr(colon + 1);
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r')) value.pop_back();
    r.Headers[name] = value;
  }
  r.Body = raw.substr(end + 4);
  return r;
}

inline Reply Get(int port, const std::string& path) {
  const int fd = Connect(port);
  if (fd < 0) return {};
  SendAll(fd, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  Reply r = ReadReply(fd);
  close(fd);
  return r;
}

inline std::string MultipartBody(const std::vector<Part>& parts, const std::string& boundary) {
  std::string body;
  for (const Part& p : parts) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + p.Name + "\"";
    if (!p.FileName.empty()) body += "; filename=\"" + p.FileName + "\"\r\nContent-Type: application/octet-stream";
    body += "\r\n\r\n" + p.Content + "\r\n";
  }
  return body + "--" + boundary + "--\r\n";
}

inline Reply Convert(int port, const std::vector<Part>& parts) {
  const std::string boundary = "vistrane-test-boundary-7f3a";
  const std::string body = MultipartBody(parts, boundary);
  const int fd = Connect(port);
  if (fd < 0) return {};
  SendAll(fd,
          "POST /convert HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: multipart/form-data; "
          "boundary=" +
              boundary + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  Reply r = ReadReply(fd);
  close(fd);
  return r;
}

// Files and fields of a conversion request.
inline std::vector<Part> Request(const std::vector<fs::path>& files, const std::string& format,
                                 const std::vector<Part>& more = {}) {
  std::vector<Part> parts;
  for (const fs::path& f : files) parts.push_back({"files", f.filename().string(), ReadFile(f)});
  parts.push_back({"format", "", format});
  parts.insert(parts.end(), more.begin(), more.end());
  return parts;
}

// The running server. Its standard output (the request log) goes to Log(); it is stopped
// with SIGKILL when the test did not stop it.
class ServerProcess {
public:
  ServerProcess(const std::string& binary, const std::vector<std::string>& flags, const fs::path& dir)
      : fLog(dir / "server.log") {
    std::vector<std::string> args = {binary, "--listen", "127.0.0.1:0"};
    args.insert(args.end(), flags.begin(), flags.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, fLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir / "server.err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&fPid, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) fPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The first log line names the port; the server warms up its fonts before it.
    const std::regex portLine("\"port\":([0-9]+)");
    for (int i = 0; i < 300 && fPid > 0 && fPort == 0; ++i) {
      std::smatch m;
      const std::string log = ReadFile(fLog);
      if (std::regex_search(log, m, portLine)) fPort = std::stoi(m[1]);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    fMemoryLimit = ReadFile(fLog).find("\"memory_limit\":true") != std::string::npos;
  }
  ~ServerProcess() {
    if (fPid > 0 && !fReaped) {
      kill(fPid, SIGKILL);
      waitpid(fPid, nullptr, 0);
    }
  }
  int Port() const { return fPort; }
  pid_t Pid() const { return fPid; }
  bool MemoryLimit() const { return fMemoryLimit; }
  std::string Log() const { return ReadFile(fLog); }

  // SIGTERM, then the exit status once the process ends (-1 when it does not within 60 s
  // or ends by a signal).
  int Terminate() {
    kill(fPid, SIGTERM);
    return Wait();
  }
  int Wait() {
    for (int i = 0; i < 600; ++i) {
      int status = 0;
      if (waitpid(fPid, &status, WNOHANG) == fPid) {
        fReaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
  }

  // The live workers: the children of the server's one child, its fork server.
  std::vector<pid_t> Children() const {
    std::vector<pid_t> workers;
    for (pid_t forkServer : childrenOf(fPid)) {
      const std::vector<pid_t> kids = childrenOf(forkServer);
      workers.insert(workers.end(), kids.begin(), kids.end());
    }
    return workers;
  }

private:
  static std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> kids;
    for (const auto& e : fs::directory_iterator("/proc")) {
      const std::string name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string stat = ReadFile(e.path() / "stat");
      const size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      std::string state;
      pid_t ppid = 0;
      rest >> state >> ppid;
      if (ppid == parent && state != "Z") kids.push_back(pid_t(std::stoi(name)));
    }
    return kids;
  }

public:
  // Resident memory in kB.
  long ResidentKb() const {
    const std::string status = ReadFile("/proc/" + std::to_string(fPid) + "/status");
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
  }

private:
  fs::path fLog;
  pid_t fPid = -1;
  int fPort = 0;
  bool fReaped = false, fMemoryLimit = false;
};

}  // namespace servertest

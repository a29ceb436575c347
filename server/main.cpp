// vistrane-server: converts documents over HTTP, each conversion in a worker process.
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <thread>

#include "server/pqServer.h"
#include "server/pqServerConfig.h"

int main(int argc, char** argv) {
  using namespace quill::server;
  TpqServerConfig config;
  bool help = false;
  if (auto problem = ParseServerConfig({argv + 1, argv + argc}, config, help)) {
    std::cerr << "vistrane-server: " << *problem << " (see --help)\n";
    return 2;
  }
  if (help) {
    std::cout << ServerUsageText();
    return 0;
  }
  // SIGTERM and SIGINT are taken by one thread (sigwait), so every other thread, the
  // server's pool among them, starts with them blocked; a client that goes away while its
  // answer is written must not end the process.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);

  WarmUp(config.TempDir);
  if (!StartForkServer()) {
    std::cerr << "vistrane-server: cannot start the fork server\n";
    return 1;
  }
  TpqServer server(config);
  const int port = server.Bind();
  if (port < 0) {
    std::cerr << "vistrane-server: cannot listen on " << config.Host << ":" << config.Port << "\n";
    return 1;
  }
  std::printf(
      "{\"event\":\"listening\",\"host\":\"%s\",\"port\":%d,\"workers\":%d,\"queue\":%d,\"confined\":%s,"
      "\"memory_limit\":%s}\n",
      config.Host.c_str(), port, config.Workers, config.Queue, WorkerConfinementAvailable() ? "true" : "false",
      WorkerMemoryLimitAvailable() ? "true" : "false");
  std::fflush(stdout);

  std::thread drainer([&] {
    int sig = 0;
    sigwait(&stop, &sig);
    if (sig == 0) return;
    std::printf("{\"event\":\"draining\",\"signal\":%d}\n", sig);
    std::fflush(stdout);
    server.Drain();
  });
  const bool served = server.Serve();
  // Serve also returns when listening failed; the drainer then still waits for a signal.
  if (!served) {
    pthread_kill(drainer.native_handle(), SIGTERM);
  }
  drainer.join();
  std::printf("{\"event\":\"stopped\"}\n");
  std::fflush(stdout);
  return served ? 0 : 1;
}

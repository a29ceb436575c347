/*
 * Converts many inputs into one output folder, each input in its own forked worker process, at
 * most Jobs at a time. CheckBatch must pass first: it checks the format, settings and job count,
 * rejects two inputs that map to the same output name, and makes the folder. RunBatch then fills
 * free slots with start, which runs convertOne in a child and sends the child's error text back
 * through a pipe. The parent polls every pipe, gathers text until end of file, reaps the child and
 * records the outcome in finish, then prints a summary and returns 1 if any input failed.
 */
#include "cli/pqBatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <sstream>

#include "cli/pqStopSignals.h"
#include "documents/pqEngineSettings.h"
#include "documents/pqOutputFormats.h"
#include "platform/Fonts.h"

namespace quill::cli {

namespace fs = std::filesystem;

namespace {

// Builds the output path from the input's stem and the format without a leading dot; Format ".pdf"
// with input "a/r1.ace" gives OutputDir/r1.pdf.
std::string outputOf(const TpqBatch& b, const std::string& input) {
  std::string ext = b.Format;
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  return (fs::path(b.OutputDir) / (fs::path(input).stem().string() + "." + ext)).string();
}

// A running conversion: its process and the pipe its one-line message comes back through.
struct Running {
  // Index points into b.Inputs. Pid and Pipe are -1 when the worker could not start.
  size_t Index;
  pid_t Pid;
  int Pipe;
  std::string Message;
};

Running start(const TpqBatch& b, size_t index, const TpqConvertOne& convertOne) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {index, -1, -1, ""};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The child has the parent's blocked stop signals but not its watcher: a stop (Ctrl+C
    // reaches the whole group) must still abandon this worker's export.
    WatchStopSignals();
    std::vector<std::string> args = b.Options;
    // The batch options come first, and the per-input arguments are appended after them.
    args.insert(args.end(), {"--quiet", "--format", b.Format, b.Inputs[index], outputOf(b, b.Inputs[index])});
    std::ostringstream out, err;
    // Only the error stream is sent back to the parent; whatever the child writes to out is
    // dropped.
    const int status = convertOne(args, out, err);
    const std::string text = err.str();
    // Writes in a loop to handle partial writes and EINTR, and gives up on any other error.
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0 && errno != EINTR) break;
      if (n > 0) done += size_t(n);
    }
    // _exit: the worker leaves without running the parent's exit handlers or flushing its
    // copies of the parent's streams.
    EndStopWatch();
    // The child's exit status is convertOne's result, which finish reads back.
    _exit(status);
  }
  // The parent closes its write end so the read end reaches end of file when the child exits;
  // otherwise workers forked later would inherit the write end and keep the pipe open.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return {index, -1, -1, ""};
  }
  return {index, pid, fds[0], ""};
}

void drawProgress(std::ostream& err, size_t done, size_t total, size_t failed) {
  constexpr int kWidth = 30;
  // For 7 of 20 done the bar shows 10 '#' and 20 '-'. With a total of zero the bar is shown full.
  // The leading \r redraws the bar on the same line.
  const int filled = total ? int(done * kWidth / total) : kWidth;
  err << "\rvistrane-convert: [" << std::string(size_t(filled), '#') << std::string(size_t(kWidth - filled), '-')
      << "] " << done << "/" << total;
  if (failed) err << ", " << failed << " failed";
  err << std::flush;
}

}  // namespace

// Returns "" when the batch may run, and otherwise only the first problem found.
std::string CheckBatch(const TpqBatch& b) {
  if (b.Format.empty()) return "--output-dir needs --format";
  if (!FindOutputFormat(b.Format))
    return "unsupported output format '" + b.Format + "' (available: " + OutputFormatList() + ")";
  if (b.Inputs.empty()) return "expected INPUT... after the options";
  // A bad setting is the same mistake for every input: say it once, before any conversion.
  try {
    // Applies the settings to a throwaway engine only to see whether they throw.
    ApplySettings(*FindOutputFormat(b.Format)->Create(), b.Settings);
  } catch (const ESettingError& e) {
    return "--set: " + e.Message();
  }
  if (b.Jobs < 1) return "--jobs needs a number of at least 1";
  std::map<std::string, std::string> seen;
  for (const std::string& in : b.Inputs) {
    const std::string out = outputOf(b, in);
    // The map records the first input for each output name, so a clash can name both inputs.
    auto [it, fresh] = seen.emplace(out, in);
    if (!fresh) return "two inputs would write " + out + ": " + it->second + " and " + in;
  }
  std::error_code ec;
  // The error code keeps a failure from throwing; is_directory decides, and a folder that already
  // exists passes.
  fs::create_directories(b.OutputDir, ec);
  if (!fs::is_directory(b.OutputDir, ec)) return "--output-dir: cannot make the folder " + b.OutputDir;
  return "";
}

int RunBatch(const TpqBatch& b, const TpqConvertOne& convertOne, std::ostream& out, std::ostream& err) {
  std::vector<Running> running;
  std::vector<std::string> failures(b.Inputs.size());
  std::vector<bool> failed(b.Inputs.size(), false);
  size_t next = 0, done = 0, failedCount = 0;
  const size_t jobs = size_t(b.Jobs);

  // Strips trailing newlines from the message. A nonzero exit or a signal marks the input as
  // failed, and a silent child gets a generic message that includes its signal number.
  auto finish = [&](Running& r, int status) {
    std::string message = r.Message;
    while (!message.empty() && message.back() == '\n') message.pop_back();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      failed[r.Index] = true;
      ++failedCount;
      if (message.empty())
        message = "vistrane-convert: " + b.Inputs[r.Index] + ": the conversion stopped" +
                  (WIFSIGNALED(status) ? " (signal " + std::to_string(WTERMSIG(status)) + ")" : "");
      failures[r.Index] = message;
    }
    ++done;
    if (b.Progress) drawProgress(err, done, b.Inputs.size(), failedCount);
  };

  // Load the font configuration once here, so that every worker forked below starts with it
  // instead of reading it again.
  if (b.Inputs.size() > 1) {
    vcl::TFont font;
    font.SetName("Arial");
    vcl::TextExtent(font, "W");
  }
  if (b.Progress) drawProgress(err, 0, b.Inputs.size(), 0);
  while (done < b.Inputs.size()) {
    while (running.size() < jobs && next < b.Inputs.size()) {
      Running r = start(b, next++, convertOne);
      if (r.Pid < 0) {
        r.Message = "vistrane-convert: " + b.Inputs[r.Index] + ": cannot start a worker process";
        // 1 << 8 is the wait status for an exit with code 1, so finish counts this input as failed
        // and keeps the message above.
        finish(r, 1 << 8);
        continue;
      }
      running.push_back(r);
    }
    // Running is empty when every remaining start failed; the outer loop then checks done again.
    if (running.empty()) continue;
    // Wait for any worker's pipe to have something or close; a closed pipe means it ended.
    std::vector<pollfd> fds;
    for (const Running& r : running) fds.push_back({r.Pipe, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    // Walks backwards so erasing entry i does not shift entries not yet visited; fds[i] still
    // matches running[i].
    for (size_t i = running.size(); i-- > 0;) {
      if (!fds[i].revents) continue;
      char buf[4096];
      // A read of 0 means end of file: the child has exited or closed its pipe.
      const ssize_t n = read(running[i].Pipe, buf, sizeof buf);
      if (n > 0) {
        running[i].Message.append(buf, size_t(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      close(running[i].Pipe);
      int status = 0;
      while (waitpid(running[i].Pid, &status, 0) < 0 && errno == EINTR) {}
      finish(running[i], status);
      running.erase(running.begin() + std::ptrdiff_t(i));
    }
  }
  // Erases the progress line with an ANSI clear-to-end-of-line sequence.
  if (b.Progress) err << "\r\x1b[K" << std::flush;

  out << "converted " << (b.Inputs.size() - failedCount) << " of " << b.Inputs.size() << " files into " << b.OutputDir
      << "\n";
  if (!failedCount) return 0;
  err << "vistrane-convert: " << failedCount << " of " << b.Inputs.size() << " files failed:\n";
  for (size_t i = 0; i < failures.size(); ++i)
    if (failed[i]) err << "  " << failures[i] << "\n";
  return 1;
}

}  // namespace quill::cli

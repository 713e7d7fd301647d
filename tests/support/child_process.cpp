/*
 * Starts a program with posix_spawn, its standard streams arranged as the options ask, and gathers
 * what it printed, how it ended and what it used. Pipes and the pseudo-terminal are drained while
 * the child runs, in a loop that also reaps it and enforces the time limit; temporary files are
 * read back and deleted after that loop. The text helper at the end makes captured logs comparable
 * between runs.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>

namespace velk_update::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Reads what is available on `fd` into `sink`; false once the writer is gone.
bool drain_into(int fd, std::string& sink) {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      sink.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The descriptor is non-blocking, so EAGAIN means it is empty for now while a writer still has
    // the other end open.
    if (n < 0 && errno == EAGAIN) return true;
    return false;  // end of file, or EIO once a pty's slave side is closed
  }
}

// A fresh file for a standard stream to be redirected to, as a shell's "> f"
// would; -1 if none could be made.
int temp_file(std::string& path) {
  char name[] = "/tmp/velk-child-XXXXXX";
  // mkstemp replaces the X's in place, so the name must be a writable array and is copied to
  // `path` afterwards.
  const int fd = ::mkstemp(name);
  if (fd < 0) return -1;
  path = name;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

// An empty path stands for "no file was made" and gives an empty text.
std::string read_and_remove(const std::string& path) {
  std::string text;
  if (path.empty()) return text;
  std::ifstream file(path, std::ios::binary);
  text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  return text;
}

}  // namespace

ChildResult run_child(const std::string& program, const ChildOptions& options) {
  ChildResult result;
  std::vector<std::string> args;
  args.push_back(options.argv0.empty() ? program : options.argv0);
  args.insert(args.end(), options.args.begin(), options.args.end());
  // argv and envp hold pointers into `args` and `env`, so neither vector may change once its
  // pointers are taken.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = options.env;
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int out[2] = {-1, -1};
  // With close-on-exec the child keeps only the copies that the dup2 actions make, whose flag is
  // clear.
  if (::pipe2(out, O_CLOEXEC) != 0) return result;
  int err_read = -1;
  int err_write = -1;
  std::string err_path;
  if (options.err == ErrSink::Pipe) {
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) return result;
    err_read = err[0];
    err_write = err[1];
  } else if (options.err == ErrSink::Terminal) {
    if (::openpty(&err_read, &err_write, nullptr, nullptr, nullptr) != 0) return result;
    ::fcntl(err_read, F_SETFD, FD_CLOEXEC);
    ::fcntl(err_write, F_SETFD, FD_CLOEXEC);
  } else if ((err_write = temp_file(err_path)) < 0) {
    return result;
  }
  std::string out_path;
  int out_file = -1;
  if (options.out == OutSink::File && (out_file = temp_file(out_path)) < 0) return result;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
  if (options.out == OutSink::Closed) {
    posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
  } else if (options.out == OutSink::File) {
    posix_spawn_file_actions_adddup2(&actions, out_file, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  }
  if (options.out != OutSink::Pipe) {
    ::close(out[0]);  // the child's writes meet a pipe nobody reads
    out[0] = -1;
  }
  posix_spawn_file_actions_adddup2(&actions, err_write, STDERR_FILENO);
  pid_t pid = -1;
  const auto started = Clock::now();
  int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  // The parent's write ends are closed next: while it held them, its own reads would never reach
  // end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err_write);
  if (out_file >= 0) ::close(out_file);
  // posix_spawn returns its error number; the result then keeps its status of -1.
  if (spawned != 0) {
    if (out[0] >= 0) ::close(out[0]);
    if (err_read >= 0) ::close(err_read);
    return result;
  }

  // drain_into reads until nothing is left, which would block here on a descriptor in blocking
  // mode.
  if (out[0] >= 0) ::fcntl(out[0], F_SETFL, O_NONBLOCK);
  if (err_read >= 0) ::fcntl(err_read, F_SETFL, O_NONBLOCK);
  bool out_open = out[0] >= 0;
  bool err_open = err_read >= 0;
  int wait_status = 0;
  bool exited = false;
  const auto deadline = started + options.limit;
  while (!exited || out_open || err_open) {
    if (!exited) {
      rusage usage{};
      // wait4 reports the resource usage of this very child along with its status, and WNOHANG
      // keeps the loop free to drain output.
      pid_t done = ::wait4(pid, &wait_status, WNOHANG, &usage);
      if (done == pid) {
        exited = true;
        result.peak_memory_kib = usage.ru_maxrss;
        result.elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
      }
    }
    // The loop goes on after the kill, so the child is still reaped and its last output collected.
    if (Clock::now() > deadline && !exited) {
      ::kill(pid, SIGKILL);
      result.timed_out = true;
    }
    // poll skips negative descriptors; with both streams done it is just a pause of up to 10 ms
    // between checks.
    pollfd fds[2] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err_read : -1, POLLIN, 0}};
    ::poll(fds, 2, 10);
    if (out_open && fds[0].revents != 0) out_open = drain_into(out[0], result.out);
    if (err_open && fds[1].revents != 0) err_open = drain_into(err_read, result.err);
    // A pty master never reports end of file while a grandchild might hold the
    // slave; once the child is gone, what remains has been read.
    if (exited && options.err == ErrSink::Terminal && err_open && fds[1].revents == 0)
      err_open = false;
    // A grandchild may still hold the output pipe after the child has exited; past the deadline,
    // one quiet poll ends the waiting.
    if (exited && out_open && fds[0].revents == 0 && Clock::now() > deadline) out_open = false;
  }
  if (out[0] >= 0) ::close(out[0]);
  if (err_read >= 0) ::close(err_read);
  if (!err_path.empty()) result.err = read_and_remove(err_path);
  if (!out_path.empty()) result.out = read_and_remove(out_path);
  // As in a shell, exit code 3 gives 3 and a death by SIGKILL (9) gives 137.
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) result.status = 128 + WTERMSIG(wait_status);
  return result;
}

std::string mask_times(const std::string& text) {
  // Compiled once, on the first call.
  static const std::regex time(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z)");
  return std::regex_replace(text, time, "<time>");
}

}  // namespace velk_update::testing

// The FUSE protocol spoken directly on /dev/fuse, as little of it as a file
// that can be looked up and opened takes; a GETATTR of that file is read and
// left unanswered.

#include "support/stalled_fuse.hpp"

#include <fcntl.h>
#include <linux/fuse.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace velk_update::testing {
namespace {

constexpr std::uint64_t kRoot = FUSE_ROOT_ID;
// The node number LOOKUP hands out for the file. It must differ from the root's and from 0, which
// stands for no entry.
constexpr std::uint64_t kStalled = 2;
constexpr char kName[] = "stalled";

// Room for any request the kernel sends with the max_write given in INIT.
alignas(8) char request_buffer[FUSE_MIN_READ_BUFFER + 65536];

// Sends one answer. Header and body go out in a single write, since /dev/fuse takes each write as
// one whole reply: an open reply is 16 + 16 = 32 bytes. `unique` must be the request's own,
// `error` is 0 or a negated errno, and `body` may hold at most 256 bytes.
void reply(int fuse, std::uint64_t unique, int error, const void* body, std::size_t size) {
  alignas(8) char out[sizeof(fuse_out_header) + 256];
  fuse_out_header header{};
  header.len = static_cast<std::uint32_t>(sizeof header + size);
  header.error = error;
  header.unique = unique;
  std::memcpy(out, &header, sizeof header);
  if (size > 0) std::memcpy(out + sizeof header, body, size);
  (void)!::write(fuse, out, header.len);
}

fuse_attr attributes(std::uint64_t node) {
  fuse_attr attr{};
  attr.ino = node;
  attr.mode = node == kRoot ? (S_IFDIR | 0755) : (S_IFREG | 0644);
  attr.nlink = node == kRoot ? 2 : 1;
  return attr;
}

// Answers until the connection goes. Nothing is cached (every validity 0), so
// each stat of the file asks again, and is never answered.
[[noreturn]] void serve(int fuse) {
  for (;;) {
    const ssize_t n = ::read(fuse, request_buffer, sizeof request_buffer);
    // Neither error ends the connection: a signal cut the read short, or the request was withdrawn
    // before it could be read.
    if (n < 0 && (errno == EINTR || errno == ENOENT)) continue;
    if (n < static_cast<ssize_t>(sizeof(fuse_in_header))) ::_exit(0);
    fuse_in_header in{};
    std::memcpy(&in, request_buffer, sizeof in);
    const char* body = request_buffer + sizeof in;
    switch (in.opcode) {
      case FUSE_INIT: {
        // An older kernel may send a shorter structure. With in.len 56, 16 bytes follow the
        // 40-byte header; just those are copied and the remaining fields stay 0.
        fuse_init_in init{};
        std::memcpy(&init, body,
                    sizeof init < in.len - sizeof in ? sizeof init : in.len - sizeof in);
        fuse_init_out out{};
        out.major = FUSE_KERNEL_VERSION;
        // Both sides speak the smaller minor version: a kernel at 31 and headers at 38 settle on
        // 31.
        out.minor = init.minor < FUSE_KERNEL_MINOR_VERSION ? init.minor : FUSE_KERNEL_MINOR_VERSION;
        out.max_readahead = init.max_readahead;
        out.max_write = 4096;
        reply(fuse, in.unique, 0, &out, sizeof out);
        break;
      }
      case FUSE_LOOKUP:
        if (in.nodeid == kRoot && std::strcmp(body, kName) == 0) {
          fuse_entry_out out{};
          out.nodeid = kStalled;
          out.generation = 1;
          out.attr = attributes(kStalled);
          reply(fuse, in.unique, 0, &out, sizeof out);
        } else {
          reply(fuse, in.unique, -ENOENT, nullptr, 0);
        }
        break;
      case FUSE_GETATTR:
        // For the stalled file the request is dropped and the loop goes on, so its caller waits
        // while lookups and opens are still served.
        if (in.nodeid != kStalled) {
          fuse_attr_out out{};
          out.attr = attributes(in.nodeid);
          reply(fuse, in.unique, 0, &out, sizeof out);
        }
        break;
      case FUSE_OPEN: {
        fuse_open_out out{};
        out.fh = 1;
        reply(fuse, in.unique, 0, &out, sizeof out);
        break;
      }
      // Answered, so that closing the descriptor does not hang as a stat does.
      case FUSE_FLUSH:
      case FUSE_RELEASE: reply(fuse, in.unique, 0, nullptr, 0); break;
      // The protocol expects no reply to a forget. Ignoring an interrupt keeps a stalled GETATTR
      // pending even after its caller has been signalled.
      case FUSE_FORGET:
      case FUSE_BATCH_FORGET:
      case FUSE_INTERRUPT: break;
      default: reply(fuse, in.unique, -ENOSYS, nullptr, 0); break;
    }
  }
}

// In the holder, after fork: a mount namespace of its own, the file system,
// its server, the file. Writes the descriptor or a negative step number.
[[noreturn]] void hold(const char* directory, const char* file, int report) {
  int result = -1;
  const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  char options[128];
  if (fuse >= 0) {
    // The root mode is octal, 40000 being the directory type. allow_other admits processes of
    // users other than the one who mounted.
    std::snprintf(options, sizeof options, "fd=%d,rootmode=40000,user_id=0,group_id=0,allow_other",
                  fuse);
  }
  // The order matters: the namespace is split off and made private before the mount, because a
  // shared mount tree would pass the new mount on to the other namespaces.
  if (fuse < 0) {
    result = -1;
  } else if (::unshare(CLONE_NEWNS) != 0 ||
             ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    result = -2;
  } else if (::mount("velk-stalled", directory, "fuse", MS_NOSUID | MS_NODEV, options) != 0) {
    result = -3;
  } else {
    // The server has to be a process of its own: the open below blocks until LOOKUP and OPEN are
    // answered, so the holder could not serve itself.
    const pid_t server = ::fork();
    if (server == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      // If the holder died before prctl took effect, no death signal will come; a parent of 1
      // shows that.
      if (::getppid() == 1) ::_exit(0);
      ::close(report);
      serve(fuse);
    }
    ::close(fuse);
    // The holder has closed its copy of the FUSE descriptor by now, so the connection does not
    // outlast the server.
    result = server < 0 ? -4 : ::open(file, O_RDONLY | O_CLOEXEC);
    // A failed open returns -1, which would otherwise be reported as step 1.
    if (result < 0 && server > 0) result = -5;
  }
  (void)!::write(report, &result, sizeof result);
  // Staying alive keeps both the file descriptor and the mount namespace in being.
  for (;;) ::pause();
}

}  // namespace

// Forks the holder and waits on a pipe for its one report, which becomes either fd_ or failure_.
// After a failed step the holder may still sit in pause(); end() clears it away.
StalledFuse::StalledFuse() {
  if (::geteuid() != 0) {
    failure_ = "needs root to mount a file system";
    return;
  }
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    failure_ = "no /dev/fuse here";
    return;
  }
  char pattern[] = "/tmp/velk-fuse-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    failure_ = "cannot make a directory to mount on";
    return;
  }
  directory_ = pattern;
  const std::string file = directory_ + "/" + kName;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    failure_ = "no pipe";
    return;
  }
  // Taken before the fork, so the child can tell whether its parent died before the death signal
  // was armed.
  const pid_t parent = ::getpid();
  holder_ = ::fork();
  if (holder_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(0);
    ::close(report[0]);
    hold(directory_.c_str(), file.c_str(), report[1]);
  }
  ::close(report[1]);
  int result = 0;
  // A holder that dies early closes the last write end, so the read returns 0 instead of blocking
  // and counts as step 6.
  if (holder_ < 0 || ::read(report[0], &result, sizeof result) != sizeof result) result = -6;
  ::close(report[0]);
  if (result >= 0) {
    fd_ = result;
    return;
  }
  static const char* const steps[] = {"cannot open /dev/fuse",
                                      "cannot make a mount namespace",
                                      "cannot mount a FUSE file system here",
                                      "cannot start the FUSE server",
                                      "cannot open the file on the FUSE file system",
                                      "the holder did not start"};
  // Step numbers run from -1 to -6: -3 picks steps[2], the failed mount.
  failure_ = steps[-result - 1];
}

StalledFuse::~StalledFuse() {
  end();
  // The mount was the holder's namespace's alone: here the directory is empty.
  if (!directory_.empty()) ::rmdir(directory_.c_str());
}

void StalledFuse::end() {
  // Must stay ahead of the kill: a pid of -1 would signal every process this one may signal, and 0
  // its own process group.
  if (holder_ <= 0) return;
  ::kill(holder_, SIGKILL);
  ::waitpid(holder_, nullptr, 0);
  // Makes a second call, such as the destructor's after an explicit end(), do nothing, and keeps a
  // reused pid from being signalled.
  holder_ = -1;
}

// Holder 1234 with descriptor 5 gives /proc/1234/fd/5. The path is of use only while the holder
// lives, so take it before end().
std::string StalledFuse::descriptor_path() const {
  return "/proc/" + std::to_string(holder_) + "/fd/" + std::to_string(fd_);
}

}  // namespace velk_update::testing

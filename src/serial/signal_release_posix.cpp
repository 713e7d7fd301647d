#include <limits.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "serial/signal_release.hpp"

namespace velk_update::signal_release {
namespace {

enum class Kind { File, ExclusiveFlag };

// `state` is the handler's only guide: a slot is read while Entered, and
// nothing in it changes then. Filling it happens while it is Filling, which
// the handler passes over.
enum State : int { Free, Filling, Entered };

struct Slot {
  std::atomic<int> state{Free};
  Kind kind = Kind::File;
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  char path[PATH_MAX] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "a handler may only use lock-free atomics");

// A port takes at most three: a lock file, its temporary file and one flag.
// velk-update holds one port; velk-station up to 40 at once, with room to
// spare. Untouched slots cost no memory.
Slot slots[128];

int reserve() {
  for (int i = 0; i < static_cast<int>(std::size(slots)); ++i) {
    int free = Free;
    if (slots[i].state.compare_exchange_strong(free, Filling)) return i;
  }
  return -1;
}

}  // namespace

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                           SIGPROF, SIGXCPU, SIGXFSZ}) {
    sigaddset(&set, signal);
  }
#ifdef SIGPOLL
  sigaddset(&set, SIGPOLL);
#endif
#ifdef SIGPWR
  sigaddset(&set, SIGPWR);
#endif
#ifdef SIGSTKFLT
  sigaddset(&set, SIGSTKFLT);
#endif
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
#endif
  return set;
}

Claim Claim::file(std::string_view path, dev_t device, ino_t inode) {
  if (path.size() >= PATH_MAX) return Claim();
  const int index = reserve();
  if (index < 0) return Claim();
  Slot& slot = slots[index];
  slot.kind = Kind::File;
  std::memcpy(slot.path, path.data(), path.size());
  slot.path[path.size()] = '\0';
  slot.device = device;
  slot.inode = inode;
  slot.state.store(Entered);
  return Claim(index);
}

Claim Claim::exclusive_flag(int fd) {
  const int index = reserve();
  if (index < 0) return Claim();
  Slot& slot = slots[index];
  slot.kind = Kind::ExclusiveFlag;
  slot.fd = fd;
  slot.state.store(Entered);
  return Claim(index);
}

Claim::Claim(Claim&& other) noexcept : slot_(std::exchange(other.slot_, -1)) {}

Claim& Claim::operator=(Claim&& other) noexcept {
  if (this != &other) {
    drop();
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

Claim::~Claim() {
  drop();
}

void Claim::drop() {
  if (slot_ < 0) return;
  slots[slot_].state.store(Free);
  slot_ = -1;
}

Deferred::Deferred() {
  const sigset_t set = ending_signals();
  (void)pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

Deferred::~Deferred() {
  (void)pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void release_all() {
  const int saved_errno = errno;
  // The flags first: they refuse the port to the next run whatever the lock
  // directory holds.
  for (const Slot& slot : slots) {
    if (slot.state.load() == Entered && slot.kind == Kind::ExclusiveFlag) {
      (void)ioctl(slot.fd, TIOCNXCL, nullptr);
    }
  }
  for (const Slot& slot : slots) {
    if (slot.state.load() != Entered || slot.kind != Kind::File) continue;
    struct stat info{};
    if (lstat(slot.path, &info) == 0 && info.st_dev == slot.device && info.st_ino == slot.inode) {
      (void)unlink(slot.path);
    }
  }
  errno = saved_errno;
}

}  // namespace velk_update::signal_release

#pragma once

// The claims a run holds on a port, kept where a signal handler can undo them:
// a run ended by Ctrl-C, kill or a closed terminal would otherwise leave its
// lock file, its temporary lock file and the terminal's exclusive flag behind,
// and a pseudo-terminal keeps that flag for as long as its master lives, so
// every later run on the port would be refused.
//
// Each claim is copied into fixed slots when it is taken and dropped when it
// is given back, so the handler reads them without allocating or locking.
// POSIX only: Windows releases a port when its process ends.

#include <signal.h>
#include <sys/types.h>

#include <string_view>

namespace velk_update::signal_release {

// The signals that end a run and give back its claims first: every one whose
// default action ends the process and that can be caught (Ctrl-C, Ctrl-\,
// kill, a closed terminal, the resource limits, the user and real-time
// signals). Those a fault raises (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
// SIGSYS, SIGABRT) are left to the system and to the sanitizers: the program
// is broken then, and its state not to be trusted.
sigset_t ending_signals();

// One claim entered for the handler; moving hands it over, destruction drops
// it. An empty one (no free slot, a path too long) leaves the claim to the
// ordinary release alone.
class Claim {
 public:
  Claim() = default;
  Claim(Claim&& other) noexcept;
  Claim& operator=(Claim&& other) noexcept;
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  ~Claim();

  // A file this process created: unlinked only while the name still leads to
  // the file (device and inode) it created, so a lock another program has put
  // in its place since stays.
  static Claim file(std::string_view path, dev_t device, ino_t inode);
  // A terminal on which this process set the exclusive flag.
  static Claim exclusive_flag(int fd);

 private:
  explicit Claim(int slot) : slot_(slot) {}
  void drop();

  int slot_ = -1;
};

// Holds off the signals above while a claim is being taken and entered, so
// none can end the run between the two.
class Deferred {
 public:
  Deferred();
  Deferred(const Deferred&) = delete;
  Deferred& operator=(const Deferred&) = delete;
  ~Deferred();

 private:
  sigset_t previous_{};
};

// Gives back every claim entered: clears the exclusive flags and unlinks the
// files. Only async-signal-safe calls; errno is left as it was.
void release_all();

}  // namespace velk_update::signal_release

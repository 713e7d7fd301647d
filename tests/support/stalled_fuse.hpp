#pragma once

// A process holding a file open on a FUSE file system whose server never
// answers a GETATTR of that file, as a hung FUSE file system or a dead NFS
// server leaves it: stat() through the holder's descriptor waits until the
// connection goes, and not even SIGKILL ends a process waiting there once the
// server has read the request. The file system is mounted in a mount
// namespace of the holder's own, so no one else meets it; the server dies
// with the holder and the holder with this object (or with the test process),
// which ends the connection and wakes everything still waiting on it. Needs
// root and /dev/fuse.

#include <sys/types.h>

#include <string>

namespace velk_update::testing {

class StalledFuse {
 public:
  StalledFuse();
  ~StalledFuse();
  StalledFuse(const StalledFuse&) = delete;
  StalledFuse& operator=(const StalledFuse&) = delete;

  // Empty when the holder has the file open; otherwise why not.
  const std::string& failure() const { return failure_; }
  pid_t holder() const { return holder_; }
  // The holder's descriptor on the file, as /proc/<holder>/fd names it.
  std::string descriptor_path() const;
  // Ends the holder and the server: whatever waits on the file gets an error
  // and can be reaped.
  void end();

 private:
  std::string directory_;
  pid_t holder_ = -1;
  int fd_ = -1;
  std::string failure_;
};

}  // namespace velk_update::testing

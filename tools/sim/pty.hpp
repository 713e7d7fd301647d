#pragma once

// A pseudo-terminal standing in for a serial port: the slave is what a program
// opens as its port, the master is the device's end of the wire. The slave is
// opened here, made raw and kept open, so nothing the device sends is echoed or
// processed before the program under test has opened the port itself, and the
// device does not see a hang-up when that program closes it.

#include <string>

#include "base/result.hpp"

namespace velk_sim {

class Pty {
 public:
  static velk_update::Result<Pty, std::string> open();

  Pty(Pty&& other) noexcept;
  Pty& operator=(Pty&& other) noexcept;
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  ~Pty();

  // The device's end; -1 after close_master().
  int master() const { return master_; }
  // The port name to open, e.g. /dev/pts/3.
  const std::string& port() const { return port_; }

  // Unplugs the device: the port's readers get EIO and the node disappears.
  void close_master();

 private:
  Pty(int master, int slave, std::string port);
  void reset();

  int master_ = -1;
  int slave_ = -1;
  std::string port_;
};

}  // namespace velk_sim

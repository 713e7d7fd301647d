#pragma once

// A pseudo-terminal standing in for a serial port: the slave is what a program
// opens as its port, the master is the device's end of the wire. The slave is
// opened here, made raw and kept open, so nothing the device sends is echoed or
// processed before the program under test has opened the port itself, and the
// device does not see a hang-up when that program closes it.

#include <string>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace velk_sim {

class Pty {
 public:
  static velk_update::Result<Pty, std::string> open();

  // The device's end; -1 after close_master().
  int master() const { return master_.get(); }
  // The port name to open, e.g. /dev/pts/3.
  const std::string& port() const { return port_; }

  // Unplugs the device: the port's readers get EIO and the node disappears.
  void close_master();

 private:
  Pty(velk_update::UniqueFd master, velk_update::UniqueFd slave, std::string port);

  std::string port_;
  velk_update::UniqueFd master_;
  velk_update::UniqueFd slave_;
};

}  // namespace velk_sim

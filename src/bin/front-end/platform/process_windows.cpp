#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "bin/front-end/platform/process.hpp"

namespace front_end {

void prepare_process() {
  // Writes to a pipe whose reader has gone fail with an error here; there is
  // no signal to turn off.
  //
  // The program's own output goes through the terminal layer. Whatever still
  // reaches the C streams (the runtime's last words on an internal error) must
  // not gain the carriage returns of their default text mode either.
  (void)_setmode(_fileno(stdout), _O_BINARY);
  (void)_setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace front_end

#pragma once

// A cross build's programs cannot be started directly where its tests run:
// ctest starts the test programs under the build's emulator (qemu's user-mode
// one), and a test that starts velk-update or velk-sim itself puts the same
// emulator in front of it.

#include <string>

namespace velk_update::testing {

// The emulator's path, or empty when the build's programs start as they are.
inline std::string build_emulator() {
#ifdef VELK_TEST_EMULATOR
  return VELK_TEST_EMULATOR;
#else
  return {};
#endif
}

}  // namespace velk_update::testing

#pragma once

// What opening a port could not make sure of. The refusals cover what was
// seen; this says what was not, for whoever shows the outcome to a person.

namespace velk_update {

struct PortCheck {
  // The look for other programs using the port stopped at its time budget
  // before every process had been looked into: one of those left out may
  // have the port open and take the device's answers.
  bool users_cut_short = false;
};

}  // namespace velk_update

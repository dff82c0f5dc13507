// What the Windows host's files share of the process-wide state: the files
// removed when Ctrl-C or a closed console ends the program; not for the
// rooms above.
#pragma once
#include <string>

#include "host/windows/wide_names.h"

namespace sqrp::platform {

// Installs the console control handler that removes the registered files
// (once).
void install_cleanup_handlers();

// Creates a new file in the folder `dir` (empty, or ending in a separator) named ".sqrp-" and six random letters,
// registered for removal before any control event can find it unregistered.
// Returns its handle (read and write, shared for reading), or
// INVALID_HANDLE_VALUE with the error number in `error`.
HANDLE create_registered_temp(const std::string& dir, std::string& name, int& slot, int& error);

// Holds off the removal of the registered files (and the end of the
// program by a control event) for the object's life, on any thread.
class CleanupHeld {
 public:
  CleanupHeld();
  ~CleanupHeld();
  CleanupHeld(const CleanupHeld&) = delete;
  CleanupHeld& operator=(const CleanupHeld&) = delete;
};

}  // namespace sqrp::platform

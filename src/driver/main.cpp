/*
 * Hands the command-line words to a session and returns its result as the exit status.
 */
#include <string>
#include <vector>

#include "driver/console.h"
#include "driver/driver.h"
#include "driver/platform.h"

int main(int argc, char** argv) {
  sqrp::platform::open_standard_streams();
  sqrp::Session session;
  sqrp::init_console(session.console);
  // With argc 0 the range stays empty.
  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  return sqrp::sqrp_main(session, words);
}

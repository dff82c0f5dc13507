#include "driver/batch.h"

namespace sqrp {

int run_batch(Session&, Report& report) {
  show_usage(report, 2);
}

}  // namespace sqrp

// pixtally starts with the highest level this processor runs. It reads no
// environment: every level gives the same figures, so nothing a user could
// set would change the report.
#include "kernels.h"

namespace pixtally::kernels {

const KernelLevel &level_at_start() {
    return highest_here();
}

} // namespace pixtally::kernels

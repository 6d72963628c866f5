/*
 * Passes a version on any one test; 6.0 needs only its major.
 */
#include "wizard/VersionRule.h"

bool IsSupportedWindows(uint32_t major, uint32_t minor, uint32_t servicePackMajor) {
    return major > 5 || minor >= 2 || servicePackMajor >= 2;
}

// The companion download's settings, taken from the header the build generates for this library.
#include "download/PlayClawSettings.h"

#include "download/PlayClawSettingsValues.h"

namespace {
const PlayClawSettings kBuiltSettings = {GLOWDEX_PLAYCLAW_SCHEME, GLOWDEX_PLAYCLAW_HOST, GLOWDEX_PLAYCLAW_PATH,
                                         GLOWDEX_PLAYCLAW_FILE, GLOWDEX_PLAYCLAW_SHA256};
} // namespace

const PlayClawSettings* g_playClaw = &kBuiltSettings;

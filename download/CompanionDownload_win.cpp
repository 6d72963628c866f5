// The companion download: the installation run calls this when the user asked for it.
#include "download/CompanionDownload.h"

void DownloadAndInstallPlayClaw() {
    // The HTTP client and the download flow come with their own change; until then the step
    // is a no-op, so a run with the flag set ends exactly as one without it.
}

// The companion program's download and installation at the end of an installation run.
#pragma once

// Asks for a folder, downloads the installer there and runs it, reporting every step.
void DownloadAndInstallPlayClaw();

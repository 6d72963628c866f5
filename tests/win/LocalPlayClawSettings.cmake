# Writes the companion-download settings of the local test server: host 127.0.0.1, the product's
# path and file name, and the digest of the stand-in installer the server serves under that path.
# cmake -DINSTALLER=<stand-in exe> -DTEMPLATE=<PlayClawSettingsValues.h.in> -DOUTPUT=<header>
#       -DPLAYCLAW_PATH=... -DPLAYCLAW_FILE=... -P LocalPlayClawSettings.cmake
file(SHA256 "${INSTALLER}" GLOWDEX_PLAYCLAW_SHA256)
set(GLOWDEX_PLAYCLAW_SCHEME "http")
set(GLOWDEX_PLAYCLAW_HOST "127.0.0.1")
set(GLOWDEX_PLAYCLAW_PATH "${PLAYCLAW_PATH}")
set(GLOWDEX_PLAYCLAW_FILE "${PLAYCLAW_FILE}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)

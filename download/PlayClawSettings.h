// Where the companion installer is downloaded from and which file it must be: build settings
// (CMake cache variables), compiled into the executable that links download_settings, or the
// local test server's values for the tests (download_settings_local).
#pragma once

struct PlayClawSettings {
    const wchar_t* scheme;                     // "https" or "http", each on its standard port
    const wchar_t* host;                       // download server
    const wchar_t* path;                       // request path, from the first "/"
    const wchar_t* fileName;                   // name the installer is saved and started under
    const char* sha256;                        // 64 hex digits of the vendor's installer; empty: none pinned
    const struct HttpLimits* limits = nullptr; // bounds of the download; null: the build's
};

// The settings this executable was built with. Tests may point it at a changed copy.
extern const PlayClawSettings* g_playClaw;

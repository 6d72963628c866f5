// Puts the download tests' throwaway certificate authority (a DER file made by the test server)
// into the current user's Root store of the test's Wine prefix. WinINet reads the store when a
// process first needs it, so this runs as a process of its own before any test connects.
//   trust_test_authority <authority.der>
#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: trust_test_authority <authority.der>\n");
        return 2;
    }
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open the authority's file: %lu\n", GetLastError());
        return 1;
    }
    std::vector<BYTE> der(GetFileSize(file, nullptr));
    DWORD read = 0;
    BOOL ok = ReadFile(file, der.data(), static_cast<DWORD>(der.size()), &read, nullptr) && read == der.size();
    CloseHandle(file);
    HCERTSTORE root = ok ? CertOpenSystemStoreW(0, L"ROOT") : nullptr;
    if (!root || !CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                                   CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
        std::fprintf(stderr, "cannot add the authority to the Root store: %lu\n", GetLastError());
        if (root)
            CertCloseStore(root, 0);
        return 1;
    }
    CertCloseStore(root, 0);
    return 0;
}

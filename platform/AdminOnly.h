// Places only administrators can change: recognising them by owner and access list, and making
// new ones.
#pragma once
#include <windows.h>

// Full control for Administrators and SYSTEM, inherited by everything inside, and nothing from
// the parent ("P"): an unelevated program can neither write into it nor change its list.
const wchar_t kAdminOnlySddl[] = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

// True when owner is Administrators, SYSTEM or TrustedInstaller and the access list lets nobody
// else change the object, its list or what is created in it: every allowing entry that carries a
// right to write, append, delete, change attributes, the list or the owner is for one of those
// three (or for CREATOR OWNER, inherit-only). A missing (null) list lets everyone do everything.
bool DescriptorIsAdminOnly(PSECURITY_DESCRIPTOR descriptor);

// ERROR_SUCCESS when object's own owner and list pass DescriptorIsAdminOnly, ERROR_INVALID_OWNER
// or ERROR_INVALID_ACL when not, or why they could not be read. object needs READ_CONTROL.
DWORD CheckAdminOnly(HANDLE object);

// False under Wine, which keeps no owners or access lists: it reports every file as owned by
// the running user with a list of its own making, so nothing can be proven by them there.
bool SecurityIsKept();

// Makes a new folder named prefix, a dash and a random part in the Windows temp folder (or, failing that, the
// common application-data folder) with kAdminOnlySddl, and writes its path into folder
// (MAX_PATH units). A folder made there first by someone else is never used. False with the last
// error set when none could be made.
bool CreateAdminOnlyFolder(const wchar_t* prefix, wchar_t* folder);

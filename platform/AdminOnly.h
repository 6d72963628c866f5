// Places only administrators can change: recognising them by owner and access list, and making
// new ones.
#pragma once
#include <windows.h>

// Owned by Administrators, full control for Administrators and SYSTEM, inherited by everything
// inside, and nothing from the parent ("P"): an unelevated program can neither write into it nor
// change its list. The owner is set here because the system's default owner for what an elevated
// administrator makes can be the administrator's own account (a local policy), whose unelevated
// programs would then hold the owner's right to change the list. What is made inside takes its
// maker as owner all the same; the inherited OWNER RIGHTS entry leaves that owner only reading.
const wchar_t kAdminOnlySddl[] = L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICIIO;0x1200a9;;;OW)";

// True when owner is Administrators, SYSTEM or TrustedInstaller and the access list lets nobody
// else change the object, its list or what is created in it: every allowing entry that carries a
// right to write, append, delete, change attributes, the list or the owner is for one of those
// three (or for CREATOR OWNER, inherit-only). A missing (null) list lets everyone do everything.
bool DescriptorIsAdminOnly(PSECURITY_DESCRIPTOR descriptor);

// ERROR_SUCCESS when object's own owner and list pass DescriptorIsAdminOnly, ERROR_INVALID_OWNER
// or ERROR_INVALID_ACL when not, or why they could not be read. object needs READ_CONTROL.
DWORD CheckAdminOnly(HANDLE object);

// What an object made with kAdminOnlySddl (or it and entries that only read) must carry:
// ERROR_SUCCESS when descriptor is owned by Administrators and its list is protected from the
// parent's, gives Administrators full control and lets no one but Administrators and SYSTEM change
// anything; ERROR_INVALID_OWNER or ERROR_INVALID_ACL when not.
DWORD CheckMadeAdminOnlyDescriptor(PSECURITY_DESCRIPTOR descriptor);

// Reads back the owner and list of an object this program has just made admin-only, from its
// handle (READ_CONTROL), and checks them with CheckMadeAdminOnlyDescriptor; an object that does
// not carry them is not to be used. Under Wine, which keeps neither, ERROR_SUCCESS without reading.
DWORD CheckMadeAdminOnly(HANDLE object);

// The same for the folder at path, opened as itself (a link there is read as the link).
DWORD CheckMadeAdminOnlyFolder(const wchar_t* folder);

// What CheckMadeAdminOnly reads; tests put descriptors of their own here, where Wine has none to
// show. Null in the product: the object's own.
typedef PSECURITY_DESCRIPTOR (*TMadeDescriptorHook)(HANDLE object);
extern TMadeDescriptorHook g_madeDescriptorHook;

// False under Wine, which keeps no owners or access lists: it reports every file as owned by
// the running user with a list of its own making, so nothing can be proven by them there.
bool SecurityIsKept();

// Where admin-only folders are made, in order: the Windows temp folder, then the common
// application-data folder; "" for one that cannot be named.
void AdminOnlyFolderBases(wchar_t (&bases)[2][MAX_PATH]);

// Makes a new folder named prefix, a dash and a random part in the Windows temp folder (or, failing that, the
// common application-data folder) with kAdminOnlySddl, and writes its path into folder
// (MAX_PATH units). A folder made there first by someone else is never used, nor one that does not
// carry the descriptor when read back (CheckMadeAdminOnly): it is removed again. False with the
// last error set when none could be made.
bool CreateAdminOnlyFolder(const wchar_t* prefix, wchar_t* folder);

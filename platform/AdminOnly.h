// Places only administrators can change: recognising them by owner and access list, and making
// new ones.
#pragma once
#include <windows.h>

#include <string>

// Owned by Administrators, full control for Administrators and SYSTEM, inherited by everything
// inside, and nothing from the parent ("P"): an unelevated program can neither write into it nor
// change its list. The owner is set here because the system's default owner for what an elevated
// administrator makes can be the administrator's own account (a local policy), whose unelevated
// programs would then hold the owner's right to change the list. What is made inside takes its
// maker as owner all the same; the inherited OWNER RIGHTS entry leaves that owner only reading.
const wchar_t kAdminOnlySddl[] = L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICIIO;0x1200a9;;;OW)";

// Program Files' protections for an install folder made outside it, passed down to everything
// made inside: full control for Administrators and SYSTEM, reading and running for Users, nothing
// from the parent (a folder made under C:\ would inherit a grant that lets every signed-in user
// modify it), owner Administrators and the OWNER RIGHTS entry for the reasons given above.
const wchar_t kInstallFolderSddl[] =
    L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;OICIIO;0x1200a9;;;OW)";

// True when owner is Administrators, SYSTEM or TrustedInstaller and the access list lets nobody
// else change the object, its list or what is created in it (SddlLetsOthersChange, over the
// descriptor's owner and list). A missing (null) list lets everyone do everything.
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

// Makes the folder an installation goes to, with every missing folder above it, each made
// through its parent's handle (MakeFolder). Outside Program Files each folder made gets
// kInstallFolderSddl; an install folder that was there already and whose owner or list lets
// anyone but Administrators, SYSTEM and TrustedInstaller change it gets them instead, through its
// held handle (listReset true), so no standard user can replace what is installed into it. What
// lay in it before keeps its own lists. Under Wine, which keeps no lists, an existing folder is
// taken as it is. ERROR_SUCCESS, or why not.
DWORD PrepareInstallFolder(const std::wstring& folder, bool& listReset);

// What PrepareInstallFolder reads of an install folder that was there already; tests put
// descriptors of their own here, where Wine has none to show. Null in the product.
extern TMadeDescriptorHook g_existingDescriptorHook;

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

// The rule that tells, from an owner and an access list in SDDL, whether anyone but
// Administrators, SYSTEM and TrustedInstaller could change a folder or what is made in it.
#pragma once
#include <string_view>

// True when the descriptor's owner is not Administrators, SYSTEM or TrustedInstaller (an owner
// may always rewrite the list), when it has no access list or none was given (which lets everyone
// do everything), or when an allowing entry gives anyone else a right to write, append, delete,
// change attributes, the list or the owner, on the folder or, inherit-only, on what is made in
// it. CREATOR OWNER, inherit-only, is left out: it gives the maker of a new item rights on that
// item alone. Denying entries only take rights away and are passed over; any other kind of entry,
// and text this rule cannot read, count as a change allowed.
bool SddlLetsOthersChange(std::wstring_view sddl);

// Whether a standard user could change a folder, from its owner and access list: the lists Windows
// gives its own folders and the ones an installer meets outside Program Files.
#include "platform/AdminOnlyRule.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ListCase {
    const char* name;
    const wchar_t* sddl;
    bool othersCanChange;
};

class AdminOnlyRuleTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(AdminOnlyRuleTest, TellsWhetherOthersCanChange) {
    EXPECT_EQ(SddlLetsOthersChange(GetParam().sddl), GetParam().othersCanChange) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, AdminOnlyRuleTest,
    ::testing::Values(
        // What the installer gives a folder it makes outside Program Files, and Program Files'
        // own list with TrustedInstaller as its owner.
        ListCase{"InstallFolder",
                 L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;OICIIO;0x1200a9;;;OW)", false},
        ListCase{"ProgramFiles",
                 L"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464G:S-1-5-80-956008885-3418522649-"
                 L"1831038044-1853292631-2271478464D:PAI(A;;FA;;;S-1-5-80-956008885-3418522649-1831038044-"
                 L"1853292631-2271478464)(A;CIIO;GA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-"
                 L"2271478464)(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;"
                 L"BU)(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;AC)(A;OICIIO;GXGR;;;AC)",
                 false},
        // A folder made under C:\ inherits the root's entry that lets Authenticated Users modify.
        ListCase{"MadeUnderTheDriveRoot",
                 L"O:BAD:AI(A;ID;FA;;;BA)(A;OICIIOID;GA;;;BA)(A;ID;FA;;;SY)(A;OICIIOID;GA;;;SY)(A;OICIID;0x1200a9;;;BU)"
                 L"(A;ID;0x1301bf;;;AU)(A;OICIIOID;SDGXGWGR;;;AU)",
                 true},
        // The drive root itself: Authenticated Users may make folders in it, and modify them.
        ListCase{"DriveRoot",
                 L"O:SYD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;OICIIO;SDGXGWGR;;;AU)(A;;LC;;;AU)",
                 true},
        // Made by a standard user: owner, and a full-control grant of their own.
        ListCase{"MadeByAUser",
                 L"O:S-1-5-21-1-2-3-1001D:(A;OICI;FA;;;S-1-5-21-1-2-3-1001)(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", true},
        // An administrator's folder where the policy makes the account the owner: its unelevated
        // programs hold the owner's right to rewrite the list.
        ListCase{"OwnedByAnAdministratorsAccount", L"O:S-1-5-21-1-2-3-500D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", true},
        ListCase{"OwnedByTrustedInstaller",
                 L"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464D:P(A;;FA;;;SY)", false},
        // Each right that changes something, given to Users; reading and running are not.
        ListCase{"UsersMayWrite", L"O:BAD:P(A;;0x2;;;BU)", true},
        ListCase{"UsersMayAppend", L"O:BAD:P(A;;0x4;;;BU)", true},
        ListCase{"UsersMayDeleteChildren", L"O:BAD:P(A;;DT;;;BU)", true},
        ListCase{"UsersMayChangeTheList", L"O:BAD:P(A;;WD;;;BU)", true},
        ListCase{"UsersMayTakeOwnership", L"O:BAD:P(A;;WO;;;BU)", true},
        ListCase{"UsersMayDelete", L"O:BAD:P(A;;SD;;;BU)", true},
        ListCase{"UsersHaveGenericWrite", L"O:BAD:P(A;;GW;;;BU)", true},
        ListCase{"UsersHaveGenericAll", L"O:BAD:P(A;;GA;;;BU)", true},
        ListCase{"UsersMayReadAndRun", L"O:BAD:P(A;OICI;FRFX;;;BU)(A;OICI;GRGX;;;WD)(A;OICI;0x1200a9;;;AU)", false},
        // Inherit-only grants reach what the installer makes inside, so they count too; CREATOR
        // OWNER's only reaches each maker's own item.
        ListCase{"InheritOnlyGrantToUsers", L"O:BAD:P(A;OICIIO;GA;;;BU)", true},
        ListCase{"CreatorOwnerInheritOnly", L"O:BAD:P(A;OICIIO;GA;;;CO)", false},
        ListCase{"CreatorOwnerOnTheFolderItself", L"O:BAD:P(A;;FA;;;CO)", true},
        // Denying entries only take away; other kinds cannot be judged here.
        ListCase{"DenyToEveryone", L"O:BAD:P(D;OICI;FA;;;WD)(A;OICI;FA;;;BA)", false},
        ListCase{"ConditionalGrant", L"O:BAD:P(XA;;FA;;;BU;(WIN://SYSAPPID Contains \"x\"))", true},
        ListCase{"ObjectGrant", L"O:BAD:P(OA;;FA;;;BU)", true},
        // No list lets everyone do everything; text that cannot be read is not trusted.
        ListCase{"NoList", L"O:BAD:NO_ACCESS_CONTROL", true}, ListCase{"NoListGiven", L"O:BA", true},
        ListCase{"NoOwnerGiven", L"D:P(A;OICI;FA;;;BA)", true},
        ListCase{"UnknownRightName", L"O:BAD:P(A;;ZZ;;;BU)", true},
        ListCase{"CutOffEntry", L"O:BAD:P(A;OICI;FA;;;BA", true}, ListCase{"TooFewFields", L"O:BAD:P(A;;FA;BU)", true}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

} // namespace

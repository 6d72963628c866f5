// Ids of the dialogs, controls and icons, shared by the resource scripts, the code and the tests.
// Only #define lines: the resource compiler reads this file too.
#pragma once

// The installer's icons.
#define IDI_GLOWDEX 100 // window icon, 16 to 256 pixels
#define IDI_HEADER 101  // picture of the header band, 48 pixels at 96 DPI and larger ones

// The wizard's dialogs.
#define IDD_FRAME 10
#define IDD_LANGUAGE 50
#define IDD_WELCOME 100
#define IDD_AGREEMENT 200
#define IDD_OPTIONS 300
#define IDD_PROGRESS 400
#define IDD_FINISH 500

// The frame: its three buttons, the header band and the footer.
#define IDC_BACK 1
#define IDC_NEXT 2
#define IDC_CANCEL 3
#define IDC_HEADER_BAND 4
#define IDC_HEADER_LINE 5
#define IDC_FOOTER_LINE 6
#define IDC_FOOTER_LABEL 7
#define IDC_HEADER_TITLE 8
#define IDC_HEADER_SUBTITLE 9
#define IDC_HEADER_PICTURE 10

// The language chooser.
#define IDC_SELECT 1
#define IDC_LANGUAGE_LABEL 52
#define IDC_LANGUAGE_COMBO 53

// The pages.
#define IDC_WELCOME_TEXT 101
#define IDC_AGREEMENT_VIEW 201
#define IDC_AGREEMENT_BOX 202
#define IDC_OPTIONS_LABEL 301
#define IDC_OPTIONS_COMBO 302
#define IDC_SKINS_BOX 303
#define IDC_SHORTCUT_BOX 304
#define IDC_FOLDER_GROUP 305
#define IDC_FOLDER_FIELD 306
#define IDC_BROWSE_BUTTON 307
#define IDC_COMPANION_BOX 308
#define IDC_PROGRESS_BAR 401
#define IDC_LOG_VIEW 402
#define IDC_RUN_PROGRAM_BOX 501
#define IDC_VISIT_WEBSITE_BOX 502

// The uninstaller
#define IDD_UNINSTALL 600
#define IDI_UNINSTALL 601
#define IDC_UNINSTALL_TEXT 602
#define IDC_UNINSTALL_SETTINGS 603
#define IDC_UNINSTALL_LOG 604
// The question about programs holding files to be removed; its Escape goes on without closing them.
#define IDD_IN_USE 605
#define IDC_IN_USE_TEXT 606
#define IDC_IN_USE_LIST 607
#define IDC_IN_USE_CLOSE 608
#define IDC_IN_USE_RETRY 609
#define IDC_IN_USE_GO_ON 2
// IDOK and IDCANCEL, so the dialog manager gives Enter to Remove (or the focused button) and Escape
// to Close.
#define IDC_UNINSTALL_REMOVE 1
#define IDC_UNINSTALL_CLOSE 2

// What the installer carries that this build makes: the uninstaller it writes beside the journal.
#define IDR_UNINSTALLER 2000
// The SHA-256 of every product file, taken by the build (resources/payload_digests.py).
#define IDR_PAYLOAD_DIGESTS 2001
// The install scripts, packed together as one bundle (engine/PackedPayload.h).
#define IDR_SCRIPT_BUNDLE 2002

// The resource type of what the build packed (resources/pack_payload.py); everything else is RCDATA.
// The form a payload was built in is then known from the resource directory, not from its first bytes.
#define RT_PACKED_PAYLOAD 300

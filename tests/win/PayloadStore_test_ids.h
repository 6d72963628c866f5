// RCDATA ids of the payload store test's own resources, shared by its .rc and .cpp.
#pragma once
#define PAYLOAD_LONG 100
#define PAYLOAD_SHORT 101
#define PAYLOAD_EMPTY 102
#define PAYLOAD_MALFORMED 103
#define PAYLOAD_SCRIPT 104
#define PAYLOAD_CP1251 105
#define PAYLOAD_MISSING 999
// Packed by the build (tests/unit/make_packed_cases.py): whole, empty, cut short, damaged.
#define PAYLOAD_PACKED 110
#define PAYLOAD_PACKED_EMPTY 111
#define PAYLOAD_PACKED_CUT 112
#define PAYLOAD_PACKED_DAMAGED 113
// Under the packed type, as the installer's build stores what it packed: whole, with a byte of the
// signature changed, and a packed script.
#define PAYLOAD_BUILT_PACKED 120
#define PAYLOAD_BUILT_UNSIGNED 121
#define PAYLOAD_BUILT_SCRIPT 122
#define PAYLOAD_UNSIGNED 123

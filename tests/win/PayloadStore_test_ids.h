// RCDATA ids of the payload store test's own resources, shared by its .rc and .cpp.
#pragma once
#define PAYLOAD_LONG 100
#define PAYLOAD_SHORT 101
#define PAYLOAD_EMPTY 102
#define PAYLOAD_MALFORMED 103
#define PAYLOAD_SCRIPT 104
#define PAYLOAD_CP1251 105
#define PAYLOAD_MISSING 999

// Journals the unit tests write from records, and records compared field by field.
#pragma once
#include <string>
#include <vector>

#include "product/Journal.h"

inline std::string Journal(const std::vector<JournalRecord>& records) {
    std::string bytes = FormatJournalHeader();
    for (const JournalRecord& record : records)
        bytes += FormatJournalRecord(record);
    return bytes;
}

inline bool operator==(const JournalRecord& a, const JournalRecord& b) {
    return a.kind == b.kind && a.path == b.path && a.name == b.name && a.size == b.size && a.sha256 == b.sha256 &&
           a.account == b.account;
}

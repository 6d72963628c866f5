// Journals the unit tests write from records, and records compared field by field.
#pragma once
#include <string>
#include <vector>

#include "product/Journal.h"

inline std::string Journal(const std::vector<JournalRecord>& records) {
    return FormatJournal(records);
}

// A record of a step whose end was never written.
inline JournalRecord Unfinished(JournalRecord record) {
    record.unfinished = true;
    return record;
}

// A file record with the last-write time its run gave the file.
inline JournalRecord Stamped(JournalRecord record, uint64_t written) {
    record.written = written;
    return record;
}

inline bool operator==(const JournalRecord& a, const JournalRecord& b) {
    return a.kind == b.kind && a.path == b.path && a.name == b.name && a.size == b.size && a.sha256 == b.sha256 &&
           a.account == b.account && a.written == b.written && a.unfinished == b.unfinished;
}

// Arbitrary bytes read as an installation journal, then planned for removal both ways: every record
// read back formats to a line that reads as itself, the whole journal written again reads as itself,
// and no step leaves the places it must stay in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/FuzzCheck.h"
#include "uninstall/RemovalPlan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    JournalContents journal = ReadJournal(bytes);
    if (journal.status != JournalStatus::Ok)
        Check(journal.records.empty() && journal.skipped.empty(), "nothing read from an unreadable journal");
    for (const JournalRecord& record : journal.records) {
        JournalContents again = ReadJournal(FormatJournalHeader() + FormatJournalRecord(record));
        Check(again.records.size() == 1 && again.skipped.empty(), "a record read back reads again");
        Check(again.records[0].path == record.path && again.records[0].name == record.name &&
                  again.records[0].size == record.size && again.records[0].kind == record.kind &&
                  again.records[0].sha256 == record.sha256 && again.records[0].account == record.account,
              "a record survives its own format");
    }
    // A journal written whole from the records reads back as the same records, the unfinished ones too.
    JournalContents whole = ReadJournal(FormatJournal(journal.records));
    Check(whole.records.size() == journal.records.size() && whole.skipped.empty(), "a whole journal reads back");
    for (size_t i = 0; i < whole.records.size(); ++i)
        Check(whole.records[i].unfinished == journal.records[i].unfinished && whole.records[i].path == journal.records[i].path,
              "an unfinished record stays unfinished");
    const RemovalPlaces places = {
        "C:\\P", "C:\\D", "C:\\W", {"C:\\K"}, "S-1-5-21-1-1001", {{"S-1-5-21-1-1002", "C:\\Q", "C:\\E"}}, {}, {}};
    for (bool settings : {false, true}) {
        RemovalPlan plan = PlanRemoval(journal, places, settings);
        for (const RemovalStep& step : plan.steps) {
            if (step.action == RemovalAction::DeleteRegistryKey || step.action == RemovalAction::DeleteRegistryValue ||
                step.action == RemovalAction::DeleteSettingsKey)
                Check(step.path.size() > 9 && (step.path[8] == '\\'), "registry steps stay under SOFTWARE");
            else
                Check(IsPlainDrivePath(step.path), "file steps are plain drive paths");
            if (step.action == RemovalAction::RemoveFolder)
                Check(step.path != "C:\\W" && step.path != "C:\\K", "system folders stay");
        }
    }
    return 0;
}

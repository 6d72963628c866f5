// A recorded file's content read through the handle that is about to delete or move it.
#include "uninstall/FileJudge_win.h"

#include "platform/Sha256.h"

Verdict JudgeHeldFile(HANDLE file, const RemovalStep& step) {
    // Locked whole, so no other handle writes between this read and the act that follows; the
    // lock goes with the handle.
    OVERLAPPED whole = {};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole))
        return Verdict::Unreadable;
    ContentNow content;
    LARGE_INTEGER size = {}, start = {};
    FILETIME lastWrite = {};
    if (!GetFileSizeEx(file, &size) || !GetFileTime(file, nullptr, nullptr, &lastWrite))
        return Verdict::Unreadable;
    // Size and time first: a file as the run left it is not read whole.
    JournalRecord recorded{JournalKind::File, {}, {}, step.size, step.sha256};
    recorded.written = step.written;
    const FileStamp now = {static_cast<uint64_t>(size.QuadPart),
                           (static_cast<uint64_t>(lastWrite.dwHighDateTime) << 32) | lastWrite.dwLowDateTime};
    switch (JudgeStamp(recorded, now, 0)) {
    case StampSays::Same:
        return Verdict::Same;
    case StampSays::Changed:
        return Verdict::Other;
    case StampSays::Hash:
        break;
    }
    // Only a record with a digest asks for one (JudgeStamp).
    uint8_t digest[kSha256Bytes];
    content.read = SetFilePointerEx(file, start, nullptr, FILE_BEGIN) && HandleSha256(file, digest);
    if (content.read)
        content.sha256 = FormatSha256(digest);
    return JudgeContent(step, content);
}

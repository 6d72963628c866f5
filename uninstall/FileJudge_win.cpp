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
    if (!step.sha256.empty()) {
        uint8_t digest[kSha256Bytes];
        content.read = SetFilePointerEx(file, start, nullptr, FILE_BEGIN) && HandleSha256(file, digest);
        if (content.read)
            content.sha256 = FormatSha256(digest);
    } else {
        content.read = GetFileSizeEx(file, &size) != FALSE;
        content.size = static_cast<uint64_t>(size.QuadPart);
    }
    return JudgeContent(step, content);
}

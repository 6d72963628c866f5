// The journal's file side: opened for appending, one whole line per record.
#include "product/JournalFile.h"

#include <sddl.h>

#include <string>

#include "platform/Account.h"
#include "platform/AutoWin.h"
#include "platform/SafeFile.h"
#include "platform/Sha256.h"
#include "platform/Utf8.h"
#include "product/UninstallHome.h"

namespace {

// Always at the file's end, whatever the handle's position: the all-ones offset asks for that.
bool Append(HANDLE file, const std::string& bytes) {
    OVERLAPPED at = {};
    at.Offset = 0xFFFFFFFF;
    at.OffsetHigh = 0xFFFFFFFF;
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, &at))
        return false;
    if (written != bytes.size()) {
        SetLastError(ERROR_DISK_FULL);
        return false;
    }
    return true;
}

const char kEarlierHeader[] = "GlowdexJournal ";

uint64_t LastWriteOf(HANDLE file) {
    FILETIME written = {};
    if (!GetFileTime(file, nullptr, nullptr, &written))
        return 0;
    return (static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
}

// A journal of version 1 or 2 becomes one of version 3 by its header alone: the lines of its runs
// keep their shape and meaning, which version 3 reads too. The digit is written in place, by a
// handle of its own. earlier: the file's last-write time before anything was written to it.
bool RaiseEarlierHeader(const wchar_t* path, uint64_t& earlier) {
    UniqueHandle file(CreateFileW(path, FILE_READ_DATA | FILE_WRITE_DATA | SYNCHRONIZE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid())
        return false;
    earlier = LastWriteOf(file.get());
    const size_t length = sizeof kEarlierHeader; // the word and one digit
    char head[length + 1];
    DWORD got = 0;
    if (!ReadFile(file.get(), head, sizeof head, &got, nullptr))
        return false;
    if (got < length || std::string_view(head, length - 1) != kEarlierHeader ||
        (head[length - 1] != '1' && head[length - 1] != '2') || (got > length && head[length] != '\n'))
        return true; // not an earlier version: the open that follows judges it
    static_assert(kJournalVersion == 3, "the header's digit is the version");
    OVERLAPPED at = {};
    at.Offset = length - 1; // the digit
    DWORD written = 0;
    return WriteFile(file.get(), "3", 1, &written, &at) && written == 1;
}

// True when the file open as file now has name as its last component.
bool HasName(HANDLE file, const wchar_t* name) {
    wchar_t path[MAX_PATH + 8];
    const DWORD length = GetFinalPathNameByHandleW(file, path, MAX_PATH + 8, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= MAX_PATH + 8)
        return false;
    const wchar_t* last = path;
    for (const wchar_t* c = path; *c; ++c) {
        if (*c == L'\\')
            last = c + 1;
    }
    return CompareStringOrdinal(last, -1, name, -1, TRUE) == CSTR_EQUAL;
}

} // namespace

bool TJournal::Open(const wchar_t* path, SECURITY_ATTRIBUTES* security) {
    if (IsOpen())
        return false;
    // Append-only data access: no write can land anywhere but at the end. A new journal gets its
    // list from the call rather than from whatever the folder would pass on.
    const DWORD access = FILE_READ_DATA | FILE_APPEND_DATA | SYNCHRONIZE;
    UniqueHandle file(CreateFileW(path, access, FILE_SHARE_READ, security, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    uint64_t earlier = 0;
    if (!file.valid() && GetLastError() == ERROR_FILE_EXISTS && RaiseEarlierHeader(path, earlier))
        file.reset(CreateFileW(path, access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid())
        return false;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.get(), &size))
        return false;
    length_ = static_cast<uint64_t>(size.QuadPart);
    if (size.QuadPart == 0) {
        const std::string header = FormatJournalHeader();
        if (!Append(file.get(), header))
            return false;
        length_ = header.size();
    } else {
        char head[64];
        DWORD got = 0;
        if (!ReadFile(file.get(), head, sizeof head, &got, nullptr))
            return false;
        std::string_view bytes(head, got);
        size_t end = bytes.find('\n');
        const JournalContents header = ReadJournal(bytes.substr(0, end));
        if (header.status != JournalStatus::Ok || header.version != kJournalVersion) {
            SetLastError(ERROR_INVALID_DATA);
            return false;
        }
        // A line left without its end by a run stopped in the middle of a write gets one, so the
        // next record starts a line of its own instead of joining the damaged one.
        char last = '\n';
        LARGE_INTEGER at;
        at.QuadPart = size.QuadPart - 1;
        if (!SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN) || !ReadFile(file.get(), &last, 1, &got, nullptr))
            return false;
        if (last != '\n') {
            if (!Append(file.get(), "\n"))
                return false;
            ++length_;
        }
    }
    file_ = file.release();
    earlierWritten_ = earlier;
    account_ = ProcessAccountSid();
    flushedLength_ = length_;
    planned_.clear();
    plannedCount_ = 0;
    stepOpen_ = false;
    return true;
}

bool TJournal::MakeRecord(JournalKind kind, const wchar_t* path, const wchar_t* name, uint64_t size, std::string sha256,
                          std::string& line, uint64_t written) const {
    JournalRecord record{kind, {}, {}, size, std::move(sha256)};
    record.written = written;
    // Whose HKEY_CURRENT_USER and shell folders: the uninstaller may run as another account.
    if (kind == JournalKind::Shortcut || kind == JournalKind::RegistryKey || kind == JournalKind::RegistryValue)
        record.account = account_;
    if (!ToUtf8(path, record.path) || !ToUtf8(name, record.name)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    line = FormatJournalRecord(record);
    return true;
}

bool TJournal::Plan(JournalKind kind, const wchar_t* path, const wchar_t* name, uint64_t size,
                    const std::string& sha256, uint64_t written) {
    std::string line;
    if (!MakeRecord(kind, path, name, size, sha256, line, written))
        return false;
    planned_ += line;
    ++plannedCount_;
    return true;
}

bool TJournal::WriteStep() {
    if (!IsOpen() || stepOpen_) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return false;
    }
    const std::string bytes = FormatStepStart(plannedCount_) + planned_;
    if (!Append(file_, bytes))
        return false;
    length_ += bytes.size();
    openStep_ = plannedCount_;
    stepOpen_ = true;
    planned_.clear();
    plannedCount_ = 0;
    return true;
}

bool TJournal::EndStep() {
    if (!IsOpen() || !stepOpen_) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return false;
    }
    const std::string line = FormatStepEnd(openStep_);
    stepOpen_ = false;
    if (!Append(file_, line))
        return false;
    length_ += line.size();
    return true;
}

bool TJournal::Flush() {
    if (!IsOpen()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!FlushFileBuffers(file_))
        return false;
    flushedLength_ = length_;
    return true;
}

bool TJournal::Record(JournalKind kind, const wchar_t* path, const wchar_t* name, uint64_t size,
                      const uint8_t* sha256) {
    if (!IsOpen()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    std::string line;
    if (!MakeRecord(kind, path, name, size, sha256 ? FormatSha256(sha256) : std::string(), line) ||
        !Append(file_, line))
        return false;
    length_ += line.size();
    return true;
}

void TJournal::Close() {
    if (IsOpen())
        CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
}

std::string RegistryValueSha256(DWORD type, const void* data, DWORD size) {
    const uint8_t typeBytes[4] = {static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8),
                                  static_cast<uint8_t>(type >> 16), static_cast<uint8_t>(type >> 24)};
    TSha256 hash;
    uint8_t digest[kSha256Bytes];
    if (!hash.Start() || !hash.Add(typeBytes, sizeof typeBytes) || (size != 0 && !hash.Add(data, size)) ||
        !hash.Finish(digest))
        return {};
    return FormatSha256(digest);
}

DWORD RewriteJournal(const std::wstring& home, const std::vector<JournalRecord>& records) {
    const std::string bytes = FormatJournal(records);
    LocalMemory descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kJournalSddl, SDDL_REVISION_1, descriptor.put<void>(),
                                                              nullptr))
        return GetLastError();
    SECURITY_ATTRIBUTES security = {sizeof security, descriptor.get(), FALSE};
    TFolderChain chain;
    DWORD error = chain.OpenPath(home);
    UniqueHandle file;
    std::wstring staged;
    if (error == ERROR_SUCCESS)
        error = chain.CreateStaged(FILE_WRITE_DATA, &security, file, staged);
    if (error != ERROR_SUCCESS)
        return error;
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size() || !FlushFileBuffers(file.get()))
        error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
    if (error == ERROR_SUCCESS)
        error = chain.Rename(file.get(), kJournalFileName, true);
    // A rename that happened is done, whatever the proof after it said: the file is the journal
    // now, and deleting it would lose the old and the new one alike.
    if (error != ERROR_SUCCESS && !HasName(file.get(), kJournalFileName))
        DeleteThroughHandle(file.get());
    else
        error = ERROR_SUCCESS;
    return error;
}

JournalContents ReadJournalFile(const std::wstring& home) {
    JournalContents missing;
    TFolderChain chain;
    UniqueHandle file;
    DWORD error = chain.OpenPath(home);
    if (error == ERROR_SUCCESS)
        error = chain.OpenItem(kJournalFileName, FILE_READ_DATA, false, file);
    // Only a journal that is not there is missing: one held open by a writer, or refused for any
    // other reason, cannot be read, and proves nothing.
    if (error == ERROR_FILE_NOT_FOUND)
        return missing;
    if (error != ERROR_SUCCESS)
        return ReadJournal("not a journal");
    LARGE_INTEGER size = {};
    // A journal of the installer's runs is a few kilobytes; one past this bound is not ours.
    const LONGLONG kLargest = 64 * 1024 * 1024;
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > kLargest)
        return ReadJournal("not a journal");
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    if (!bytes.empty() && (!ReadFile(file.get(), &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr) ||
                           got != bytes.size()))
        return ReadJournal("not a journal");
    JournalContents journal = ReadJournal(bytes);
    journal.written = LastWriteOf(file.get());
    return journal;
}

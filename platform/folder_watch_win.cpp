#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <memory>
#include <string>
#include <vector>

#include "platform/folder_watch.h"
#include "platform/win_text.h"

namespace qm::platform {

namespace {

constexpr DWORD kNotify = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_ATTRIBUTES |
    FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;
constexpr DWORD kBufferBytes = 64 * 1024;

// The full path of a folder, backslashed, without a trailing separator, lower-cased for
// comparing (the file system ignores case), or empty when it cannot be had.
std::wstring full_folder(const std::wstring& path) {
    const DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return {};
    std::wstring out(n, L'\0');
    const DWORD got = ::GetFullPathNameW(path.c_str(), n, out.data(), nullptr);
    if (got == 0 || got >= n) return {};
    out.resize(got);
    std::replace(out.begin(), out.end(), L'/', L'\\');
    while (out.size() > 3 && out.back() == L'\\') out.pop_back();
    for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(c));
    return out;
}

// One root, watched with its whole subtree by one overlapped read of its changes.
struct Root {
    std::wstring path;  // full_folder's form
    HANDLE folder = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    OVERLAPPED overlapped{};
    std::unique_ptr<DWORD[]> buffer{new DWORD[kBufferBytes / sizeof(DWORD)]};

    ~Root() {
        if (folder != INVALID_HANDLE_VALUE) {
            ::CancelIoEx(folder, &overlapped);
            DWORD ignored = 0;
            ::GetOverlappedResult(folder, &overlapped, &ignored, TRUE);
            ::CloseHandle(folder);
        }
        if (event) ::CloseHandle(event);
    }
    bool arm() {
        ::ResetEvent(event);
        overlapped = {};
        overlapped.hEvent = event;
        return ::ReadDirectoryChangesW(folder, buffer.get(), kBufferBytes, TRUE, kNotify, nullptr, &overlapped,
                                       nullptr) != 0;
    }
};

class ChangesWatch final : public FolderWatch {
public:
    explicit ChangesWatch(const std::vector<std::string>& leave_out) {
        for (const std::string& folder : leave_out)
            if (!folder.empty())
                if (std::wstring full = full_folder(win::widen(folder)); !full.empty()) leave_out_.push_back(full);
    }

    bool add(const std::string& root, std::string& why) {
        auto r = std::make_unique<Root>();
        r->path = full_folder(win::widen(root));
        if (r->path.empty()) {
            why = root + ": not a folder";
            return false;
        }
        // Changes made on another machine to a share are never told to this one.
        std::wstring drive = r->path.substr(0, std::min<std::size_t>(r->path.size(), 3));
        if (drive.size() == 2) drive += L'\\';
        if (r->path.starts_with(L"\\\\") || ::GetDriveTypeW(drive.c_str()) == DRIVE_REMOTE) {
            why = root + ": a network share, whose changes are not told";
            return false;
        }
        r->folder =
            ::CreateFileW(r->path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        r->event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (r->folder == INVALID_HANDLE_VALUE || !r->event || !r->arm()) {
            why = root + ": cannot be watched";
            return false;
        }
        roots_.push_back(std::move(r));
        return true;
    }

    std::size_t wait(std::chrono::milliseconds timeout) override {
        std::vector<HANDLE> events;
        for (const auto& r : roots_) events.push_back(r->event);
        if (events.empty() || events.size() > MAXIMUM_WAIT_OBJECTS) return 0;
        const DWORD got = ::WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE,
                                                   static_cast<DWORD>(timeout.count()));
        if (got == WAIT_TIMEOUT || got == WAIT_FAILED) return 0;
        // Everything waiting, on every root, is taken.
        std::size_t changes = 0;
        for (const auto& r : roots_) {
            DWORD bytes = 0;
            if (!::GetOverlappedResult(r->folder, &r->overlapped, &bytes, FALSE)) {
                if (::GetLastError() == ERROR_IO_INCOMPLETE) continue;
                bytes = 0;
            }
            // No bytes: the system's buffer ran over and the changes were lost, which counts as one.
            changes += bytes == 0 ? 1 : count(*r, bytes);
            r->arm();
        }
        return changes;
    }

private:
    // The changes in a root's buffer, but those in or below a folder left out.
    std::size_t count(const Root& r, DWORD bytes) const {
        std::size_t n = 0;
        const char* at = reinterpret_cast<const char*>(r.buffer.get());
        const char* const end = at + bytes;
        while (at + sizeof(FILE_NOTIFY_INFORMATION) <= end) {
            const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(at);
            std::wstring path = r.path + L'\\' + std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t));
            for (wchar_t& c : path) c = static_cast<wchar_t>(std::towlower(c));
            if (!left_out(path)) ++n;
            if (info->NextEntryOffset == 0) break;
            at += info->NextEntryOffset;
        }
        return n;
    }
    bool left_out(const std::wstring& path) const {
        for (const std::wstring& folder : leave_out_)
            if (path == folder || (path.starts_with(folder) && path[folder.size()] == L'\\')) return true;
        return false;
    }

    std::vector<std::unique_ptr<Root>> roots_;
    std::vector<std::wstring> leave_out_;
};

}  // namespace

// One read per root watches its whole subtree, so the number of folders sets no limit here.
std::unique_ptr<FolderWatch> watch_folders(const std::vector<std::string>& roots, std::size_t /*max_folders*/,
                                           std::string& why, const std::vector<std::string>& leave_out) {
    if (roots.size() > MAXIMUM_WAIT_OBJECTS) {
        why = "more than " + std::to_string(MAXIMUM_WAIT_OBJECTS) + " folders to watch";
        return nullptr;
    }
    auto watch = std::make_unique<ChangesWatch>(leave_out);
    for (const std::string& root : roots)
        if (!watch->add(root, why)) return nullptr;
    return watch;
}

}  // namespace qm::platform

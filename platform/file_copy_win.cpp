/*
 * Does the work of file_copy.h with Win32 calls, turning each UTF-8 path into a wide one through
 * os_path. Private folders and files get their access list from a PrivateDescriptor, which has to
 * outlive the call that uses it. An output file is created under its final or temporary name,
 * written in chunks, given times and the read-only bit, and closed; handle_ carries the HANDLE as
 * an integer, -1 when there is none. Unnamed files and copying inside the kernel are reported as
 * unsupported, which sends callers to their other way.
 */
#ifdef _WIN32
#include <windows.h>
#include <sddl.h>

#include <cmath>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_copy.h"
#include "platform/win_text.h"

namespace qm::platform {

namespace {

using win::os_path;

// Lets the system allocate the message, converts it to UTF-8 in two passes (measure, then fill)
// and cuts the line end that system messages carry. A code without a message gives its number,
// such as "Error 12345".
std::string describe(DWORD code) {
    wchar_t* msg = nullptr;
    DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&msg), 0, nullptr);
    std::string out;
    if (n > 0 && msg) {
        int len = WideCharToMultiByte(CP_UTF8, 0, msg, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        out.resize(static_cast<std::size_t>(len));
        WideCharToMultiByte(CP_UTF8, 0, msg, static_cast<int>(n), out.data(), len, nullptr, nullptr);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    }
    if (msg) LocalFree(msg);
    if (out.empty()) out = "Error " + std::to_string(code);
    return out;
}

FILETIME to_filetime(double t) {
    // 100-ns ticks since 1601-01-01.
    auto ticks = static_cast<unsigned long long>((t + 11644473600.0) * 1e7);
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFull);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// How much of `path` names a drive ("C:", "C:\") or a share ("\\server\share", also in the
// "\\?\C:" form): folders there are never created, only what follows.
std::size_t root_length(const std::string& path) {
    // "C:\a" gives 3, "C:a" and "C:" give 2.
    if (path.size() >= 2 && path[1] == ':') return path.size() > 2 && is_separator(path[2]) ? 3 : 2;
    if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
        // In "\\srv\share\a" the server ends at 5 and the share at 11, so 11 is returned; in
        // "\\?\C:\a" the same two searches stop at 3 and 6, just behind the drive.
        const std::size_t server_end = path.find_first_of("\\/", 2);
        if (server_end == std::string::npos) return path.size();
        const std::size_t share_end = path.find_first_of("\\/", server_end + 1);
        return share_end == std::string::npos ? path.size() : share_end;
    }
    // A relative path, or one from the root of the current drive, has nothing to skip.
    return 0;
}

// A security descriptor whose access list lets the process's user alone (and the system) at the
// object, not taking the parent's entries; `inherit` passes it on to what is made inside.
class PrivateDescriptor {
public:
    // Any failing step returns early and leaves sd_ null, so users must test get() before relying
    // on the object.
    explicit PrivateDescriptor(bool inherit) {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        DWORD size = 0;
        // The first call only asks for the size; it is expected to fail.
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<unsigned char> user(size);
        const bool known = size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
        CloseHandle(token);
        LPWSTR sid = nullptr;
        // The Sid pointer leads into `user`, so that buffer has to live until the text form is
        // made.
        if (!known || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) return;
        const std::wstring flags = inherit ? L"OICI" : L"";
        // D:P starts a protected list, which blocks the parent's entries. Each entry allows (A)
        // full file access (FA), one to the user's SID and one to the system (SY); OICI hands it
        // on to files and folders made inside.
        const std::wstring sddl = L"D:P(A;" + flags + L";FA;;;" + sid + L")(A;" + flags + L";FA;;;SY)";
        LocalFree(sid);
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd_, nullptr))
            sd_ = nullptr;
    }
    ~PrivateDescriptor() {
        if (sd_) LocalFree(sd_);
    }
    // A copy would free the same descriptor twice.
    PrivateDescriptor(const PrivateDescriptor&) = delete;
    PrivateDescriptor& operator=(const PrivateDescriptor&) = delete;

    PSECURITY_DESCRIPTOR get() const { return sd_; }
    // Attributes that carry it, or null when it could not be made.
    SECURITY_ATTRIBUTES* attributes() {
        if (!sd_) return nullptr;
        // The result points into this object and is valid only as long as it lives. FALSE keeps
        // child processes from inheriting the handle.
        sa_ = {sizeof sa_, sd_, FALSE};
        return &sa_;
    }

private:
    PSECURITY_DESCRIPTOR sd_ = nullptr;
    SECURITY_ATTRIBUTES sa_{};
};

// `security` applies only to the folders created here; null means the default rights, inherited
// from the parent.
std::string make_folders_with(const std::string& path, SECURITY_ATTRIBUTES* security) {
    if (path.empty()) return describe(ERROR_PATH_NOT_FOUND);
    const std::size_t root = root_length(path);
    // A bare drive or share has nothing to create and counts as success, even if it is not there.
    if (root >= path.size()) return {};
    std::size_t pos = root;
    while (true) {
        pos = path.find_first_of("\\/", pos + 1);
        std::string part = path.substr(0, pos);
        // The last test skips pieces that end in a separator, as a doubled or trailing one yields:
        // "C:\a\" tries "C:\a" and passes over "C:\a\".
        if (part.size() > root && !is_separator(part.back()) && !CreateDirectoryW(os_path(part).c_str(), security)) {
            // Taken at once, because GetFileAttributesW may replace the last error.
            DWORD err = GetLastError();
            DWORD attrs = GetFileAttributesW(os_path(part).c_str());
            bool is_dir = attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
            // An existing folder is fine whatever the error was, for example when access to a
            // folder high up is denied.
            if (!is_dir) return describe(err == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : err);
        }
        if (pos == std::string::npos) break;
    }
    return {};
}

}  // namespace

std::string make_folders(const std::string& path) { return make_folders_with(path, nullptr); }

std::string make_private_folders(const std::string& path) {
    PrivateDescriptor security(true);
    // Without this test a null attribute pointer would reach make_folders_with and quietly create
    // folders with default rights.
    if (!security.get()) return describe(GetLastError());
    return make_folders_with(path, security.attributes());
}

bool make_private_file(const std::string& path) {
    PrivateDescriptor security(false);
    // Only the access list is replaced; the owner and the other parts of the file's security stay.
    return security.get() && SetFileSecurityW(os_path(path).c_str(), DACL_SECURITY_INFORMATION, security.get());
}

NewFolder make_new_folder(const std::string& path, std::string* error) {
    // CreateDirectoryW makes the folder itself or fails on anything at the name, a reparse
    // point included, which it never follows.
    if (CreateDirectoryW(os_path(path).c_str(), nullptr)) return NewFolder::Created;
    DWORD err = GetLastError();
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return NewFolder::Exists;
    if (error) *error = describe(err);
    return NewFolder::Failed;
}

std::string last_error_text() {
    DWORD err = GetLastError();
    return err == ERROR_SUCCESS ? std::string() : describe(err);
}

std::optional<OutputFile> OutputFile::create_new(const std::string& path, Status* status) {
    return create_exclusive(path, false, status);
}

std::optional<OutputFile> OutputFile::create_private(const std::string& path, Status* status) {
    return create_exclusive(path, true, status);
}

std::optional<OutputFile> OutputFile::create_exclusive(const std::string& path, bool private_file, Status* status) {
    // Declared outside the block because CreateFileW below still reads the attributes inside it.
    std::optional<PrivateDescriptor> security;
    if (private_file) {
        security.emplace(false);
        if (!security->get()) {
            if (status) *status = Status::Failed;
            return std::nullopt;
        }
    }
    // CREATE_NEW checks and creates in one step. Share mode 0 keeps others from opening the file
    // for reading or writing until it is closed.
    HANDLE h = CreateFileW(os_path(path).c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0,
                           security ? security->attributes() : nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        if (status)
            *status = (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) ? Status::Exists : Status::Failed;
        return std::nullopt;
    }
    if (status) *status = Status::Created;
    return OutputFile(reinterpret_cast<std::intptr_t>(h));
}

// Windows gives a file a name from its creation; callers fall back to a temporary name.
std::optional<OutputFile> OutputFile::create_unnamed(const std::string&, Status* status) {
    if (status) *status = Status::Unsupported;
    return std::nullopt;
}

// create_unnamed hands out no file here, so there is nothing to name.
RenameResult OutputFile::link_as(const std::string&) { return RenameResult::Failed; }

OutputFile::OutputFile(OutputFile&& o) noexcept : handle_(o.handle_) { o.handle_ = -1; }

// Closes the file held so far before taking over the other; its result is dropped, so call close()
// first where it matters.
OutputFile& OutputFile::operator=(OutputFile&& o) noexcept {
    if (this != &o) {
        close();
        handle_ = o.handle_;
        o.handle_ = -1;
    }
    return *this;
}

OutputFile::~OutputFile() { close(); }

bool OutputFile::write_all(const char* buf, std::size_t n) {
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    while (n > 0) {
        // WriteFile takes a 32-bit count, so larger buffers go in pieces of 1 GiB: 2.5 GiB takes
        // at least three calls.
        DWORD chunk = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
        DWORD written = 0;
        // Success with nothing written counts as a failure, since the loop would otherwise never
        // end.
        if (!WriteFile(h, buf, chunk, &written, nullptr) || written == 0) return false;
        buf += written;
        n -= written;
    }
    return true;
}

bool OutputFile::set_times_and_mode(double atime, double mtime, unsigned mode) {
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    FILETIME a = to_filetime(atime);
    FILETIME m = to_filetime(mtime);
    bool ok = SetFileTime(h, nullptr, &a, &m) != 0;
    FILE_BASIC_INFO info{};
    // Read after SetFileTime on purpose: the structure also holds the times, and writing back an
    // earlier copy would undo the new ones.
    if (GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) {
        // 0444 & 0200 is 0, so the file becomes read-only; 0644 leaves it writable.
        bool read_only = (mode & 0200) == 0;
        if (read_only) info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
        else info.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
        ok = SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info) != 0 && ok;
    } else {
        ok = false;
    }
    return ok;
}

bool OutputFile::copy_times_and_mode_from(const InputFile& src) {
    FILETIME a{}, m{};
    // Reads the exact ticks, which a trip through double would round; if that fails, the rounded
    // times in `src` have to do.
    if (!GetFileTime(reinterpret_cast<HANDLE>(src.native_handle()), nullptr, &a, &m))
        return set_times_and_mode(src.atime(), src.mtime(), src.mode());
    bool ok = set_times_and_mode(src.atime(), src.mtime(), src.mode());
    // The attribute word is set above; the times again, exactly as the source has them.
    ok = SetFileTime(reinterpret_cast<HANDLE>(handle_), nullptr, &a, &m) != 0 && ok;
    return ok;
}

long long OutputFile::copy_from(InputFile&, std::size_t) { return kCopyUnsupported; }

bool OutputFile::close() {
    // -1 is INVALID_HANDLE_VALUE, so a closed or moved-from file can be closed again without
    // effect.
    if (handle_ == -1) return true;
    BOOL ok = CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
    return ok != 0;
}

RenameResult rename_no_replace(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when anything is at `to`.
    if (MoveFileExW(os_path(from).c_str(), os_path(to).c_str(), 0)) return RenameResult::Done;
    DWORD err = GetLastError();
    // MOVEFILE_COPY_ALLOWED is not given either, so a move of a file to another volume fails
    // instead of turning into a copy.
    return (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) ? RenameResult::Exists : RenameResult::Failed;
}

bool remove_file(const std::string& path) {
    std::wstring w = os_path(path);
    DWORD attrs = GetFileAttributesW(w.c_str());
    // DeleteFileW refuses a read-only file, so the bit has to go first.
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(w.c_str(), attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    return DeleteFileW(w.c_str()) != 0;
}

// The console runs its Ctrl-C handler on a thread of its own, so this may convert and allocate.
bool remove_file(const char* path) { return remove_file(std::string(path)); }

}  // namespace qm::platform
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/file_stamp.h"
#include "platform/long_path_posix.h"

namespace qm::platform {

namespace {

// Seconds are widened before multiplying, so the product is 64-bit whatever the width of time_t; 2
// s and 5 ns give 2000000005.
std::int64_t nanoseconds(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

}  // namespace

namespace {

// The stamp of a file from its stat; `name` is its own name, which decides the hidden bit.
FileStamp stamp_of(const struct stat& st, std::string_view name) {
    FileStamp s;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.node = static_cast<std::uint64_t>(st.st_ino);
    s.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    s.mtime_ns = nanoseconds(st.st_mtim);
    s.ctime_ns = nanoseconds(st.st_ctim);
    s.info.size = s.size;
    s.info.mtime = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    // The attribute word made up as file_info() makes it (see file_info.h).
    if (name.starts_with('.')) s.info.attributes |= 2;
    if ((st.st_mode & S_IWUSR) == 0) s.info.attributes |= 1;
    s.owner = static_cast<std::uint32_t>(st.st_uid);
    s.group = static_cast<std::uint32_t>(st.st_gid);
    s.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    return s;
}

// True when the process may read any file whatever its bits: it holds the privilege to pass
// over them (root commonly does, a root in a container may not), or, where that cannot be
// asked, it is root.
bool reads_anything() {
#ifdef __linux__
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) == 0)
        return (data[0].effective & ((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH))) != 0;
#endif
    return ::geteuid() == 0;
}

// A setting of the kernel's in hundredths of a second; nullopt when it cannot be read.
std::optional<long long> centiseconds(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (!f) return std::nullopt;
    char text[32] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (n == 0 || end == text || errno != 0 || value < 0 || (*end != '\0' && *end != '\n')) return std::nullopt;
    return value;
}

}  // namespace

ReadPermission ReadPermission::of_process() {
    ReadPermission p;
    p.any_ = reads_anything();
    p.user_ = static_cast<std::uint32_t>(::geteuid());
    p.group_ = static_cast<std::uint32_t>(::getegid());
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> groups(static_cast<std::size_t>(count));
        const int got = ::getgroups(count, groups.data());
        for (int i = 0; i < got; ++i)
            p.groups_.push_back(static_cast<std::uint32_t>(groups[static_cast<std::size_t>(i)]));
        std::sort(p.groups_.begin(), p.groups_.end());
    }
    return p;
}

bool ReadPermission::grants(const FileStamp& s) const {
    if (any_) return true;
    // Only the first class the process falls in counts: an owner whose own bits deny is
    // refused whatever the group's and the others' say.
    if (s.owner == user_) return (s.mode & S_IRUSR) != 0;
    if (s.group == group_ || std::binary_search(groups_.begin(), groups_.end(), s.group))
        return (s.mode & S_IRGRP) != 0;
    return (s.mode & S_IROTH) != 0;
}

double stamp_lag_seconds(const std::string& vm_settings) {
    const std::string folder = vm_settings.empty() ? "/proc/sys/vm" : vm_settings;
    const auto expire = centiseconds(folder + "/dirty_expire_centisecs");
    const auto wakeup = centiseconds(folder + "/dirty_writeback_centisecs");
    // With periodic writeback off, only memory pressure or a sync writes a page back: no
    // bound holds then, and the usual wake-up interval stands in for one.
    return (expire ? static_cast<double>(*expire) / 100 : 30.0) +
        (wakeup && *wakeup > 0 ? static_cast<double>(*wakeup) / 100 : 5.0);
}

std::optional<FileStamp> file_stamp(const std::string& path) {
    struct stat st {};
    if (path.empty()) return std::nullopt;
    if (::stat(path.c_str(), &st) != 0 && !(errno == ENAMETOOLONG && posix::stat_long(path, &st) == 0))
        return std::nullopt;
    const std::size_t slash = path.rfind('/');
    // Without a slash the whole path is the name; "dir/.x" gives ".x".
    return stamp_of(st, std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1));
}

std::optional<FileStamp> file_stamp_at(const FolderHandle& folder, const std::string& name, const std::string& path) {
    if (!folder.is_open()) return file_stamp(path);
    struct stat st {};
    // Flag 0 makes fstatat follow links, as stat does for the lookup by path.
    if (::fstatat(static_cast<int>(folder.native()), name.c_str(), &st, 0) != 0) return std::nullopt;
    return stamp_of(st, name);
}

std::optional<FileStamp> file_stamp(const InputFile& file) {
    struct stat st {};
    if (::fstat(static_cast<int>(file.native_handle()), &st) != 0) return std::nullopt;
    return stamp_of(st, {});
}

std::optional<FileStamp> opened_stamp(const InputFile& file, std::string_view name) {
    const InputFile::Identity& o = file.opened_identity();
    if (!o.known) return std::nullopt;
    FileStamp s;
    s.device = o.device;
    s.node = o.node;
    s.size = file.size();
    s.mtime_ns = o.mtime_ns;
    s.ctime_ns = o.ctime_ns;
    s.info.size = s.size;
    s.info.mtime = file.mtime();
    if (name.starts_with('.')) s.info.attributes |= 2;
    if ((file.mode() & S_IWUSR) == 0) s.info.attributes |= 1;
    s.mode = file.mode();
    return s;
}

std::optional<std::string> canonical_path(const std::string& path) {
    // Given a null buffer, realpath allocates the result with malloc, hence the free below.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// rename does not work across file systems, so `from` must be on the same one as `to`; otherwise
// this returns false.
bool replace_file(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

// Null times set the access time to now as well; a missing file is not created.
bool touch_file(const std::string& path) { return ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0; }

}  // namespace qm::platform

// The Windows sources of platform/ run for real: folder listing, the attribute word and file
// metadata, stamps and mapped files, reading, the copy-side file calls, the executable's folder, local time, the TLS
// trust and helper processes. Built with mingw-w64 as one static program and run under wine64
// (scripts/check-windows.sh) or on Windows itself. GoogleTest is not available for that target, so failures are printed by the
// small CHECK macros below and the exit status is non-zero when any check failed.
//
// Fixtures are made with plain Win32 calls (wide paths, "\\?\" where a path is long), so that
// the code under test is never used to build what it is tested against.
#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dir_listing.h"
#include "platform/file_copy.h"
#include "platform/file_info.h"
#include "platform/file_stamp.h"
#include "platform/folder_watch.h"
#include "platform/helper_process.h"
#include "platform/local_time.h"
#include "platform/mapped_file.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "platform/scratch_file.h"
#include "platform/tls_trust.h"

namespace pf = qm::platform;

namespace {

// Raised by CHECK and CHECK_EQ for passing and failing conditions alike, so the closing line shows
// how much really ran.
int g_checks = 0;
// Raised in fail alone; main turns a non-zero value into exit status 1.
int g_failures = 0;
// Labels of the Scopes now open, outermost first. fail prints them in front of its message, which
// tells the rows of a table-driven test apart.
std::vector<std::string> g_scope;

// Pushes a label for the lifetime of the object. The destructor pops whatever is last, so Scopes
// must end in reverse order of creation, as local variables do. Copying is deleted because a copy
// would pop a second time.
struct Scope {
    explicit Scope(std::string label) { g_scope.push_back(std::move(label)); }
    ~Scope() { g_scope.pop_back(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// The show overloads turn values into text for CHECK_EQ, whose operands both need a matching one.
std::string show(const std::string& s) { return "\"" + s + "\""; }
// A string literal would choose this overload, since pointer to bool is a built-in conversion and
// std::string is not. That is why expected texts are wrapped in std::string before they reach
// CHECK_EQ.
std::string show(bool b) { return b ? "true" : "false"; }
std::string show(double d) {
    char buf[64];
    // Seven decimals reach down to 100 ns, the tick of a Windows file time.
    std::snprintf(buf, sizeof buf, "%.7f", d);
    return buf;
}
// Takes integers and enums, the latter shown by number. The non-template bool overload wins for
// bool, so truth values still print as words.
template <class T>
std::string show(const T& v) requires std::is_integral_v<T> || std::is_enum_v<T> {
    return std::to_string(static_cast<long long>(v));
}
std::string show(const std::vector<std::string>& v) {
    std::string out = "{";
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + show(v[i]);
    return out + "}";
}

// Records and prints a failure, then returns: the test goes on. Code that needs the checked value
// therefore guards itself with an if or an early return.
void fail(const char* file, int line, const std::string& what) {
    ++g_failures;
    std::string where;
    for (const auto& s : g_scope) where += "[" + s + "] ";
    std::printf("FAIL %s:%d: %s%s\n", file, line, where.c_str(), what.c_str());
}

// The do/while wrapper makes the macro a single statement, so it can stand in an unbraced if. The
// condition is evaluated once, and its source text becomes the message.
#define CHECK(cond)                                                \
    do {                                                           \
        ++g_checks;                                                \
        if (!(cond)) fail(__FILE__, __LINE__, "CHECK(" #cond ")"); \
    } while (0)

// Both operands are bound to references first, so an expression with side effects, such as a read,
// runs once even when a failure prints it again. The references also keep temporaries alive until
// the message is built.
#define CHECK_EQ(a, b)                                                                                        \
    do {                                                                                                      \
        ++g_checks;                                                                                           \
        const auto& va_ = (a);                                                                                \
        const auto& vb_ = (b);                                                                                \
        if (!(va_ == vb_)) fail(__FILE__, __LINE__, #a " == " #b ": " + show(va_) + " against " + show(vb_)); \
    } while (0)

// ---- fixtures, built without the code under test

std::string utf8(const std::wstring& w) {
    // WideCharToMultiByte treats a length of zero as an error, so empty text is answered here.
    if (w.empty()) return {};
    // The first call, without a buffer, returns the number of bytes needed. The length is passed
    // explicitly, so no terminator is counted and the string gets exactly the converted text.
    int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring wide(const std::string& s) {
    if (s.empty()) return {};
    int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// The form that any length of absolute path accepts.
std::wstring ext(const std::wstring& p) { return L"\\\\?\\" + p; }

// False also when the folder already exists, because CreateDirectoryW refuses that; it makes one
// level, so parents must come first.
bool make_dir(const std::wstring& p) { return ::CreateDirectoryW(ext(p).c_str(), nullptr) != 0; }

// Creates the file or replaces its content. True means that the whole content was written and the
// handle closed without error.
bool make_file(const std::wstring& p, std::string_view content) {
    HANDLE h = ::CreateFileW(ext(p).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    bool ok =
        ::WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &done, nullptr) && done == content.size();
    // CloseHandle stands before ok so that the handle is closed even after a failed write; the
    // other way round, && would skip it.
    return ::CloseHandle(h) && ok;
}

// Replaces the whole attribute word instead of adding to it, so a caller that wants to keep the
// archive bit has to pass it too.
bool set_attrs(const std::wstring& p, DWORD attrs) { return ::SetFileAttributesW(ext(p).c_str(), attrs) != 0; }
// Gives INVALID_FILE_ATTRIBUTES when nothing is there. For a link it describes the link itself,
// not its target.
DWORD os_attrs(const std::wstring& p) { return ::GetFileAttributesW(ext(p).c_str()); }

// FILETIME of a moment given as whole seconds since 1970 and 100 ns ticks.
FILETIME filetime(long long secs, long long ticks) {
    // FILETIME counts 100 ns ticks from 1601; the constant is the number of seconds from there to
    // 1970. For example, 1200000000 s and 1234567 ticks give 128444736001234567.
    unsigned long long t = static_cast<unsigned long long>(secs + 11644473600LL) * 10000000ULL + ticks;
    // The structure holds the count as two 32-bit halves, low half first.
    return {static_cast<DWORD>(t & 0xFFFFFFFFu), static_cast<DWORD>(t >> 32)};
}

// Sets the modification time alone: the null arguments leave creation and access times as they
// are.
bool set_mtime(const std::wstring& p, const FILETIME& ft) {
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS, and the stamp test sets the
    // time of a folder through here.
    HANDLE h = ::CreateFileW(ext(p).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = ::SetFileTime(h, nullptr, nullptr, &ft) != 0;
    return ::CloseHandle(h) && ok;
}

// Deletes from the bottom up, since RemoveDirectoryW takes empty folders alone. Results are
// ignored, so an entry that cannot be removed does not stop the rest.
void remove_tree(const std::wstring& p) {
    WIN32_FIND_DATAW fd{};
    HANDLE h = ::FindFirstFileW(ext(p + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring n = fd.cFileName;
            // Following these two entries would recurse into the same folder without end, or climb
            // out of it.
            if (n == L"." || n == L"..") continue;
            // The attributes are reset on this path before deletion because Windows refuses to
            // delete a read-only file, and the tests make several.
            std::wstring c = p + L"\\" + n;
            ::SetFileAttributesW(ext(c).c_str(), FILE_ATTRIBUTE_NORMAL);
            // A link to a folder carries both bits and is not entered: recursing would empty the
            // folder it points to. It is removed as a link by RemoveDirectoryW instead.
            bool dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
            if (dir) remove_tree(c);
            else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ::RemoveDirectoryW(ext(c).c_str());
            else ::DeleteFileW(ext(c).c_str());
        } while (::FindNextFileW(h, &fd));
        ::FindClose(h);
    }
    ::SetFileAttributesW(ext(p).c_str(), FILE_ATTRIBUTE_NORMAL);
    ::RemoveDirectoryW(ext(p).c_str());
}

// Copies the names out and sorts them, because the order in which a file system lists entries is
// not something to compare.
std::vector<std::string> sorted(const pf::NameList& names) {
    std::vector<std::string> v;
    for (std::size_t i = 0; i < names.size(); ++i) v.emplace_back(names[i]);
    std::sort(v.begin(), v.end());
    return v;
}

// Puts expected names in the same byte order as sorted does. Bytes compare as unsigned, so kCzech
// and kClef, which begin above 0x7F, come after the ASCII names.
std::vector<std::string> sorted_copy(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Reads from the current position until a read returns zero or less, so an error ends the text
// just as the end of the file does. With 7 bytes at a time, "hello, world" needs at least two
// reads before the one that finds the end.
std::string read_all(pf::InputFile& f) {
    std::string out;
    char buf[7];  // small on purpose: several reads per file
    for (long long n; (n = f.read(buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    return out;
}

// Names whose UTF-16 and UTF-8 forms are both written out here by the compiler, independently
// of the conversions under test: Czech letters and a character outside the BMP (a surrogate pair).
const std::wstring kCzechW = L"\u017Dlu\u0165ou\u010Dk\u00FD.txt";
const std::string kCzech =
    "\xC5\xBD"
    "lu\xC5\xA5ou\xC4\x8Dk\xC3\xBD.txt";
const std::wstring kClefW = L"\U0001D11E clef.txt";
const std::string kClef = "\xF0\x9D\x84\x9E clef.txt";
const std::wstring kFolderW = L"Slo\u017Eka";
// The fourth letter takes two bytes, so this is 7 bytes against 6 UTF-16 units; a conversion that
// mixed up the two lengths would show.
const std::string kFolder = "Slo\xC5\xBEka";

// ---- the tests

void test_listing(const std::wstring& base) {
    // Builds one folder with awkward entries, lists it under several spellings, then goes down
    // into its children and finally through the failing cases.
    Scope s("listing");
    std::wstring r = base + L"\\list";
    CHECK(make_dir(r));
    for (const auto* f : {L"plain.txt", L"noext", L"hidden.txt", L"readonly.txt", L".dotfile"})
        CHECK(make_file(r + L"\\" + f, "x"));
    CHECK(make_file(r + L"\\" + kCzechW, "x"));
    CHECK(make_file(r + L"\\" + kClefW, "x"));
    CHECK(set_attrs(r + L"\\hidden.txt", FILE_ATTRIBUTE_HIDDEN));
    CHECK(set_attrs(r + L"\\readonly.txt", FILE_ATTRIBUTE_READONLY));
    // The order counts: sub must exist before sub\deeper can be made.
    for (const auto* d : {L"sub", L"sub\\deeper", L"empty", L"hiddendir"}) CHECK(make_dir(r + L"\\" + d));
    CHECK(set_attrs(r + L"\\hiddendir", FILE_ATTRIBUTE_HIDDEN));
    // Neither this file nor deeper may turn up in the listing of the top folder, which covers one
    // level.
    CHECK(make_file(r + L"\\sub\\inner.txt", "x"));
    CHECK(make_dir(r + L"\\" + kFolderW));
    CHECK(make_file(r + L"\\" + kFolderW + L"\\soubor.txt", "x"));

    const std::string root = utf8(r);
    // Hidden and read-only entries and the dot file are expected like the others: the listing
    // leaves nothing out on account of attributes.
    const std::vector<std::string> want_folders = sorted_copy({kFolder, "empty", "hiddendir", "sub"});
    const std::vector<std::string> want_files =
        sorted_copy({".dotfile", "hidden.txt", "noext", "plain.txt", "readonly.txt", kCzech, kClef});

    std::string slashed = root;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    // A label and a path spelling, used for the successful listings here and again for the failing
    // ones below.
    struct Row {
        const char* name;
        std::string path;
    };
    for (const Row& row :
         {Row{"as joined", root}, Row{"trailing separator", root + "\\"}, Row{"forward slashes", slashed}}) {
        Scope rs(row.name);
        pf::FolderListing out;
        CHECK(pf::list_folder(nullptr, "", row.path, out, nullptr));
        CHECK_EQ(sorted(out.folders), want_folders);
        CHECK_EQ(sorted(out.files), want_files);
    }

    // Every listed name finds its way back to the OS, as a file or as a folder.
    pf::FolderListing out;
    pf::FolderHandle keep;
    CHECK(pf::list_folder(nullptr, "", root, out, &keep));
    CHECK(!keep.is_open());  // folders are opened by full path on Windows, so nothing is kept
    for (std::size_t i = 0; i < out.files.size(); ++i) {
        Scope fs(std::string(out.files[i]));
        auto info = pf::file_info(pf::join_path(root, out.files[i]));
        CHECK(info && !(info->attributes & FILE_ATTRIBUTE_DIRECTORY));
        CHECK(pf::InputFile::open(pf::join_path(root, out.files[i])).has_value());
    }
    for (std::size_t i = 0; i < out.folders.size(); ++i) {
        Scope fs(std::string(out.folders[i]));
        auto info = pf::file_info(pf::join_path(root, out.folders[i]));
        CHECK(info && (info->attributes & FILE_ATTRIBUTE_DIRECTORY));
    }

    struct Sub {
        std::string name;
        std::vector<std::string> folders, files;
    };
    // The children are asked for through the parent handle and a name. That handle is not open, as
    // checked above, so the full path passed along must be enough.
    for (const Sub& sub :
         {Sub{"sub", {"deeper"}, {"inner.txt"}}, Sub{kFolder, {}, {"soubor.txt"}}, Sub{"empty", {}, {}}}) {
        Scope ss(sub.name);
        pf::FolderListing child;
        CHECK(pf::list_folder(&keep, sub.name, pf::join_path(root, sub.name), child, nullptr));
        CHECK_EQ(sorted(child.folders), sub.folders);
        CHECK_EQ(sorted(child.files), sub.files);
    }

    // The four rows are a missing folder, one below it, a file in place of a folder and an empty
    // path. Each has to report the same failure, kVanished.
    for (const Row& row : {Row{"missing", root + "\\nope"}, Row{"below a missing folder", root + "\\nope\\deeper"},
                           Row{"a file", root + "\\plain.txt"}, Row{"empty path", ""}}) {
        Scope rs(row.name);
        pf::FolderListing stale;
        // Filled beforehand, so that a failing call that left old names in the listing would be
        // noticed; 5 is the length of "stale".
        stale.files.add("stale", 5);
        stale.folders.add("stale", 5);
        pf::ListFailure why = pf::ListFailure::kNone;
        CHECK(!pf::list_folder(nullptr, "", row.path, stale, nullptr, &why));
        CHECK(stale.files.empty() && stale.folders.empty());
        CHECK(why == pf::ListFailure::kVanished);
    }
    // A folder is the same folder whichever spelling leads to it.
    const auto id = pf::folder_identity({}, root);
    // Must hold for the comparisons after it to mean something, since two empty optionals compare
    // equal.
    CHECK(id.has_value());
    CHECK(pf::folder_identity({}, root + "\\sub\\..") == id);
    CHECK(pf::folder_identity({}, root + "\\sub") != id);
    CHECK(!pf::folder_identity({}, root + "\\nope").has_value());
}

// Links to folders are neither folders nor files; links to files and dangling links are files.
void test_links(const std::wstring& base) {
    Scope s("links");
    std::wstring r = base + L"\\links";
    CHECK(make_dir(r));
    CHECK(make_dir(r + L"\\realdir"));
    CHECK(make_file(r + L"\\realfile", "x"));
    // Lets an account without the symbolic link privilege make links where Windows has developer
    // mode on.
    const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    ::CreateSymbolicLinkW((r + L"\\dirlink").c_str(), (r + L"\\realdir").c_str(), flags | SYMBOLIC_LINK_FLAG_DIRECTORY);
    ::CreateSymbolicLinkW((r + L"\\filelink").c_str(), (r + L"\\realfile").c_str(), flags);
    ::CreateSymbolicLinkW((r + L"\\dangling").c_str(), (r + L"\\gone").c_str(), flags);
    bool made = true;
    for (const auto* l : {L"dirlink", L"filelink", L"dangling"}) {
        // The result is judged by what is on disk, not by the return value of the call. The
        // attributes belong to the link itself, so the dangling one can be checked in the same
        // way.
        DWORD a = os_attrs(r + L"\\" + l);
        made = made && a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
    }
    if (!made) {
        // Wine 8 answers CreateSymbolicLinkW with success and makes nothing; Windows without
        // developer mode or the privilege refuses.
        std::printf("skip: symbolic links cannot be made here\n");
        // Skipped without counting a failure; main still removes the fixtures made so far.
        return;
    }
    pf::FolderListing out;
    CHECK(pf::list_folder(nullptr, "", utf8(r), out, nullptr));
    CHECK_EQ(sorted(out.folders), std::vector<std::string>{"realdir"});
    CHECK_EQ(sorted(out.files), (std::vector<std::string>{"dangling", "filelink", "realfile"}));
    // file_info follows the link, so a dangling one has no information although the listing above
    // names it as a file.
    CHECK(!pf::file_info(utf8(r + L"\\dangling")));
    CHECK(pf::file_info(utf8(r + L"\\filelink")).has_value());
    // Followed, a link to a folder is a folder, and leads to the folder's own identity.
    pf::FolderListing followed;
    // The last argument asks for links to be followed; dirlink then joins the folders, where the
    // plain listing had left it out.
    CHECK(pf::list_folder(nullptr, "", utf8(r), followed, nullptr, nullptr, true));
    CHECK_EQ(sorted(followed.folders), (std::vector<std::string>{"dirlink", "realdir"}));
    CHECK(pf::folder_identity({}, utf8(r + L"\\dirlink")) == pf::folder_identity({}, utf8(r + L"\\realdir")));
}

// The times of a file, each set apart from the others.
void test_file_times(const std::wstring& base) {
    Scope s("file times");
    const std::wstring f = base + L"\\times.txt";
    CHECK(make_file(f, "x"));
    // The three moments lie far apart, so a result that mixed up the fields could not match by
    // chance.
    const FILETIME created = filetime(1000000000, 0), accessed = filetime(1100000000, 0),
                   written = filetime(1200000000, 0);
    HANDLE h =
        ::CreateFileW(ext(f).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    CHECK(h != INVALID_HANDLE_VALUE);
    CHECK(::SetFileTime(h, &created, &accessed, &written));
    ::CloseHandle(h);
    // Wine keeps no settable creation time on Linux file systems: only its presence is checked.
    CHECK(pf::file_time(utf8(f), pf::FileTime::kCreated).has_value());
    // Whole seconds of this size are exact in a double, so plain equality will do; an empty result
    // would not compare equal either.
    CHECK(pf::file_time(utf8(f), pf::FileTime::kAccessed) == 1100000000.0);
    CHECK(pf::file_time(utf8(f), pf::FileTime::kModified) == 1200000000.0);
    CHECK(!pf::file_time(utf8(base + L"\\nope.txt"), pf::FileTime::kCreated).has_value());
}

// What the tree cache trusts: stamps that move with every change, a file mapped whole, a file
// renamed over another, and one name for a folder whichever spelling reached it.
void test_stamps_and_cache_files(const std::wstring& base) {
    Scope s("stamps and cache files");
    const std::wstring dir = base + L"\\stamps";
    const std::wstring f = dir + L"\\a.txt", g = dir + L"\\b.txt";
    CHECK(make_dir(dir));
    CHECK(make_file(f, "abc"));
    // A fixed time with a fraction, so that the stamp can be compared to the nanosecond below.
    CHECK(set_mtime(f, filetime(1200000000, 1234567)));
    const auto a = pf::file_stamp(utf8(f));
    CHECK(a.has_value());
    // The checks that follow read through the stamp and would have nothing to look at without it.
    if (!a) return;
    CHECK(a->size == 3u);
    // 1234567 ticks of 100 ns are 123456700 ns past the whole second.
    CHECK(a->mtime_ns == 1200000000LL * 1000000000 + 123456700);
    CHECK(a->info.mtime == pf::file_info(utf8(f))->mtime);
    CHECK(a->node != 0u);
    CHECK(!pf::file_stamp(utf8(dir + L"\\nope")).has_value());
    {
        const auto in = pf::InputFile::open(utf8(f));
        CHECK(in.has_value());
        // A stamp taken from an open file has to agree with the one taken by path: node, change
        // time and file information from opened_stamp, modification time from file_stamp. If the
        // file did not open, both stay empty and the check fails without touching them.
        const auto opened = in ? pf::opened_stamp(*in, "f.txt") : std::nullopt;
        const auto fresh = in ? pf::file_stamp(*in) : std::nullopt;
        CHECK(opened && fresh && opened->node == a->node && opened->ctime_ns == a->ctime_ns &&
              fresh->mtime_ns == a->mtime_ns && opened->info == a->info);
    }

    pf::FolderListing listing;
    pf::FolderHandle handle;
    // The handle comes first: the folder stamps and list_open_folder below work on it, with the
    // full path passed along.
    CHECK(pf::open_folder(nullptr, {}, utf8(dir), handle));
    const auto before = pf::folder_stamp(handle, utf8(dir));
    CHECK(before.has_value());
    CHECK(pf::list_open_folder(handle, utf8(dir), listing));
    CHECK(listing.files.size() == 1u);
    // Ages the folder to a fixed moment, so that adding b.txt has to change its stamp visibly even
    // if the clock is coarse and the test quick.
    CHECK(set_mtime(dir, filetime(1100000000, 0)));
    const auto aged = pf::folder_stamp(handle, utf8(dir));
    CHECK(make_file(g, "second file"));
    const auto after = pf::folder_stamp(handle, utf8(dir));
    CHECK(aged.has_value() && after.has_value() && !(*aged == *after));

    {
        // The block ends the mapping before b.txt is renamed below, as Windows can refuse to
        // rename a file that is still held open.
        const auto mapped = pf::MappedFile::open(utf8(g));
        CHECK(mapped.has_value());
        if (mapped) CHECK(std::string(mapped->data(), mapped->size()) == "second file");
    }
    // Moves b.txt over the existing a.txt. Afterwards a.txt has the 11 bytes of "second file"
    // instead of 3, and the old name is gone.
    CHECK(pf::replace_file(utf8(g), utf8(f)));
    CHECK(pf::file_info(utf8(f))->size == 11u);
    CHECK(!pf::path_exists(utf8(g)));
    CHECK(pf::touch_file(utf8(f)));
    CHECK(pf::file_info(utf8(f))->mtime > 1300000000.0);

    // The steps lead out of the folder and back in, so the result must name the same folder, which
    // the node comparison confirms. It also has to be an ordinary path without the long-path
    // prefix.
    const auto canonical = pf::canonical_path(utf8(dir + L"\\.\\..\\stamps"));
    CHECK(canonical.has_value());
    if (canonical) CHECK(pf::file_stamp(*canonical)->node == pf::file_stamp(utf8(dir))->node);
    CHECK(canonical && canonical->find("\\\\?\\") == std::string::npos);
}

// The access list of `p` in SDDL form ("D:P(A;...)..."), read with plain Win32 calls; empty
// when it cannot be read.
std::wstring dacl_text(const std::wstring& p) {
    DWORD size = 0;
    ::GetFileSecurityW(p.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    std::vector<unsigned char> sd(size);
    if (size == 0 || !::GetFileSecurityW(p.c_str(), DACL_SECURITY_INFORMATION, sd.data(), size, &size)) return {};
    LPWSTR text = nullptr;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(sd.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                &text, nullptr))
        return {};
    std::wstring out = text;
    ::LocalFree(text);
    return out;
}

// The entries of an access list in SDDL form, sorted: the order of entries that all allow does
// not matter, and wine keeps neither it nor the protected flag.
std::vector<std::wstring> entries(const std::wstring& sddl) {
    std::vector<std::wstring> out;
    for (std::size_t at = sddl.find(L'('); at != std::wstring::npos; at = sddl.find(L'(', at + 1))
        out.push_back(sddl.substr(at, sddl.find(L')', at) - at + 1));
    std::sort(out.begin(), out.end());
    return out;
}

// The process's user as an SDDL SID text.
std::wstring user_sid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    const bool ok = size > 0 && ::GetTokenInformation(token, TokenUser, user.data(), size, &size);
    ::CloseHandle(token);
    LPWSTR sid = nullptr;
    if (!ok || !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) return {};
    std::wstring out = sid;
    ::LocalFree(sid);
    return out;
}

// The cache's folder and files are the user's alone: a protected access list that lets the user
// and the system in, and nobody else; a folder passes it on to what is made inside.
void test_private_files(const std::wstring& base) {
    Scope s("private folders and files");
    const std::wstring dir = base + L"\\private", inner = dir + L"\\inner";
    const std::wstring sid = user_sid();
    CHECK(!sid.empty());
    CHECK_EQ(pf::make_private_folders(utf8(inner)), std::string());
    const auto inherited = entries(L"(A;OICI;FA;;;" + sid + L")(A;OICI;FA;;;SY)");
    CHECK(entries(dacl_text(dir)) == inherited);
    CHECK(entries(dacl_text(inner)) == inherited);
    CHECK_EQ(pf::make_private_folders(utf8(inner)), std::string());  // there already: fine
    const auto own = entries(L"(A;;FA;;;" + sid + L")(A;;FA;;;SY)");
    {
        auto out = pf::OutputFile::create_private(utf8(base + L"\\private-file"));
        CHECK(out.has_value());
        if (out) CHECK(out->write_all("x", 1) && out->close());
    }
    CHECK(entries(dacl_text(base + L"\\private-file")) == own);
    CHECK(make_file(base + L"\\made-open", "x"));
    CHECK(entries(dacl_text(base + L"\\made-open")) != own);
    CHECK(pf::make_private_file(utf8(base + L"\\made-open")));
    CHECK(entries(dacl_text(base + L"\\made-open")) == own);
    // Windows' access lists decide who reads a file: the bits say nothing there.
    const auto stamp = pf::file_stamp(utf8(base + L"\\made-open"));
    CHECK(stamp && pf::ReadPermission::of_process().grants(*stamp));
}

// Compares the attribute word from file_info with the bits that were set and with what Windows
// itself reports, then checks times, sizes and existence at their edges.
void test_attribute_word(const std::wstring& base) {
    Scope s("attribute word");
    std::wstring r = base + L"\\attrs";
    CHECK(make_dir(r));
    constexpr DWORD kRO = FILE_ATTRIBUTE_READONLY, kH = FILE_ATTRIBUTE_HIDDEN, kS = FILE_ATTRIBUTE_SYSTEM,
                    kA = FILE_ATTRIBUTE_ARCHIVE, kDir = FILE_ATTRIBUTE_DIRECTORY;
    // The table is compared under this mask, because a file system may add bits of its own that
    // the rows cannot foresee.
    constexpr DWORD kFilterBits = kRO | kH | kS | kA;
    struct Row {
        const char* name;
        bool folder;
        DWORD set;       // given to SetFileAttributesW; 0 leaves the file as created
        DWORD expected;  // the bits 1, 2, 4, 32 (and 16 for folders) the word must carry
    };
    const Row rows[] = {
        {"plain file", false, 0, kA},  // a new file is marked for archiving
        {"read-only", false, kRO | kA, kRO | kA},
        {"hidden", false, kH | kA, kH | kA},
        {"system", false, kS | kA, kS | kA},
        {"hidden read-only", false, kH | kRO | kA, kH | kRO | kA},
        {"all four", false, kRO | kH | kS | kA, kRO | kH | kS | kA},
        {"folder", true, 0, kDir},
        {"hidden folder", true, kH, kDir | kH},
    };
    for (const Row& row : rows) {
        Scope rs(row.name);
        // The label doubles as the file name. Widening it character by character is enough because
        // the labels are plain ASCII.
        std::wstring p = r + L"\\" + std::wstring(row.name, row.name + std::char_traits<char>::length(row.name));
        CHECK(row.folder ? make_dir(p) : make_file(p, "12345"));
        // Setting attributes cannot take away the directory bit, so the hidden folder, given kH
        // alone, is expected to carry both.
        if (row.set) CHECK(set_attrs(p, row.set));
        auto info = pf::file_info(utf8(p));
        CHECK(info.has_value());
        if (!info) continue;
        CHECK_EQ(info->attributes & (kFilterBits | kDir), row.expected);
        CHECK_EQ(info->attributes, os_attrs(p));  // the file's own word, unchanged
        // The five bytes written by make_file above.
        if (!row.folder) CHECK_EQ(info->size, std::uint64_t{5});
    }

    // Modification time to the 100 ns tick, and a size past 32 bits (a sparse file on most
    // file systems, so nothing is written).
    std::wstring big = r + L"\\big.bin";
    CHECK(make_file(big, ""));
    HANDLE h = ::CreateFileW(ext(big).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER end;
    // 5368709123 bytes. Cut to 32 bits this would read 1073741827, so a lost high half cannot go
    // unnoticed.
    end.QuadPart = (5LL << 30) + 3;
    CHECK(h != INVALID_HANDLE_VALUE && ::SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(h));
    ::CloseHandle(h);
    // Set after the handle is closed, since changing the size would move the time again.
    CHECK(set_mtime(big, filetime(1614834367, 1234567)));
    auto info = pf::file_info(utf8(big));
    CHECK(info.has_value());
    if (info) {
        CHECK_EQ(info->size, std::uint64_t{(5ULL << 30) + 3});
        // Near this value neighbouring doubles are about 0.00000024 s apart, too coarse to hold
        // every 100 ns tick, hence a tolerance instead of equality.
        CHECK(std::fabs(info->mtime - 1614834367.1234567) < 1e-6);
    }
    CHECK(pf::InputFile::open(utf8(big)).has_value());

    struct Exists {
        const char* name;
        std::string path;
        bool exists;
    };
    // path_exists and file_info must give the same answer in every row, including a path that goes
    // on below a file and an empty one.
    for (const Exists& e : {Exists{"folder", utf8(r), true}, Exists{"file", utf8(big), true},
                            Exists{"missing", utf8(r + L"\\nope"), false},
                            Exists{"below a file", utf8(big) + "\\x", false}, Exists{"empty", "", false}}) {
        Scope es(e.name);
        CHECK_EQ(pf::path_exists(e.path), e.exists);
        CHECK_EQ(pf::file_info(e.path).has_value(), e.exists);
    }
}

// Covers positioned and sequential reading, the reported mode, and the cases in which opening has
// to fail.
void test_input_file(const std::wstring& base) {
    Scope s("input file");
    std::wstring r = base + L"\\input";
    CHECK(make_dir(r));
    CHECK(make_file(r + L"\\text.txt", "hello, world"));
    CHECK(make_file(r + L"\\ro.txt", "ro"));
    CHECK(set_attrs(r + L"\\ro.txt", FILE_ATTRIBUTE_READONLY));

    auto f = pf::InputFile::open(utf8(r + L"\\text.txt"));
    CHECK(f.has_value());
    if (f) {
        CHECK_EQ(f->size(), std::uint64_t{12});
        // Windows has no permission bits, so the mode follows the read-only attribute: 0666 here,
        // 0444 for ro.txt below.
        CHECK_EQ(f->mode(), 0666u);
        char buf[8] = {};
        CHECK_EQ(pf::read_at(*f, 7, buf, 5), 5LL);  // positioned: leaves the file position alone
        CHECK_EQ(std::string(buf, 5), std::string("world"));
        // Reading at the end, offset 12 of 12 bytes, or far past it gives zero bytes and not an
        // error.
        CHECK_EQ(pf::read_at(*f, 12, buf, 5), 0LL);
        CHECK_EQ(pf::read_at(*f, 100, buf, 5), 0LL);
        // Getting the whole text shows that the positioned reads did not move the sequential
        // position.
        CHECK_EQ(read_all(*f), std::string("hello, world"));
        // At the end a further read keeps answering zero.
        CHECK_EQ(f->read(buf, sizeof buf), 0LL);
    }
    auto ro = pf::InputFile::open(utf8(r + L"\\ro.txt"));
    CHECK(ro && ro->mode() == 0444u);

    // A file another program holds open without sharing: no reading, but its metadata is still
    // there.
    std::wstring locked = r + L"\\locked.txt";
    CHECK(make_file(locked, "abc"));
    // A share mode of 0 shuts out other opens for reading until the handle is closed.
    HANDLE h = ::CreateFileW(ext(locked).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    CHECK(h != INVALID_HANDLE_VALUE);
    CHECK(!pf::InputFile::open(utf8(locked)).has_value());
    auto info = pf::file_info(utf8(locked));
    CHECK(info && info->size == 3);
    ::CloseHandle(h);

    // Added to the folder path, these give the folder itself, a missing file, and a path that goes
    // on below a file.
    for (const auto* bad : {L"", L"\\nope.txt", L"\\text.txt\\x"}) {
        Scope bs(utf8(bad).empty() ? "the folder" : utf8(bad));
        CHECK(!pf::InputFile::open(utf8(r + bad)).has_value());
    }
    CHECK(!pf::InputFile::open("").has_value());
}

// Paths past MAX_PATH (260) are reached as they are typed, without a "\\?\" prefix, both at the
// length where the prefix starts being added and well past it.
void test_long_paths(const std::wstring& base) {
    Scope s("long paths");
    std::wstring r = base + L"\\long";
    CHECK(make_dir(r));
    // 239 to 241 and 257 to 261 pass the two edges one character at a time; 200, 300 and 420 lie
    // clear of them. MAX_PATH counts the terminator, so 259 characters are the longest ordinary
    // path.
    for (std::size_t len : {200, 239, 240, 241, 257, 258, 259, 260, 261, 300, 420}) {
        Scope ls("folder path of " + std::to_string(len) + " characters");
        std::wstring p = r;
        // Adds a separator and up to 60 letters per pass until the length is met. From 172
        // characters, a target of 200 gets a separator and 27 letters. One character left over
        // cannot hold both, so the loop stops there and the length check below reports it.
        while (p.size() + 1 < len) {
            std::size_t seg = std::min<std::size_t>(60, len - p.size() - 1);
            p += L"\\" + std::wstring(seg, L'd');
            make_dir(p);  // the shorter rows made some of these already
        }
        CHECK_EQ(p.size(), len);
        // The file name adds 9 characters, so a folder of 257 already means a file path of 266.
        CHECK(make_file(p + L"\\deep.txt", "deep"));
        const std::string folder = utf8(p);
        pf::FolderListing out;
        CHECK(pf::list_folder(nullptr, "", folder, out, nullptr));
        CHECK(contains(sorted(out.files), "deep.txt"));
        // The same folder with forward slashes, which the long form of a path does not accept and
        // which must therefore be converted.
        std::string slashed = folder;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        CHECK(pf::list_folder(nullptr, "", slashed, out, nullptr) && contains(sorted(out.files), "deep.txt"));
        const std::string file = pf::join_path(folder, std::string_view("deep.txt"));
        auto info = pf::file_info(file);
        CHECK(info && info->size == 4);
        auto in = pf::InputFile::open(file);
        CHECK(in.has_value());
        if (in) CHECK_EQ(read_all(*in), std::string("deep"));
        // "." and ".." steps in a long typed path lead where they say, although the long form
        // ("\\?\") that such a path is given at the OS calls takes every step literally.
        for (const std::string& typed :
             {folder + "\\gone\\..\\.", folder + "/gone/../.", folder + "\\.\\x\\y\\..\\.."}) {
            // The label shows just the typed ending, not hundreds of letters in front of it.
            Scope ts(typed.substr(folder.size()));
            // The fixture makes no folders called gone, x or y, so these steps have to cancel out
            // in the text of the path, before Windows looks anything up.
            CHECK(pf::list_folder(nullptr, "", typed, out, nullptr) && contains(sorted(out.files), "deep.txt"));
            const std::string typed_file = typed + "\\deep.txt";
            auto typed_info = pf::file_info(typed_file);
            CHECK(typed_info && typed_info->size == 4);
            auto typed_in = pf::InputFile::open(typed_file);
            CHECK(typed_in.has_value());
        }
    }
}

// Walks through what a copy needs: joining paths, making folders, creating without overwriting,
// carrying over times and mode, renaming and removing.
void test_copy_calls(const std::wstring& base) {
    Scope s("copy calls");
    std::wstring r = base + L"\\copy";
    CHECK(make_dir(r));
    const std::string root = utf8(r);

    struct Join {
        const char* folder;
        const char* name;
        const char* joined;
    };
    // A backslash is added unless the folder is empty or already ends in a backslash, a slash or a
    // colon. "C:" with "b" stays "C:b", which Windows reads relative to the current folder of that
    // drive.
    for (const Join& j :
         {Join{"C:\\a", "b", "C:\\a\\b"}, Join{"C:\\a\\", "b", "C:\\a\\b"}, Join{"C:/a/", "b", "C:/a/b"},
          Join{"C:", "b", "C:b"}, Join{"C:\\", "b", "C:\\b"}, Join{"", "b", "b"}}) {
        Scope js(std::string(j.folder) + " + " + j.name);
        // The same rows go through the string_view and the std::string form, which have to agree.
        CHECK_EQ(pf::join_path(std::string_view(j.folder), std::string_view(j.name)), std::string(j.joined));
        CHECK_EQ(pf::join_path(std::string(j.folder), std::string(j.name)), std::string(j.joined));
    }

    // Three missing levels, one with a non-ASCII name, made by a single call.
    const std::string nested = root + "\\a\\" + kFolder + "\\c";
    // An empty string means success; otherwise the result is not empty, as with the file standing
    // in the way below.
    CHECK_EQ(pf::make_folders(nested), std::string());
    CHECK(os_attrs(r + L"\\a\\" + kFolderW + L"\\c") & FILE_ATTRIBUTE_DIRECTORY);
    CHECK_EQ(pf::make_folders(nested), std::string());  // already there
    CHECK(make_file(r + L"\\file", "x"));
    CHECK(!pf::make_folders(root + "\\file\\sub").empty());
    // A new folder is made only where nothing is: a folder or a file at the name is Exists.
    std::string error;
    CHECK(pf::make_new_folder(nested + "\\new", &error) == pf::NewFolder::Created);
    CHECK(pf::make_new_folder(nested + "\\new", &error) == pf::NewFolder::Exists);
    CHECK(pf::make_new_folder(root + "\\file", &error) == pf::NewFolder::Exists);
    // Unlike make_folders, this call does not make a missing parent: it fails and fills in the
    // error text.
    CHECK(pf::make_new_folder(root + "\\missing\\new", &error) == pf::NewFolder::Failed && !error.empty());

    std::wstring src = r + L"\\src.txt";
    CHECK(make_file(src, "payload"));
    CHECK(set_mtime(src, filetime(1614834367, 1234567)));
    // With a read-only source, the copy has to be written in full first and take on the flag
    // afterwards.
    CHECK(set_attrs(src, FILE_ATTRIBUTE_READONLY));
    const std::string dst = root + "\\" + kCzech;
    pf::OutputFile::Status st{};
    auto out = pf::OutputFile::create_new(dst, &st);
    CHECK(out && st == pf::OutputFile::Status::Created);
    auto in = pf::InputFile::open(utf8(src));
    CHECK(in.has_value());
    if (out && in) {
        std::string data = read_all(*in);
        CHECK(out->write_all(data.data(), data.size()));
        // Comes after the data, because a later write would move the modification time, and before
        // close, while the output file is still open.
        CHECK(out->copy_times_and_mode_from(*in));
        CHECK(out->close());
        auto a = pf::file_info(utf8(src));
        auto b = pf::file_info(dst);
        // Both times come from files through the same conversion, so they must match exactly, down
        // to the last tick.
        CHECK(a && b && a->mtime == b->mtime && b->size == 7);
        CHECK(b && (b->attributes & FILE_ATTRIBUTE_READONLY));
    }
    // create_new does not overwrite: a taken name gives Exists, while a missing parent folder
    // gives Failed.
    CHECK(!pf::OutputFile::create_new(dst, &st) && st == pf::OutputFile::Status::Exists);
    CHECK(!pf::OutputFile::create_new(root + "\\nope\\x", &st) && st == pf::OutputFile::Status::Failed);

    auto w = pf::OutputFile::create_new(root + "\\times.txt");
    // The second time is the modification time, as the next check shows. Fractions of .5 and .25
    // are exact in binary, so equality works, and the owner's write bit in 0644 leaves the file
    // without the read-only attribute.
    CHECK(w && w->set_times_and_mode(1000000000.5, 1600000000.25, 0644) && w->close());
    auto t = pf::file_info(root + "\\times.txt");
    CHECK(t && t->mtime == 1600000000.25 && !(t->attributes & FILE_ATTRIBUTE_READONLY));

    // Refused because dst is taken. The source has to survive the refusal: it is looked for again
    // further down and then renamed properly.
    CHECK(pf::rename_no_replace(root + "\\times.txt", dst) == pf::RenameResult::Exists);
    // A copy folder deeper than MAX_PATH, named with forward slashes as typed: folders made,
    // a file created, renamed and removed there.
    std::string deep = root + "/deep";
    while (deep.size() < 300) deep += "/" + std::string(40, 'd');
    // By now deep has at least 300 characters and mixes the backslashes of root with forward
    // slashes. The second call meets folders that already exist.
    CHECK_EQ(pf::make_folders(deep), std::string());
    CHECK_EQ(pf::make_folders(deep), std::string());
    auto dw = pf::OutputFile::create_new(deep + "/part.tmp", &st);
    CHECK(dw && st == pf::OutputFile::Status::Created && dw->write_all("xy", 2) && dw->close());
    CHECK(pf::rename_no_replace(deep + "/part.tmp", deep + "/done.txt") == pf::RenameResult::Done);
    auto di = pf::file_info(deep + "/done.txt");
    CHECK(di && di->size == 2);
    CHECK(pf::remove_file(deep + "/done.txt"));
    CHECK(!pf::file_info(deep + "/done.txt"));

    CHECK(pf::path_exists(root + "\\times.txt"));
    CHECK(pf::rename_no_replace(root + "\\times.txt", root + "\\moved.txt") == pf::RenameResult::Done);
    CHECK(!pf::path_exists(root + "\\times.txt") && pf::path_exists(root + "\\moved.txt"));

    CHECK(pf::remove_file(dst));  // read-only, still removed
    CHECK(!pf::path_exists(dst));
    // Removing a file that is already gone is reported as false.
    CHECK(!pf::remove_file(dst));
}

// The folder must come without a trailing separator, and the program has to be built under the
// name looked up here for the last check to pass.
void test_executable_dir() {
    Scope s("executable dir");
    std::string dir = pf::executable_dir();
    CHECK(!dir.empty() && dir.back() != '\\');
    CHECK(pf::path_exists(pf::join_path(dir, std::string_view("platform_win_test.exe"))));
}

// Counts the entries of a folder with plain Win32 calls.
int entries_in(const std::wstring& dir) {
    WIN32_FIND_DATAW fd;
    HANDLE h = ::FindFirstFileW(ext(dir + L"\\*").c_str(), &fd);
    // -1 keeps a folder that cannot be listed apart from an empty one.
    if (h == INVALID_HANDLE_VALUE) return -1;
    int n = 0;
    do {
        if (std::wcscmp(fd.cFileName, L".") != 0 && std::wcscmp(fd.cFileName, L"..") != 0) ++n;
    } while (::FindNextFileW(h, &fd));
    ::FindClose(h);
    return n;
}

// Tries the folder beside the program and the per-user folder, and how the latter is worked out
// from the environment.
void test_settings_folder(const std::wstring& base) {
    Scope s("settings folder");
    const std::wstring r = base + L"\\settings";
    CHECK(make_dir(r));
    CHECK(make_file(r + L"\\file.txt", "x"));
    const std::string dir = utf8(r);
    CHECK(pf::folder_writable(dir));
    // The one entry is file.txt.
    CHECK_EQ(entries_in(r), 1);  // the probe leaves nothing behind
    CHECK(!pf::folder_writable(dir + "\\missing"));
    CHECK(!pf::folder_writable(dir + "\\file.txt"));

    const std::string user = dir + "\\AppData\\Quillmere";
    // A writable program folder wins and counts as portable; when it cannot be written, as with
    // the missing one below, the per-user path is returned instead.
    auto beside = pf::settings_folder(dir, user);
    CHECK_EQ(beside.path, dir);
    CHECK(beside.portable);
    auto per_user = pf::settings_folder(dir + "\\missing", user);
    CHECK_EQ(per_user.path, user);
    CHECK(!per_user.portable);

    // The value ends in a separator on purpose: the expected path has a single one at that place.
    CHECK(::SetEnvironmentVariableW(L"APPDATA", L"C:\\Users\\u\\AppData\\Roaming\\"));
    CHECK_EQ(pf::user_settings_dir(), std::string("C:\\Users\\u\\AppData\\Roaming\\Quillmere"));
    // A null value deletes the variable; the settings path is then empty rather than a guess.
    CHECK(::SetEnvironmentVariableW(L"APPDATA", nullptr));
    CHECK_EQ(pf::user_settings_dir(), std::string());
}

void test_tls_trust() {
    Scope s("TLS trust");
    // Windows keeps its trusted certificates in a store that libcurl must be told to read.
    CHECK(pf::trusted_certificates_in_os_store());
}

// Converts one known moment and makes sure that values outside the range are refused.
void test_local_time() {
    Scope s("local time");
    // Seconds and fractions do not depend on the time zone (every zone is whole minutes off).
    auto t = pf::to_local_time(1614834367.1234567);
    // The seconds divided by 60 leave 7, and .1234567 rounds up to 123457 microseconds. The year
    // can be compared too, as the moment is far from either end of it.
    CHECK(t && t->year == 2021 && t->second == 7 && t->microsecond == 123457);
    // A negative time, one too far ahead and a value that is not a number must come back empty.
    for (double bad : {-1.0, 4e10, std::nan("")}) {
        Scope bs(show(bad));
        CHECK(!pf::to_local_time(bad).has_value());
    }
}

void test_scratch_file() {
    Scope s("scratch file");
    std::wstring name;
    {
        auto f = pf::ScratchFile::create();
        CHECK(f.has_value());
        if (!f) return;
        // Appends in more than one piece, then reads back across them and past the end.
        CHECK(f->append("hello ", 6) && f->append("world", 5));
        CHECK(f->size() == 11);
        char buf[16] = {};
        CHECK(f->read_at(3, buf, sizeof buf) == 8 && std::string(buf, 8) == "lo world");
        CHECK(f->read_at(11, buf, sizeof buf) == 0);
        wchar_t path[MAX_PATH + 1] = {};
        const DWORD got = ::GetFinalPathNameByHandleW(reinterpret_cast<HANDLE>(f->native_handle()), path, MAX_PATH, 0);
        if (got > 0 && got < MAX_PATH) name.assign(path, got);
    }
    // Deleted when it closes.
    if (!name.empty()) CHECK(::GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES);

    // A named one is read by its name once closed, and removed when the object ends.
    std::wstring named;
    {
        auto f = pf::NamedScratchFile::create();
        CHECK(f.has_value());
        if (!f) return;
        CHECK(f->append("held ", 5) && f->append("aside", 5) && f->size() == 10);
        CHECK(f->close() && !f->append("x", 1));
        named = wide(f->path());
        auto in = pf::InputFile::open(f->path());
        CHECK(in.has_value());
        char buf[16] = {};
        CHECK(in && in->read(buf, sizeof buf) == 10 && std::string(buf, 10) == "held aside");
    }
    CHECK(!named.empty() && ::GetFileAttributesW(named.c_str()) == INVALID_FILE_ATTRIBUTES);
}

void test_folder_watch(const std::wstring& base) {
    Scope s("folder watch");
    const std::wstring root = base + L"\\watched";
    CHECK(make_dir(root));
    std::string why;
    auto watch = pf::watch_folders({utf8(root)}, 10, why, {utf8(root + L"\\own")});
    CHECK(watch != nullptr);
    if (!watch) return std::printf("  (%s)\n", why.c_str()), void();
    CHECK(watch->wait(std::chrono::milliseconds(100)) == 0);
    // Changes in the root are told (wine tells none from deeper folders; Windows does).
    CHECK(make_file(root + L"\\a.txt", "one"));
    CHECK(watch->wait(std::chrono::milliseconds(3000)) >= 1);
    while (watch->wait(std::chrono::milliseconds(200)) > 0) {
    }
    // A folder left out is not, even as it is made; another one is.
    CHECK(make_dir(root + L"\\own"));
    CHECK(watch->wait(std::chrono::milliseconds(500)) == 0);
    CHECK(make_dir(root + L"\\other"));
    CHECK(watch->wait(std::chrono::milliseconds(3000)) >= 1);
    // A missing root cannot be watched, and says so.
    CHECK(pf::watch_folders({utf8(base + L"\\missing")}, 10, why) == nullptr && !why.empty());
}

// The program itself stands in for a helper: "--hang" sleeps for good, "--spew" writes without end.
int run_as_helper(const char* role) {
    // Does not return; the parent has to end the process when its time limit is up.
    if (std::string_view(role) == "--hang") ::Sleep(INFINITE);
    if (std::string_view(role) == "--spew")
        for (;;) std::fputs("spew spew spew spew\n", stdout);
    // Reached by a role that matches neither of the two, such as "--greet". The exit code 7 cannot
    // be mistaken for the 0 or 1 that a test run returns.
    std::fputs("helper says hi", stdout);
    return 7;
}

// Starts this same executable as a child in its different roles and checks how run_helper tells
// the endings apart.
void test_helper_process() {
    Scope s("helper process");
    wchar_t self[MAX_PATH + 1];
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    // A path that does not fit is cut and reported as the full buffer size, MAX_PATH + 1, so the
    // upper bound detects it.
    CHECK(n > 0 && n <= MAX_PATH);
    int len = ::WideCharToMultiByte(CP_UTF8, 0, self, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    std::string program(static_cast<std::size_t>(len), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, self, static_cast<int>(n), program.data(), len, nullptr, nullptr);
    pf::HelperLimits limits;
    // Short limits keep the hanging and the endless helper from slowing the tests, while the
    // greeting of 14 bytes fits easily.
    limits.seconds = 2;
    limits.max_output = 1000;
    {
        Scope c("writes and exits");
        const pf::HelperResult r = pf::run_helper(program, {"--greet"}, limits);
        CHECK(r.end == pf::HelperEnd::kExited);
        CHECK(r.exit_code == 7);
        CHECK(r.output == "helper says hi");
    }
    {
        Scope c("hangs");
        const DWORD started = ::GetTickCount();
        const pf::HelperResult r = pf::run_helper(program, {"--hang"}, limits);
        CHECK(r.end == pf::HelperEnd::kTimedOut);
        // Generous next to the limit of 2 seconds, to allow for a slow machine. The unsigned
        // subtraction stays right even when the tick counter wraps round.
        CHECK(::GetTickCount() - started < 20000);
    }
    {
        Scope c("writes without end");
        const pf::HelperResult r = pf::run_helper(program, {"--spew"}, limits);
        CHECK(r.end == pf::HelperEnd::kOutputFull);
        // The output is cut at exactly the limit, not at the end of a line or of a read.
        CHECK(r.output.size() == 1000);
    }
    {
        Scope c("no such program");
        // A program that cannot be started has its own ending and is not confused with one that
        // ran and failed.
        CHECK(pf::run_helper(program + ".missing.exe", {}, limits).end == pf::HelperEnd::kNotStarted);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2) return run_as_helper(argv[1]);
    wchar_t tmp[MAX_PATH + 1];
    DWORD n = ::GetTempPathW(MAX_PATH + 1, tmp);
    if (n == 0 || n > MAX_PATH) {
        std::printf("FAIL: no temp folder\n");
        return 1;
    }
    std::wstring base = std::wstring(tmp, n) + L"qm-platform-test-" + std::to_wstring(::GetCurrentProcessId());
    if (!make_dir(base)) {
        std::printf("FAIL: cannot create the test folder\n");
        return 1;
    }
    test_listing(base);
    test_links(base);
    test_attribute_word(base);
    test_file_times(base);
    test_stamps_and_cache_files(base);
    test_private_files(base);
    test_input_file(base);
    test_long_paths(base);
    test_copy_calls(base);
    test_executable_dir();
    test_settings_folder(base);
    test_local_time();
    test_tls_trust();
    test_scratch_file();
    test_helper_process();
    test_folder_watch(base);
    remove_tree(base);
    std::printf("platform_win_test: %d checks, %d failed\n", g_checks, g_failures);
    return g_failures == 0 ? 0 : 1;
}

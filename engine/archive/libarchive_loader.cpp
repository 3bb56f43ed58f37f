// libarchive, loaded on first use: only runs that open a tar (or 7z, RAR, ISO...) archive need
// it, and linking it would load it, with the XML, crypto and ACL libraries it pulls in, into
// every run and every start of the programs. The functions the engine calls are defined here
// under their own names and forward to the loaded library, so the code that reads archives
// is written against the plain libarchive interface. Without the library archive_read_new()
// gives nullptr, which the reader takes as "not an archive it can open"; no other function is
// reached then.
#include <archive.h>
#include <archive_entry.h>

#include <memory>

#include "platform/shared_library.h"

namespace {

// The function-local static opens the library on the first call, and C++ makes that step run once
// even when several threads arrive together. A failed open is kept as well: later calls get the
// same nullptr and do not try again. The pointer returned is borrowed; the static owns the library
// until the program ends, which keeps the function pointers cached below usable.
const qm::platform::SharedLibrary* library() {
    static const std::unique_ptr<qm::platform::SharedLibrary> lib = qm::platform::SharedLibrary::open("archive", 13);
    return lib.get();
}

// Fn is a function type taken with decltype from the libarchive header, so the cast gives the
// looked-up address the declared signature. A null from symbol() stays null through the cast, so a
// library that lacks one function and a library that did not open look alike to the caller.
template <typename Fn>
Fn* find(const char* name) {
    const qm::platform::SharedLibrary* lib = library();
    return lib == nullptr ? nullptr : reinterpret_cast<Fn*>(lib->symbol(name));
}

}  // namespace

extern "C" {

// The pattern of every forwarder here: __func__ is the bare name of the function being defined, so
// the symbol looked up is the forwarder's own name, and renaming one would change the lookup. The
// static keeps the result of the first lookup, null included. The fallback 0 equals none of the
// AE_IF file types.
__LA_MODE_T archive_entry_filetype(struct archive_entry* e) {
    static auto* const fn = find<decltype(::archive_entry_filetype)>(__func__);
    return fn != nullptr ? fn(e) : 0;
}

// The null fallback reads as "no hard link", the answer libarchive itself gives for an entry
// without one.
const char* archive_entry_hardlink(struct archive_entry* e) {
    static auto* const fn = find<decltype(::archive_entry_hardlink)>(__func__);
    return fn != nullptr ? fn(e) : nullptr;
}

int archive_entry_is_data_encrypted(struct archive_entry* e) {
    static auto* const fn = find<decltype(::archive_entry_is_data_encrypted)>(__func__);
    return fn != nullptr ? fn(e) : 0;
}

unsigned int archive_entry_nlink(struct archive_entry* e) {
    static auto* const fn = find<decltype(::archive_entry_nlink)>(__func__);
    return fn != nullptr ? fn(e) : 0;
}

// The fallback is the epoch itself, the same value as a real time of 0.
time_t archive_entry_mtime(struct archive_entry* e) {
    static auto* const fn = find<decltype(::archive_entry_mtime)>(__func__);
    return fn != nullptr ? fn(e) : 0;
}

long archive_entry_mtime_nsec(struct archive_entry* e) {
    static auto* const fn = find<decltype(::archive_entry_mtime_nsec)>(__func__);
    return fn != nullptr ? fn(e) : 0;
}

// A null name is possible with the library loaded too, since libarchive returns null when it has
// no name it can give, so callers need a null check in either case.
const char* archive_entry_pathname(struct archive_entry* e) {
    static auto* const fn = find<decltype(::archive_entry_pathname)>(__func__);
    return fn != nullptr ? fn(e) : nullptr;
}

const char* archive_entry_pathname_utf8(struct archive_entry* e) {
    static auto* const fn = find<decltype(::archive_entry_pathname_utf8)>(__func__);
    return fn != nullptr ? fn(e) : nullptr;
}

// A size of 0 means something only together with archive_entry_size_is_set, whose fallback 0 marks
// the size as unknown.
la_int64_t archive_entry_size(struct archive_entry* e) {
    static auto* const fn = find<decltype(::archive_entry_size)>(__func__);
    return fn != nullptr ? fn(e) : 0;
}

int archive_entry_size_is_set(struct archive_entry* e) {
    static auto* const fn = find<decltype(::archive_entry_size_is_set)>(__func__);
    return fn != nullptr ? fn(e) : 0;
}

const char* archive_entry_symlink(struct archive_entry* e) {
    static auto* const fn = find<decltype(::archive_entry_symlink)>(__func__);
    return fn != nullptr ? fn(e) : nullptr;
}

int archive_filter_count(struct archive* a) {
    static auto* const fn = find<decltype(::archive_filter_count)>(__func__);
    return fn != nullptr ? fn(a) : 0;
}

// 0 matches none of the ARCHIVE_FORMAT codes, so no format is reported by mistake.
int archive_format(struct archive* a) {
    static auto* const fn = find<decltype(::archive_format)>(__func__);
    return fn != nullptr ? fn(a) : 0;
}

// ARCHIVE_FATAL is negative, so it cannot be taken for a byte count, nor for the 0 that marks the
// end of an entry's data.
la_ssize_t archive_read_data(struct archive* a, void* buf, size_t n) {
    static auto* const fn = find<decltype(::archive_read_data)>(__func__);
    return fn != nullptr ? fn(a, buf, n) : ARCHIVE_FATAL;
}

int archive_read_free(struct archive* a) {
    static auto* const fn = find<decltype(::archive_read_free)>(__func__);
    return fn != nullptr ? fn(a) : ARCHIVE_FATAL;
}

// -1 cannot be a real header offset, while 0 could be that of the first entry.
la_int64_t archive_read_header_position(struct archive* a) {
    static auto* const fn = find<decltype(::archive_read_header_position)>(__func__);
    return fn != nullptr ? fn(a) : -1;
}

// The fallback says that encryption cannot be told; 0 would claim that no encrypted entry was
// found.
int archive_read_has_encrypted_entries(struct archive* a) {
    static auto* const fn = find<decltype(::archive_read_has_encrypted_entries)>(__func__);
    return fn != nullptr ? fn(a) : ARCHIVE_READ_FORMAT_ENCRYPTION_UNSUPPORTED;
}

// The gate for the rest: the other calls need the handle made here, so a caller that stops on
// nullptr does not get as far as their fallbacks.
struct archive* archive_read_new(void) {
    static auto* const fn = find<decltype(::archive_read_new)>(__func__);
    return fn != nullptr ? fn() : nullptr;
}

// ARCHIVE_FATAL rather than ARCHIVE_EOF, so that a failure is not read as the proper end of an
// archive. `*e` is left unset on that path, so test the result before using the entry.
int archive_read_next_header(struct archive* a, struct archive_entry** e) {
    static auto* const fn = find<decltype(::archive_read_next_header)>(__func__);
    return fn != nullptr ? fn(a, e) : ARCHIVE_FATAL;
}

// Opens with the callbacks registered earlier, so the callback setters and the support calls have
// to come before it.
int archive_read_open1(struct archive* a) {
    static auto* const fn = find<decltype(::archive_read_open1)>(__func__);
    return fn != nullptr ? fn(a) : ARCHIVE_FATAL;
}

// libarchive hands this pointer back to each callback and does not own it; the object behind it
// must outlive the handle.
int archive_read_set_callback_data(struct archive* a, void* data) {
    static auto* const fn = find<decltype(::archive_read_set_callback_data)>(__func__);
    return fn != nullptr ? fn(a, data) : ARCHIVE_FATAL;
}

int archive_read_set_read_callback(struct archive* a, archive_read_callback* cb) {
    static auto* const fn = find<decltype(::archive_read_set_read_callback)>(__func__);
    return fn != nullptr ? fn(a, cb) : ARCHIVE_FATAL;
}

// Formats whose directory lies at the end, such as 7z, need seeking; a front-to-back format can do
// without it.
int archive_read_set_seek_callback(struct archive* a, archive_seek_callback* cb) {
    static auto* const fn = find<decltype(::archive_read_set_seek_callback)>(__func__);
    return fn != nullptr ? fn(a, cb) : ARCHIVE_FATAL;
}

// Optional for libarchive: without a skip callback it reads the unwanted bytes and drops them.
int archive_read_set_skip_callback(struct archive* a, archive_skip_callback* cb) {
    static auto* const fn = find<decltype(::archive_read_set_skip_callback)>(__func__);
    return fn != nullptr ? fn(a, cb) : ARCHIVE_FATAL;
}

int archive_read_support_filter_lz4(struct archive* a) {
    static auto* const fn = find<decltype(::archive_read_support_filter_lz4)>(__func__);
    return fn != nullptr ? fn(a) : ARCHIVE_FATAL;
}

// Each format is enabled by its own call and looked up by itself, so a library lacking one of
// these functions fails that call alone and the other formats stay usable.
int archive_read_support_format_7zip(struct archive* a) {
    static auto* const fn = find<decltype(::archive_read_support_format_7zip)>(__func__);
    return fn != nullptr ? fn(a) : ARCHIVE_FATAL;
}

int archive_read_support_format_cab(struct archive* a) {
    static auto* const fn = find<decltype(::archive_read_support_format_cab)>(__func__);
    return fn != nullptr ? fn(a) : ARCHIVE_FATAL;
}

int archive_read_support_format_cpio(struct archive* a) {
    static auto* const fn = find<decltype(::archive_read_support_format_cpio)>(__func__);
    return fn != nullptr ? fn(a) : ARCHIVE_FATAL;
}

int archive_read_support_format_iso9660(struct archive* a) {
    static auto* const fn = find<decltype(::archive_read_support_format_iso9660)>(__func__);
    return fn != nullptr ? fn(a) : ARCHIVE_FATAL;
}

int archive_read_support_format_lha(struct archive* a) {
    static auto* const fn = find<decltype(::archive_read_support_format_lha)>(__func__);
    return fn != nullptr ? fn(a) : ARCHIVE_FATAL;
}

int archive_read_support_format_rar(struct archive* a) {
    static auto* const fn = find<decltype(::archive_read_support_format_rar)>(__func__);
    return fn != nullptr ? fn(a) : ARCHIVE_FATAL;
}

int archive_read_support_format_rar5(struct archive* a) {
    static auto* const fn = find<decltype(::archive_read_support_format_rar5)>(__func__);
    return fn != nullptr ? fn(a) : ARCHIVE_FATAL;
}

// The raw format takes any data as one single entry, which is how a lone compressed file can be
// read. It makes the weakest claim on the input, so a real archive format enabled beside it wins.
int archive_read_support_format_raw(struct archive* a) {
    static auto* const fn = find<decltype(::archive_read_support_format_raw)>(__func__);
    return fn != nullptr ? fn(a) : ARCHIVE_FATAL;
}

int archive_read_support_format_tar(struct archive* a) {
    static auto* const fn = find<decltype(::archive_read_support_format_tar)>(__func__);
    return fn != nullptr ? fn(a) : ARCHIVE_FATAL;
}

int archive_read_support_format_xar(struct archive* a) {
    static auto* const fn = find<decltype(::archive_read_support_format_xar)>(__func__);
    return fn != nullptr ? fn(a) : ARCHIVE_FATAL;
}

// Reads a ZIP front to back by its local headers, without the directory at its end, so it works on
// input that cannot seek.
int archive_read_support_format_zip_streamable(struct archive* a) {
    static auto* const fn = find<decltype(::archive_read_support_format_zip_streamable)>(__func__);
    return fn != nullptr ? fn(a) : ARCHIVE_FATAL;
}

}  // extern "C"

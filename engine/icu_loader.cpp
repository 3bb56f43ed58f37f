// ICU's case mapping, loaded on first use: only runs that lower-case text other than ASCII need
// it (a keyword or a name with other letters, a window holding a character that lower-cases into
// one of a keyword's letters, a case-blind look at the content summaries of files that are not
// ASCII), and linking it would load it into every run and every start of the programs — most of
// the library's pages are touched by the loader alone. The functions the engine calls are defined
// here under ICU's own (versioned) names and forward to the loaded library, so case_map, the
// wildcard matcher and the content summaries are written against the plain ICU interface.
//
// ICU is no optional extra: without it the answers of a case-blind search would be wrong, so a
// library that cannot be loaded ends the program with a message, as a missing linked library
// would have stopped it from starting.
#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/uset.h>
#include <unicode/uvernum.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/shared_library.h"

namespace {

#define QM_ICU_NAME_TEXT(x) #x
#define QM_ICU_NAME(x) QM_ICU_NAME_TEXT(x)

const qm::platform::SharedLibrary& library() {
    static const std::unique_ptr<qm::platform::SharedLibrary> lib =
        qm::platform::SharedLibrary::open("icuuc", U_ICU_VERSION_MAJOR_NUM);
    if (!lib) {
        std::fprintf(stderr, "The Unicode library icuuc %d cannot be loaded; it is needed to compare letters.\n",
                     U_ICU_VERSION_MAJOR_NUM);
        std::abort();
    }
    return *lib;
}

template <typename Fn>
Fn* find(const char* name) {
    auto* fn = reinterpret_cast<Fn*>(library().symbol(name));
    if (fn == nullptr) {
        std::fprintf(stderr, "The Unicode library icuuc %d has no %s.\n", U_ICU_VERSION_MAJOR_NUM, name);
        std::abort();
    }
    return fn;
}

}  // namespace

extern "C" {

// The names below are macros that give each function its versioned name (u_tolower_72); the
// text of the same macro is the name to look up.
UChar32 u_tolower(UChar32 c) {
    static auto* const fn = find<decltype(::u_tolower)>(QM_ICU_NAME(u_tolower));
    return fn(c);
}

UChar32 u_foldCase(UChar32 c, uint32_t options) {
    static auto* const fn = find<decltype(::u_foldCase)>(QM_ICU_NAME(u_foldCase));
    return fn(c, options);
}

UCaseMap* ucasemap_open(const char* locale, uint32_t options, UErrorCode* error) {
    static auto* const fn = find<decltype(::ucasemap_open)>(QM_ICU_NAME(ucasemap_open));
    return fn(locale, options, error);
}

void ucasemap_close(UCaseMap* map) {
    static auto* const fn = find<decltype(::ucasemap_close)>(QM_ICU_NAME(ucasemap_close));
    fn(map);
}

int32_t ucasemap_utf8ToLower(const UCaseMap* map, char* dest, int32_t capacity, const char* src, int32_t length,
                             UErrorCode* error) {
    static auto* const fn = find<decltype(::ucasemap_utf8ToLower)>(QM_ICU_NAME(ucasemap_utf8ToLower));
    return fn(map, dest, capacity, src, length, error);
}

USet* uset_openPattern(const UChar* pattern, int32_t length, UErrorCode* error) {
    static auto* const fn = find<decltype(::uset_openPattern)>(QM_ICU_NAME(uset_openPattern));
    return fn(pattern, length, error);
}

void uset_close(USet* set) {
    static auto* const fn = find<decltype(::uset_close)>(QM_ICU_NAME(uset_close));
    fn(set);
}

int32_t uset_getItemCount(const USet* set) {
    static auto* const fn = find<decltype(::uset_getItemCount)>(QM_ICU_NAME(uset_getItemCount));
    return fn(set);
}

int32_t uset_getItem(const USet* set, int32_t index, UChar32* start, UChar32* end, UChar* str, int32_t capacity,
                     UErrorCode* error) {
    static auto* const fn = find<decltype(::uset_getItem)>(QM_ICU_NAME(uset_getItem));
    return fn(set, index, start, end, str, capacity, error);
}

}  // extern "C"

// The bzip2, xz and Zstandard decoders, loaded on first use: only runs that read such an archive
// or compressed file need them, and linking them would load them into every run and every start
// of the programs. The functions the archive readers call are defined here under their own names
// and forward to the loaded library, so the readers are written against the libraries' plain
// interfaces. Without a library its decoder cannot be made (the create and init calls fail),
// which the readers report as a member or file they cannot read.
#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <memory>

#include "platform/shared_library.h"

namespace {

template <typename Fn>
Fn* find(const qm::platform::SharedLibrary* lib, const char* name) {
    return lib == nullptr ? nullptr : reinterpret_cast<Fn*>(lib->symbol(name));
}

const qm::platform::SharedLibrary* libbz2() {
    static const std::unique_ptr<qm::platform::SharedLibrary> lib = qm::platform::SharedLibrary::open("bz2", 1);
    return lib.get();
}

const qm::platform::SharedLibrary* liblzma() {
    static const std::unique_ptr<qm::platform::SharedLibrary> lib = qm::platform::SharedLibrary::open("lzma", 5);
    return lib.get();
}

const qm::platform::SharedLibrary* libzstd() {
    static const std::unique_ptr<qm::platform::SharedLibrary> lib = qm::platform::SharedLibrary::open("zstd", 1);
    return lib.get();
}

}  // namespace

extern "C" {

int BZ2_bzDecompressInit(bz_stream* s, int verbosity, int small) {
    static auto* const fn = find<decltype(::BZ2_bzDecompressInit)>(libbz2(), __func__);
    return fn != nullptr ? fn(s, verbosity, small) : BZ_CONFIG_ERROR;
}

int BZ2_bzDecompress(bz_stream* s) {
    static auto* const fn = find<decltype(::BZ2_bzDecompress)>(libbz2(), __func__);
    return fn != nullptr ? fn(s) : BZ_PARAM_ERROR;
}

int BZ2_bzDecompressEnd(bz_stream* s) {
    static auto* const fn = find<decltype(::BZ2_bzDecompressEnd)>(libbz2(), __func__);
    return fn != nullptr ? fn(s) : BZ_PARAM_ERROR;
}

lzma_ret lzma_code(lzma_stream* s, lzma_action action) lzma_nothrow {
    static auto* const fn = find<decltype(::lzma_code)>(liblzma(), __func__);
    return fn != nullptr ? fn(s, action) : LZMA_PROG_ERROR;
}

void lzma_end(lzma_stream* s) lzma_nothrow {
    static auto* const fn = find<decltype(::lzma_end)>(liblzma(), __func__);
    if (fn != nullptr) fn(s);
}

lzma_ret lzma_properties_decode(lzma_filter* filter, const lzma_allocator* allocator, const uint8_t* props,
                                size_t props_size) lzma_nothrow {
    static auto* const fn = find<decltype(::lzma_properties_decode)>(liblzma(), __func__);
    return fn != nullptr ? fn(filter, allocator, props, props_size) : LZMA_PROG_ERROR;
}

lzma_ret lzma_raw_decoder(lzma_stream* s, const lzma_filter* filters) lzma_nothrow {
    static auto* const fn = find<decltype(::lzma_raw_decoder)>(liblzma(), __func__);
    return fn != nullptr ? fn(s, filters) : LZMA_PROG_ERROR;
}

lzma_ret lzma_stream_decoder(lzma_stream* s, uint64_t memlimit, uint32_t flags) lzma_nothrow {
    static auto* const fn = find<decltype(::lzma_stream_decoder)>(liblzma(), __func__);
    return fn != nullptr ? fn(s, memlimit, flags) : LZMA_PROG_ERROR;
}

size_t ZSTD_DCtx_setParameter(ZSTD_DCtx* d, ZSTD_dParameter param, int value) {
    static auto* const fn = find<decltype(::ZSTD_DCtx_setParameter)>(libzstd(), __func__);
    return fn != nullptr ? fn(d, param, value) : static_cast<size_t>(-ZSTD_error_GENERIC);
}

ZSTD_DCtx* ZSTD_createDCtx(void) {
    static auto* const fn = find<decltype(::ZSTD_createDCtx)>(libzstd(), __func__);
    return fn != nullptr ? fn() : nullptr;
}

ZSTD_DStream* ZSTD_createDStream(void) {
    static auto* const fn = find<decltype(::ZSTD_createDStream)>(libzstd(), __func__);
    return fn != nullptr ? fn() : nullptr;
}

size_t ZSTD_decompressStream(ZSTD_DStream* d, ZSTD_outBuffer* output, ZSTD_inBuffer* input) {
    static auto* const fn = find<decltype(::ZSTD_decompressStream)>(libzstd(), __func__);
    return fn != nullptr ? fn(d, output, input) : static_cast<size_t>(-ZSTD_error_GENERIC);
}

size_t ZSTD_freeDCtx(ZSTD_DCtx* d) {
    static auto* const fn = find<decltype(::ZSTD_freeDCtx)>(libzstd(), __func__);
    return fn != nullptr ? fn(d) : 0;
}

size_t ZSTD_freeDStream(ZSTD_DStream* d) {
    static auto* const fn = find<decltype(::ZSTD_freeDStream)>(libzstd(), __func__);
    return fn != nullptr ? fn(d) : 0;
}

ZSTD_ErrorCode ZSTD_getErrorCode(size_t result) {
    static auto* const fn = find<decltype(::ZSTD_getErrorCode)>(libzstd(), __func__);
    return fn != nullptr ? fn(result) : ZSTD_error_GENERIC;
}

unsigned ZSTD_isError(size_t code) {
    static auto* const fn = find<decltype(::ZSTD_isError)>(libzstd(), __func__);
    return fn != nullptr ? fn(code) : 1;
}

}  // extern "C"

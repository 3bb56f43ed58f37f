/*
 * Fills a table of libcurl function pointers from the shared library and hands the same table to
 * every caller. The first curl_api() call runs load(), which opens the library, binds each name
 * and then runs global_init; later calls return the stored pointer. A failed step gives nullptr.
 */
#include "engine/report/curl_api.h"

#include <memory>

#include "platform/shared_library.h"

namespace qm::report {

namespace {

template <typename Fn>
bool bind(const platform::SharedLibrary& lib, const char* name, Fn& fn) {
    // Fn comes from the field's decltype, so the name passed must belong to that field; the cast
    // would hide a mismatch.
    fn = reinterpret_cast<Fn>(lib.symbol(name));
    return fn != nullptr;
}

std::unique_ptr<CurlApi> load() {
    // Static, because the table's pointers lead into this library and must stay valid after load()
    // returns.
    static std::unique_ptr<platform::SharedLibrary> lib = platform::SharedLibrary::open("curl", 4);
    if (!lib) return nullptr;
    auto api = std::make_unique<CurlApi>();
    const bool complete = bind(*lib, "curl_global_init", api->global_init) &&
        bind(*lib, "curl_easy_init", api->easy_init) && bind(*lib, "curl_easy_cleanup", api->easy_cleanup) &&
        bind(*lib, "curl_easy_setopt", api->easy_setopt) && bind(*lib, "curl_easy_perform", api->easy_perform) &&
        bind(*lib, "curl_easy_strerror", api->easy_strerror) && bind(*lib, "curl_slist_append", api->slist_append) &&
        bind(*lib, "curl_slist_free_all", api->slist_free_all) && bind(*lib, "curl_mime_init", api->mime_init) &&
        bind(*lib, "curl_mime_free", api->mime_free) && bind(*lib, "curl_mime_addpart", api->mime_addpart) &&
        bind(*lib, "curl_mime_data", api->mime_data) && bind(*lib, "curl_mime_type", api->mime_type) &&
        bind(*lib, "curl_mime_encoder", api->mime_encoder) && bind(*lib, "curl_url", api->url) &&
        bind(*lib, "curl_url_cleanup", api->url_cleanup) && bind(*lib, "curl_url_set", api->url_set) &&
        bind(*lib, "curl_url_get", api->url_get) && bind(*lib, "curl_url_strerror", api->url_strerror) &&
        bind(*lib, "curl_free", api->free);
    if (!complete) return nullptr;
    // libcurl wants its global set-up done once, before any handle is made.
    if (api->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
    return api;
}

}  // namespace

const CurlApi* curl_api() {
    // A null result is kept too, so a failed load is not tried again.
    static const std::unique_ptr<CurlApi> api = load();
    return api.get();
}

}  // namespace qm::report

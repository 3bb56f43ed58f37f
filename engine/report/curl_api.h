// libcurl, loaded on first use. Only runs that send a report need it, and loading it with the
// program (with the TLS, name-lookup and login libraries it pulls in) would slow the start of
// every run and of every command-line search. The functions used are looked up once; the
// library stays loaded until the program ends.
#pragma once

#include <curl/curl.h>

namespace qm::report {

struct CurlApi {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_mime_init) mime_init;
    decltype(&::curl_mime_free) mime_free;
    decltype(&::curl_mime_addpart) mime_addpart;
    decltype(&::curl_mime_data) mime_data;
    decltype(&::curl_mime_type) mime_type;
    decltype(&::curl_mime_encoder) mime_encoder;
    decltype(&::curl_url) url;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_url_strerror) url_strerror;
    decltype(&::curl_free) free;
};

// The loaded library's functions, its global set-up done; nullptr when libcurl (version 4 of
// its interface, with every function above) cannot be loaded. Thread-safe.
const CurlApi* curl_api();

}  // namespace qm::report

#pragma once
// libcurl, loaded with the first request: a run that never reaches the network maps none of it
// (nor the TLS, Kerberos, LDAP and other libraries it brings along). Shared by every client
// of the network in the program.

#include <curl/curl.h>

#include <string>

namespace orvane::platform {

struct CurlLibrary {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  std::string missing;  // why it could not be loaded; empty once loaded
};

// Loaded once, by whichever thread asks first; it stays loaded for the rest of the run.
[[nodiscard]] const CurlLibrary& curl();

// The addresses that never go through a proxy: loopback, added to the user's own list
// (no_proxy, else NO_PROXY), which libcurl stops reading once a list is set.
[[nodiscard]] std::string curl_no_proxy();

}  // namespace orvane::platform

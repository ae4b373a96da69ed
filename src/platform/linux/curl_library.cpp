/*
 * Binds libcurl's functions at run time into one process-wide table and builds the proxy exemption
 * list; callers must test `missing` before using any pointer.
 */
#include "platform/linux/curl_library.hpp"

#include <dlfcn.h>

#include <cstdlib>

namespace orvane::platform {
namespace {

// `Function` is deduced from the table's field, so the cast takes the signature curl's own header
// declares.
template <typename Function>
bool bind_symbol(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(handle, name));
  return function != nullptr;
}

CurlLibrary load_curl() {
  CurlLibrary curl;
  // RTLD_NOW makes unresolved symbols fail here, not in the middle of a request.
  void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    curl.missing = std::string("libcurl is not available (") +
                   (reason != nullptr ? reason : "libcurl.so.4 not found") + ")";
    return curl;
  }
  // Stops at the first absent symbol, leaving earlier pointers set and later ones null.
  if (!bind_symbol(handle, "curl_global_init", curl.global_init) ||
      !bind_symbol(handle, "curl_easy_init", curl.easy_init) ||
      !bind_symbol(handle, "curl_easy_setopt", curl.easy_setopt) ||
      !bind_symbol(handle, "curl_easy_perform", curl.easy_perform) ||
      !bind_symbol(handle, "curl_easy_getinfo", curl.easy_getinfo) ||
      !bind_symbol(handle, "curl_easy_strerror", curl.easy_strerror) ||
      !bind_symbol(handle, "curl_easy_cleanup", curl.easy_cleanup) ||
      !bind_symbol(handle, "curl_slist_append", curl.slist_append) ||
      !bind_symbol(handle, "curl_slist_free_all", curl.slist_free_all)) {
    curl.missing = "libcurl is not available (a function is missing from libcurl.so.4)";
    return curl;
  }
  curl.global_init(CURL_GLOBAL_DEFAULT);
  return curl;
}

}  // namespace

const CurlLibrary& curl() {
  // The static's initialization makes concurrent first callers wait, and a failed load is kept,
  // not retried.
  static const CurlLibrary library = load_curl();
  return library;
}

std::string curl_no_proxy() {
  std::string list = "127.0.0.0/8,localhost,::1";
  const char* user = std::getenv("no_proxy");
  // An empty no_proxy counts as unset: with NO_PROXY=intranet the list ends in "::1,intranet".
  if (user == nullptr || user[0] == '\0') user = std::getenv("NO_PROXY");
  if (user != nullptr && user[0] != '\0') {
    list += ',';
    list += user;
  }
  return list;
}

}  // namespace orvane::platform

// The addresses the updater may ask: https anywhere, plain http to this machine only.

#include "features/update/address.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvane::features::update {
namespace {

TEST(UpdateAddress, TakesHttpsAndLoopbackHttp) {
  for (const char* url : {
           "https://example.com/latest.json",
           "https://example.com",
           "https://releases.example.com:8443/orvane/latest.json?channel=stable#top",
           "HTTPS://EXAMPLE.COM/Latest.json",
           "https://203.0.113.7/latest.json",
           "https://[2001:db8::1]:443/latest.json",
           "http://127.0.0.1/latest.json",
           "http://127.0.0.1:8080/latest.json",
           "http://127.0.0.1",
           "http://localhost:65535/x",
           "http://LocalHost/x",
           "HTTP://LOCALHOST/x",
           "http://[::1]/x",
           "http://[::1]:8080/latest.json",
           "http://[0:0:0:0:0:0:0:1]:8080/x",
           "http://localhost?x=http://evil.com",
           "http://localhost#@evil.com",
           "http://localhost/@evil.com",
       }) {
    EXPECT_TRUE(allowed_address(url)) << url;
  }
}

TEST(UpdateAddress, RefusesEverythingElse) {
  for (const char* url : {
           "",
           "http://example.com/latest.json",
           "http://10.0.0.1/latest.json",
           "http://127.0.0.2/",
           "http://127.1/",
           "http://0177.0.0.1/",
           "http://2130706433/",
           "http://0.0.0.0/",
           "http://[::]/",
           "http://[::ffff:127.0.0.1]/",
           "http://[::1%25lo]/",
           "http://127.0.0.1.evil.com/",
           "http://localhost.evil.com/",
           "http://localhost./",
           "http://evil-localhost/",
           "http://localhost@evil.com/",
           "http://evil.com@localhost/",
           "http://user:pass@localhost/",
           "https://user@example.com/",
           "http://localhost:8080@evil.com/",
           "http://localhost%2eevil.com/",
           "http://local%68ost/",
           "http://localhost\\@evil.com/",
           "https://example.com\\latest.json",
           "https://exa mple.com/",
           "https://example.com/latest json",
           "https://example.com/\tx",
           "https://example.com/\x7f",
           "https://ex\xc3\xa4mple.com/",
           " https://example.com/",
           "https://example.com/\n",
           "https://",
           "https:///latest.json",
           "https://:443/x",
           "http://:8080/x",
           "https://example.com:/x",
           "https://example.com:65536/x",
           "https://example.com:99999999999/x",
           "https://example.com:80a/x",
           "http://[::1/x",
           "http://[::1]x/",
           "http://[not-an-address]/",
           "https:example.com",
           "https:/example.com",
           "ftp://example.com/latest.json",
           "file:///tmp/latest.json",
           "file://localhost/tmp/latest.json",
           "ws://localhost/",
           "httpss://example.com/",
           "//example.com/latest.json",
           "example.com/latest.json",
       }) {
    EXPECT_FALSE(allowed_address(url)) << url;
  }
  EXPECT_FALSE(allowed_address(std::string_view("http://localhost\0.evil.com/", 27)));
}

}  // namespace
}  // namespace orvane::features::update

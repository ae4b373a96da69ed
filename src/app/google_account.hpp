#pragma once
// The Google account as the running program holds it: the stored sign-in (`Session`) over the
// real network, keyring, browser and loopback listener. Built once at start-up; its source is
// installed into the radar before the radar's first refresh.

#include <memory>
#include <string>

#include "features/google/session.hpp"
#include "features/google/signin.hpp"
#include "platform/platform.hpp"

namespace orvane::app {

struct GoogleAccount {
  std::unique_ptr<platform::WebClient> web;
  std::unique_ptr<platform::SecretStore> keyring;
  std::unique_ptr<platform::UrlOpener> opener;
  std::unique_ptr<features::radar::google::Session> session;

  [[nodiscard]] features::radar::google::SignIn sign_in() const;
};

// `executable` is the program's absolute path (the keyring module is found beside it).
[[nodiscard]] std::shared_ptr<GoogleAccount> open_google_account(
    const features::radar::google::Addresses& addresses, const platform::EnvLookup& env,
    const std::string& executable);

}  // namespace orvane::app

/*
 * Puts together the objects a Google sign-in needs and hands the radar a source on the same
 * session. The web client and the keyring come first because the session is built on them; the
 * source is built on the session in turn and is installed last.
 */
#include "app/google_account.hpp"

#include <chrono>

#include "app/secrets_module.hpp"
#include "features/google/source.hpp"
#include "features/radar/radar.hpp"
#include "platform/linux/loopback_listener.hpp"
#include "platform/linux/url_opener.hpp"
#include "platform/linux/web_client.hpp"

namespace orvane::app {

namespace google = features::radar::google;

// Dereferences `opener`, so it may be called only on an account that open_google_account has
// filled.
google::SignIn GoogleAccount::sign_in() const {
  return google::SignIn{.opener = *opener, .listen = platform::listen_loopback};
}

std::shared_ptr<GoogleAccount> open_google_account(const google::Addresses& addresses,
                                                   const platform::EnvLookup& env,
                                                   const std::string& executable) {
  auto account = std::make_shared<GoogleAccount>();
  account->web = std::make_unique<platform::CurlWebClient>();
  account->keyring = keyring_secret_store(env, executable);
  account->opener = std::make_unique<platform::ToolUrlOpener>(env);
  account->session = std::make_unique<google::Session>(
      *account->keyring, *account->web,
      [] {
        // The session's clock gives wall time as milliseconds since the Unix epoch.
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
      },
      addresses);
  // The account lives as long as the process: the radar's thread reads it until the end.
  features::radar::process::install_google(
      std::make_shared<google::Source>(*account->session));
  return account;
}

}  // namespace orvane::app

/*
 * Runs the browser sign-in from typed client details to a stored credential. connect opens a
 * loopback listener, sends the browser to the authorization address and waits for the redirect; it
 * then exchanges the code for tokens, looks up the account and commits everything to the Session.
 * A random state ties the redirect to this attempt, and a random verifier ties the code exchange
 * to the address that was opened. Until the commit, a failure returns a sentence for the user and
 * leaves the Session's stored sign-in as it was.
 */
#include "features/google/signin.hpp"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <chrono>
#include <future>
#include <thread>

#include "features/google/client.hpp"
#include "features/google/form.hpp"
#include "text/lower_case.hpp"
#include "text/text_rules.hpp"

namespace orvane::features::radar::google {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The first parameter called `name`, if any.
const std::string* parameter(const Form& pairs, std::string_view name) {
  // The first match wins when a name is repeated. The pointer refers into pairs and is valid only
  // as long as they are.
  for (const auto& [key, value] : pairs) {
    if (key == name) return &value;
  }
  return nullptr;
}

// The first two words of the request line: what was asked for, and how.
std::pair<std::string_view, std::string_view> request_words(std::string_view line) {
  // Words that are missing stay empty, so a blank request line fails the caller's method test.
  // "GET /?code=a HTTP/1.1" gives "GET" and "/?code=a"; both are views into the line.
  std::array<std::string_view, 2> words;
  std::size_t count = 0;
  std::size_t at = 0;
  while (count < words.size()) {
    while (at < line.size() && is_blank(line[at])) ++at;
    if (at == line.size()) break;
    std::size_t end = at;
    while (end < line.size() && !is_blank(line[end])) ++end;
    words[count++] = line.substr(at, end - at);
    at = end;
  }
  return {words[0], words[1]};
}

}  // namespace

// Returns n bytes from OpenSSL's generator, or an error instead of weaker bytes. The count is
// passed on as an int, so n must fit in one.
std::expected<std::vector<unsigned char>, std::string> random(std::size_t n) {
  std::vector<unsigned char> bytes(n);
  if (n > 0 && RAND_bytes(bytes.data(), static_cast<int>(n)) != 1) {
    return std::unexpected("Could not generate a random sign-in code");
  }
  return bytes;
}

// The S256 challenge hashes the verifier's text, not the bytes it was encoded from. The 32-byte
// digest becomes 43 characters.
std::string challenge(std::string_view verifier) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
  return base64url(digest);
}

std::string auth_url(std::string_view endpoint, std::string_view client_id,
                     std::string_view redirect_uri, std::string_view code_challenge,
                     std::string_view state) {
  // Offline access together with the consent prompt asks Google for a refresh token even when the
  // user has approved the app before; connect cannot finish without one.
  const Form query = {{"client_id", std::string(client_id)},
                      {"redirect_uri", std::string(redirect_uri)},
                      {"response_type", "code"},
                      {"scope", std::string(kCalendarScope) + " " + std::string(kTasksScope)},
                      {"code_challenge", std::string(code_challenge)},
                      {"code_challenge_method", "S256"},
                      {"state", std::string(state)},
                      {"access_type", "offline"},
                      {"prompt", "consent"}};
  return std::string(endpoint) + "?" + form_body(query);
}

Callback parse_callback(std::string_view query, std::string_view state) {
  const Form pairs = form_decode(query);
  // The state is checked before anything else, so an error or a code from another attempt is not
  // taken as the answer to this one.
  const std::string* got_state = parameter(pairs, "state");
  if (got_state == nullptr || *got_state != state) {
    return {kOutOfDatePage,
            std::unexpected("The sign-in reply did not match this request. Try connecting again.")};
  }
  if (const std::string* error = parameter(pairs, "error")) {
    if (*error == "access_denied") {
      return {kNotConnectedPage,
              std::unexpected("Google Calendar was not connected: access was declined.")};
    }
    // Google's error value goes into the returned sentence only; the browser gets a fixed page.
    return {kNotConnectedPage, std::unexpected("Google refused the sign-in: " + *error)};
  }
  if (const std::string* code = parameter(pairs, "code")) return {kConnectedPage, *code};
  return {kOutOfDatePage, std::unexpected("Google did not send a sign-in code.")};
}

// Builds the whole HTTP response. The message is inserted into the HTML as it is, so it must
// already be valid markup. The body is finished before the header because Content-Length needs its
// size in bytes.
std::string reply(std::string_view message) {
  std::string body =
      "<!doctype html><meta charset=utf-8><title>Orvane</title><body style=\"font:14px "
      "-apple-system,sans-serif;background:#0d1117;color:#fff;display:grid;place-items:center;"
      "height:90vh\"><p>";
  body += message;
  body += "</p>";
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

void reply(platform::LoopbackConnection& connection, std::string_view message) {
  connection.write(reply(message));
}

std::expected<std::string, std::string> wait_for_code(platform::LoopbackListener& listener,
                                                      std::string_view state,
                                                      const WaitLimits& limits,
                                                      const Abandoned& abandoned) {
  // A steady clock keeps the limit correct when the system time is changed during the wait.
  const auto deadline = std::chrono::steady_clock::now() + limits.deadline;
  for (;;) {
    // The callback is optional. It is asked on every round, ahead of the deadline, so a browser
    // that failed to open is reported as such and not as a timeout.
    if (abandoned) {
      if (auto why = abandoned()) return std::unexpected(std::move(*why));
    }
    // Tested only before each accept: a browser that arrives at the last moment is served.
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::unexpected(
          "Sign-in timed out after 5 minutes. Try again when the browser is ready.");
    }
    auto accepted = listener.accept();
    if (!accepted) return std::unexpected("The sign-in listener failed: " + accepted.error());
    // No connection is waiting yet. The pause keeps the loop from spinning and sets how soon a
    // failure or the deadline is noticed.
    if (!*accepted) {
      std::this_thread::sleep_for(limits.poll);
      continue;
    }
    platform::LoopbackConnection& connection = **accepted;
    // This string must outlive the parsing below: line, method and target are all views into it.
    const std::string head =
        text::repaired_utf8(connection.read_head(kHeadLimit, limits.read_timeout));
    std::string_view line = head;
    if (const std::size_t lf = line.find('\n'); lf != std::string_view::npos) {
      line = line.substr(0, lf);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    const auto [method, target] = request_words(line);
    // An icon, a bare "/" or anything but the callback leaves the wait running.
    if (method != "GET" || !target.starts_with("/?")) {
      connection.write(kNotFound);
      continue;
    }
    // Drops the "/?" so that only the query is parsed. The first request of this shape decides the
    // outcome, whether it carries a code or an error.
    Callback callback = parse_callback(target.substr(2), state);
    // The browser is answered before returning, because the caller closes the listener next.
    reply(connection, callback.page);
    return std::move(callback.code);
  }
}

// Performs one complete sign-in and blocks until it succeeds or fails. The order matters: cheap
// checks come first, the listener must exist before the address because its port is part of it,
// and the commit comes last.
std::expected<GoogleStatus, std::string> connect(Session& session, const SignIn& services,
                                                 std::string_view typed_id,
                                                 std::string_view typed_secret) {
  // Pasted values often carry stray blanks, which would fail the suffix test or be sent to Google
  // as part of the secret.
  const std::string client_id(text::trim(typed_id));
  const std::string client_secret(text::trim(typed_secret));
  if (!client_id.ends_with(kClientIdSuffix)) {
    return std::unexpected("That does not look like a Google OAuth client ID (it ends in " +
                           std::string(kClientIdSuffix) + ").");
  }
  if (client_secret.empty()) {
    return std::unexpected("Paste the client secret that came with the client ID.");
  }
  // Asked before the browser opens: without a keyring the sign-in could not be kept.
  if (!session.keyring_available()) return std::unexpected(std::string(kNoKeyring));

  // Opened before the browser starts, so the redirect has somewhere to arrive.
  auto listener = services.listen();
  if (!listener)
    return std::unexpected("Could not open a local port for the sign-in: " + listener.error());
  auto verifier_bytes = random(32);
  if (!verifier_bytes) return std::unexpected(verifier_bytes.error());
  auto state_bytes = random(16);
  if (!state_bytes) return std::unexpected(state_bytes.error());
  // 32 random bytes become a 43-character verifier and 16 become a 22-character state; neither
  // needs escaping in a URL.
  const std::string verifier = base64url(*verifier_bytes);
  const std::string state = base64url(*state_bytes);

  // The same string goes into the authorization address and the token request, since OAuth
  // requires the two to match.
  const std::string redirect_uri = "http://127.0.0.1:" + std::to_string((*listener)->port());
  const std::string address =
      auth_url(session.addresses().auth, client_id, redirect_uri, challenge(verifier), state);
  // The listener serves while the opener runs: a browser that answers at once is taken at
  // once, whoever's tool is still running.
  auto opening = std::async(std::launch::async,
                            [&opener = services.opener, address] { return opener.open(address); });
  // Polls the opener without blocking. It gives a reason only when the opener has finished with an
  // error; a running or successful opener lets the wait go on.
  const Abandoned browser_failed = [&opening]() -> std::optional<std::string> {
    if (!opening.valid() ||
        opening.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      return {};
    }
    auto opened = opening.get();  // leaves `opening` without a state: asked once
    if (!opened) return opened.error();
    return {};
  };
  auto code = wait_for_code(**listener, state, services.limits, browser_failed);
  // Closes the port before waiting for the opener, which may take longer than the sign-in itself.
  listener->reset();
  if (opening.valid()) {
    // A code that came while the opener still ran stands; a failure told first does not.
    auto opened = opening.get();
    // When both failed, the opener's error is preferred, as it explains why no code came. If
    // browser_failed already collected the result, the future is no longer valid and this block is
    // skipped.
    if (!code && !opened) return std::unexpected(opened.error());
  }
  if (!code) return std::unexpected(code.error());

  // Sends the verifier itself; Google hashes it and compares the result with the challenge from
  // the authorization address.
  auto reply = post_form(session.web(), session.addresses().token,
                         {{"code", *code},
                          {"client_id", client_id},
                          {"client_secret", client_secret},
                          {"redirect_uri", redirect_uri},
                          {"grant_type", "authorization_code"},
                          {"code_verifier", verifier}});
  if (!reply) return std::unexpected(std::move(reply.error().text));
  // A successful reply may still be null, so the kind is tested first. Past this check the reply
  // is known to be an object, which the lookup of "scope" relies on. The pointer refers into the
  // reply and is used again when the credentials are built.
  const orvane::json::Value* refresh =
      reply->kind() == orvane::json::Kind::Object ? reply->find("refresh_token") : nullptr;
  if (refresh == nullptr || refresh->kind() != orvane::json::Kind::String) {
    return std::unexpected(
        "Google did not grant offline access. Remove Orvane at myaccount.google.com \u2192 "
        "Security \u2192 Third-party access, then connect again.");
  }
  const orvane::json::Value* granted = reply->find("scope");
  // If the reply names no scope, only the calendar scope is recorded, so Tasks access is not
  // assumed.
  const std::string scope = granted != nullptr && granted->kind() == orvane::json::Kind::String
                                ? granted->as_string()
                                : std::string(kCalendarScope);
  // The token stays with this attempt until the sign-in is stored.
  auto token = remember(*reply, session.now_ms());
  if (!token) return std::unexpected(token.error());

  // Uses the new token before anything is stored, so a sign-in that cannot list calendars is not
  // kept.
  auto listed = calendars(session.web(), session.addresses(), token->value);
  if (!listed) return std::unexpected(std::move(listed.error().text));
  // Stays as the account name when no calendar is marked primary.
  std::string account = "Google account";
  for (const Calendar& calendar : *listed) {
    if (calendar.primary) {
      account = calendar.id;
      break;
    }
  }
  // The values follow the field order of Credentials. All five are strings, so a swapped pair
  // would still compile.
  const Credentials credentials{client_id, client_secret, refresh->as_string(), account, scope};
  // commit fills in the token's refresh token, which remember leaves empty. If the keyring write
  // fails, the new token is discarded with this attempt.
  if (auto committed = session.commit(credentials, *token); !committed) {
    return std::unexpected(committed.error());
  }
  return session.status();
}

}  // namespace orvane::features::radar::google

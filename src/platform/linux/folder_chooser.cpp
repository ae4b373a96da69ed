#include "platform/linux/folder_chooser.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "platform/linux/session_bus.hpp"
#include "text/utf8.hpp"

namespace orvane::platform {
namespace {

constexpr char kFileChooser[] = "org.freedesktop.portal.FileChooser";
constexpr char kRequest[] = "org.freedesktop.portal.Request";
constexpr char kTitle[] = "Choose a synced folder";

// Connecting and the portal's first answer (the request's handle, before any dialog shows)
// are bounded; the user's time in the dialog is not.
constexpr auto kConnectBound = std::chrono::seconds(5);
constexpr auto kOpenBound = std::chrono::seconds(30);

// The errors that mean no portal, or one without a file chooser: the toolkit's dialog then.
constexpr std::string_view kAbsent[] = {
    "org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
    "org.freedesktop.DBus.Error.UnknownMethod",  "org.freedesktop.DBus.Error.UnknownInterface",
    "org.freedesktop.DBus.Error.UnknownObject",  "org.freedesktop.DBus.Error.Spawn.",
};

bool means_absent(std::string_view error) {
  for (const std::string_view name : kAbsent) {
    if (error.starts_with(name)) return true;
  }
  return false;
}

// What the wait for the Response saw; touched only on the thread iterating the bus's context.
struct Waiting {
  bool answered = false;
  bool portal_gone = false;
  std::uint32_t code = 2;
  Variant results;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                 GVariant* parameters, gpointer data) {
  auto* waiting = static_cast<Waiting*>(data);
  if (waiting->answered || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &waiting->code, &results);
  waiting->results.reset(results);
  waiting->answered = true;
}

void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
  const gchar* name = nullptr;
  const gchar* old_owner = nullptr;
  const gchar* new_owner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
  if (new_owner[0] == '\0') static_cast<Waiting*>(data)->portal_gone = true;
}

// Ends a subscription when the wait ends, so no callback outlives what it writes to.
class Subscription {
 public:
  Subscription(GDBusConnection* connection, guint id) : connection_(connection), id_(id) {}
  ~Subscription() { g_dbus_connection_signal_unsubscribe(connection_, id_); }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

 private:
  GDBusConnection* connection_;
  guint id_;
};

// A token of the caller's own: the portal names the request object by it, so the Response
// can be subscribed to before the call.
std::string next_token() {
  static std::atomic<unsigned> counter{0};
  return "orvane_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

std::string request_path(GDBusConnection* connection, const std::string& token) {
  std::string sender = g_dbus_connection_get_unique_name(connection) + 1;  // without ":"
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

// How asking the portal came out.
struct PortalAnswer {
  enum class Kind { answered, absent, failed };
  Kind kind = Kind::absent;
  std::optional<std::string> path;  // answered: the folder, none when cancelled
  std::string error;                // failed
};

PortalAnswer ask_portal(SessionBus& bus, const std::string& parent) {
  GDBusConnection* connection = bus.connection();
  const std::string token = next_token();
  std::string path = request_path(connection, token);
  Waiting waiting;
  const Subscription gone(connection, bus.subscribe("org.freedesktop.DBus", "org.freedesktop.DBus",
                                                    "NameOwnerChanged", "/org/freedesktop/DBus",
                                                    kPortal, on_owner_changed, &waiting));
  auto response = std::make_unique<Subscription>(
      connection,
      bus.subscribe(kPortal, kRequest, "Response", path.c_str(), nullptr, on_response, &waiting));

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&options, "{sv}", "directory", g_variant_new_boolean(TRUE));
  const BusAnswer opened =
      bus.call(kPortal, kPortalPath, kFileChooser, "OpenFile",
               g_variant_new("(ssa{sv})", parent.c_str(), kTitle, &options),
               BusClock::now() + kOpenBound);
  PortalAnswer answer;
  if (opened.kind == BusAnswer::Kind::unanswered) {
    answer.kind = PortalAnswer::Kind::failed;
    answer.error = "The folder chooser did not open: the desktop portal did not answer.";
    return answer;
  }
  if (opened.kind == BusAnswer::Kind::error) {
    if (means_absent(opened.error)) return answer;
    answer.kind = PortalAnswer::Kind::failed;
    answer.error = "The folder chooser did not open: " + opened.error;
    return answer;
  }
  // An older portal may answer on a request object of its own naming.
  if (g_variant_is_of_type(opened.reply.get(), G_VARIANT_TYPE("(o)"))) {
    const gchar* handle = nullptr;
    g_variant_get(opened.reply.get(), "(&o)", &handle);
    if (path != handle) {
      path = handle;
      response = std::make_unique<Subscription>(
          connection, bus.subscribe(kPortal, kRequest, "Response", path.c_str(), nullptr,
                                    on_response, &waiting));
    }
  }

  // As long as the user takes: the wait ends with the answer, or when the portal or the bus
  // goes away. Quitting the program does not wait for it.
  bus.run_until(
      [&] {
        return waiting.answered || waiting.portal_gone || g_dbus_connection_is_closed(connection);
      },
      BusClock::time_point::max());
  if (!waiting.answered) {
    answer.kind = PortalAnswer::Kind::failed;
    answer.error = "The folder chooser closed without an answer.";
    return answer;
  }
  answer.kind = PortalAnswer::Kind::answered;
  if (waiting.code != 0) return answer;
  const gchar** uris = nullptr;
  if (!g_variant_lookup(waiting.results.get(), "uris", "^a&s", &uris)) return answer;
  if (uris[0] != nullptr && uris[1] == nullptr) answer.path = folder_from_uri(uris[0]);
  g_free(uris);
  return answer;
}

// The chosen folder's real path, as the page may use it.
std::expected<std::string, std::string> real_folder(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    return std::unexpected("Could not open the chosen folder: " +
                           std::generic_category().message(errno) + ".");
  }
  std::string real(resolved);
  std::free(resolved);
  struct stat status {};
  if (::stat(real.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return std::unexpected(std::string("The chosen item is not a folder."));
  }
  if (!text::is_utf8(real)) return std::unexpected(std::string(kNotUtf8Folder));
  return real;
}

}  // namespace

std::optional<std::string> folder_from_uri(std::string_view uri) {
  const std::string text(uri);
  gchar* host = nullptr;
  gchar* path = g_filename_from_uri(text.c_str(), &host, nullptr);
  std::optional<std::string> folder;
  const bool local = host == nullptr || g_str_equal(host, "localhost");
  if (path != nullptr && local) folder = std::string(path);
  g_free(path);
  g_free(host);
  return folder;
}

std::expected<std::optional<std::string>, std::string> choose_folder(Platform& platform,
                                                                     const EnvLookup& env) {
  std::optional<std::string> chosen;
  bool portal_answered = false;
  if (const std::unique_ptr<SessionBus> bus =
          SessionBus::connect(env, BusClock::now() + kConnectBound)) {
    PortalAnswer answer = ask_portal(*bus, platform.folder_dialog_parent());
    if (answer.kind == PortalAnswer::Kind::failed) return std::unexpected(std::move(answer.error));
    if (answer.kind == PortalAnswer::Kind::answered) {
      portal_answered = true;
      chosen = std::move(answer.path);
    }
  }
  if (!portal_answered) {
    auto dialog = platform.choose_folder_dialog(kTitle);
    if (!dialog) return std::unexpected(std::move(dialog.error()));
    chosen = std::move(*dialog);
  }
  if (!chosen) return std::optional<std::string>();
  auto real = real_folder(*chosen);
  if (!real) return std::unexpected(std::move(real.error()));
  return std::optional<std::string>(std::move(*real));
}

}  // namespace orvane::platform

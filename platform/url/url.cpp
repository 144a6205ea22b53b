// Serialisation of a parsed URL record: href, origin and the component getters.
#include "platform/url/url.hpp"

#include "platform/url/detail/scheme.hpp"

namespace tovek::url {

bool Url::is_special() const { return detail::is_special_scheme(scheme); }

std::string Url::href() const {
  std::string out;
  // Reserved for the whole text, so that it is written without growing.
  out.reserve(scheme.size() + 1 + (host ? 2 + username.size() + 1 + password.size() + 1 + host->size() + 6 : 2) +
              path.size() + (query ? 1 + query->size() : 0) + (fragment ? 1 + fragment->size() : 0));
  out += scheme;
  out.push_back(':');
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) {
        out.push_back(':');
        out += password;
      }
      out.push_back('@');
    }
    out += *host;
    if (port) {
      out.push_back(':');
      out += std::to_string(*port);
    }
  } else if (!opaque_path && path.size() > 1 && path[0] == '/' && path[1] == '/') {
    // Without the "/." a path starting with an empty segment would read back as a host.
    out += "/.";
  }
  out += path;
  if (query) {
    out.push_back('?');
    out += *query;
  }
  if (fragment) {
    out.push_back('#');
    out += *fragment;
  }
  return out;
}

std::string Url::origin() const {
  if (scheme == "blob") {
    // A blob URL has the origin of the URL that its path holds, for http(s) ones only.
    auto inner = parse(path);
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  if (scheme == "ftp" || scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss") {
    std::string out = scheme + "://" + host.value_or(std::string());
    if (port) out += ":" + std::to_string(*port);
    return out;
  }
  return "null";
}

std::string Url::protocol() const { return scheme + ":"; }

std::string Url::host_and_port() const {
  if (!host) return {};
  if (!port) return *host;
  return *host + ":" + std::to_string(*port);
}

std::string Url::hostname() const { return host.value_or(std::string()); }

std::string Url::port_text() const { return port ? std::to_string(*port) : std::string(); }

std::string Url::pathname() const { return path; }

std::string Url::search() const {
  if (!query || query->empty()) return {};
  return "?" + *query;
}

std::string Url::hash() const {
  if (!fragment || fragment->empty()) return {};
  return "#" + *fragment;
}

}  // namespace tovek::url

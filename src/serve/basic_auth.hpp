#pragma once
// Basic auth against the web configuration's users: the Authorization header decoded, and the
// password checked against the user's bcrypt hash. A wrong password and an unknown user are
// told apart by nothing: both cost one bcrypt check and both fail alike.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/password.hpp"

namespace dorvik::serve {

struct Credentials {
  std::string user;
  std::string password;
};

// "Basic " and the base-64 of "user:password"; nothing for any other form.
std::optional<Credentials> parseBasicAuthorization(std::string_view header);

class BasicAuth {
 public:
  // Whether the header carries the name and password of one of `users`.
  bool allows(const std::optional<std::string>& header, const std::map<std::string, std::string>& users);

 private:
  http::PasswordChecker checker_;
};

}  // namespace dorvik::serve

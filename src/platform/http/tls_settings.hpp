#pragma once
// How the server speaks TLS: its certificate and key, what it asks of a client's
// certificate, and the protocol versions it accepts.
#include <optional>
#include <string>

#include "platform/error.hpp"

namespace dorvik::http {

enum class ClientAuth {
  None,              // no client certificate asked for
  Request,           // asked for, not required, not verified
  RequireAny,        // required, not verified
  VerifyIfGiven,     // not required; verified against the client CA when given
  RequireAndVerify,  // required and verified against the client CA
};

enum class TlsVersion { Tls10, Tls11, Tls12, Tls13 };

struct TlsSettings {
  std::string certFile;      // PEM: the certificate, then any intermediates
  std::string keyFile;       // PEM
  std::string clientCaFile;  // PEM; empty: none
  ClientAuth clientAuth = ClientAuth::None;
  TlsVersion minVersion = TlsVersion::Tls12;
  std::optional<TlsVersion> maxVersion;

  bool operator==(const TlsSettings&) const = default;
};

// Loads the files as a connection would: the error names the file and why it is refused
// ("cannot load the TLS key FILE: REASON"). For a check at start.
MaybeError checkTlsSettings(const TlsSettings& settings);

}  // namespace dorvik::http

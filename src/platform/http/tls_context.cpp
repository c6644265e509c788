/*
 * Builds a server-side OpenSSL context from TlsSettings and reuses it while nothing it depends on
 * changes. makeTlsContext() first reads the named files, then sets protocol versions, loads
 * certificate and key, and sets up client verification; the first failure ends it with an error.
 * TlsContextCache::get() calls it again when the settings or a file stamp differ, and
 * checkTlsSettings() runs the same steps but keeps only the error.
 */
#include "platform/http/tls_context.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <string>

namespace dorvik::http {
namespace {

constexpr std::size_t kMostPemBytes = 1 << 20;

// OpenSSL's reason for the last failure, and its queue emptied.
std::string openSslReason() {
  std::string reason;
  // OpenSSL hands out its oldest entry first, and the first one with a text is kept. The loop
  // still runs to the end, so no entry is left to be blamed for a later failure.
  while (const unsigned long code = ERR_get_error()) {
    const char* text = ERR_reason_error_string(code);
    if (reason.empty() && text != nullptr) reason = text;
  }
  return reason.empty() ? "not a PEM file OpenSSL can use" : reason;
}

int protocolVersion(TlsVersion v) {
  switch (v) {
    case TlsVersion::Tls10: return TLS1_VERSION;
    case TlsVersion::Tls11: return TLS1_1_VERSION;
    case TlsVersion::Tls12: return TLS1_2_VERSION;
    case TlsVersion::Tls13: return TLS1_3_VERSION;
  }
  return TLS1_2_VERSION;
}

// A certificate taken as it is, verified or not: the client auth types that only ask.
int acceptAnyCertificate(int, X509_STORE_CTX*) { return 1; }

Result<TlsContext> refused(const std::string& what, const std::string& file, const std::string& reason) {
  return failure<TlsContext>(Error("cannot load the TLS " + what + " " + file + ": " + reason));
}

}  // namespace

Result<TlsContext> makeTlsContext(const TlsSettings& s) {
  // Unreadable files are named with the system's reason, which OpenSSL would not give.
  const std::pair<const char*, const std::string*> files[] = {
      {"certificate", &s.certFile}, {"key", &s.keyFile}, {"client CA", &s.clientCaFile}};
  for (const auto& [what, file] : files) {
    if (file->empty()) continue;
    Result<std::string> read = readSmallFile(*file, kMostPemBytes);
    if (!read.ok()) return refused(what, *file, read.errorText());
  }

  TlsContext ctx;
  try {
    ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  } catch (const std::exception& e) {
    return failure<TlsContext>(Error(std::string("cannot make a TLS context: ") + e.what()));
  }
  SSL_CTX* native = ctx->native_handle();
  SSL_CTX_set_options(native, SSL_OP_NO_COMPRESSION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  SSL_CTX_set_min_proto_version(native, protocolVersion(s.minVersion));
  if (s.maxVersion) SSL_CTX_set_max_proto_version(native, protocolVersion(*s.maxVersion));
  static const unsigned char kSessionContext[] = "dorvik-exporter";
  // When client certificates are asked for, OpenSSL fails the handshake of a resumed session
  // unless this context is set. The - 1 leaves out the closing NUL.
  SSL_CTX_set_session_id_context(native, kSessionContext, sizeof kSessionContext - 1);

  ERR_clear_error();
  if (SSL_CTX_use_certificate_chain_file(native, s.certFile.c_str()) != 1) {
    return refused("certificate", s.certFile, openSslReason());
  }
  if (SSL_CTX_use_PrivateKey_file(native, s.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    return refused("key", s.keyFile, openSslReason());
  }
  if (SSL_CTX_check_private_key(native) != 1) {
    return refused("key", s.keyFile, "it does not belong to the certificate " + s.certFile);
  }

  // Request and VerifyIfGiven share a mode, as do the two that require a certificate; what tells
  // them apart is the callback set at the end.
  int mode = SSL_VERIFY_NONE;
  switch (s.clientAuth) {
    case ClientAuth::None: break;
    case ClientAuth::Request: mode = SSL_VERIFY_PEER; break;
    case ClientAuth::RequireAny: mode = SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT; break;
    case ClientAuth::VerifyIfGiven: mode = SSL_VERIFY_PEER; break;
    case ClientAuth::RequireAndVerify: mode = SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT; break;
  }
  const bool verifies = s.clientAuth == ClientAuth::VerifyIfGiven || s.clientAuth == ClientAuth::RequireAndVerify;
  if (!s.clientCaFile.empty()) {
    if (SSL_CTX_load_verify_locations(native, s.clientCaFile.c_str(), nullptr) != 1) {
      return refused("client CA", s.clientCaFile, openSslReason());
    }
    // The file serves twice: above as the store certificates are verified against, here for the CA
    // names sent to clients. The context takes ownership of the list, so it is not freed here.
    STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(s.clientCaFile.c_str());
    if (names == nullptr) return refused("client CA", s.clientCaFile, openSslReason());
    SSL_CTX_set_client_CA_list(native, names);
  } else if (verifies) {
    return failure<TlsContext>(Error("a client CA file is needed to verify client certificates"));
  }
  // A null callback leaves OpenSSL's own verdict standing; acceptAnyCertificate overrides it with
  // success.
  SSL_CTX_set_verify(native, mode, verifies ? nullptr : acceptAnyCertificate);
  return success(std::move(ctx));
}

Result<TlsContext> TlsContextCache::get(const TlsSettings& settings) {
  // The stamps are taken before the files are loaded, so a file replaced during the load shows a
  // different stamp at the next call and is loaded again.
  Stamps now{stampOf(settings.certFile), stampOf(settings.keyFile),
             settings.clientCaFile.empty() ? std::nullopt : stampOf(settings.clientCaFile)};
  if (!settings_ || !(*settings_ == settings) || !(stamps_ == now)) {
    // A failure is kept like a success and repeated until something changes. Replacing made_ drops
    // only the cache's share of the old context; whoever still holds it can go on using it.
    made_ = makeTlsContext(settings);
    settings_ = settings;
    stamps_ = now;
  }
  return made_;
}

MaybeError checkTlsSettings(const TlsSettings& settings) { return makeTlsContext(settings).err; }

}  // namespace dorvik::http

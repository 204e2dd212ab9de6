#include "tls/tls_client.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

namespace zelvane {
namespace {

// Offered in this order. TLS 1.3 suites and TLS 1.2 suites are separate lists in OpenSSL.
constexpr const char* kTls13Suites = "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256";
constexpr const char* kTls12Suites =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-CHACHA20-POLY1305:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-CHACHA20-POLY1305";
constexpr const char* kGroups = "X25519:P-256:P-384";

// Bytes that a megabyte of unprocessed input or unread plaintext may reach before feed() pauses.
constexpr std::size_t kMaxIncoming = 1 << 20;
// The largest record plaintext, and the most a record adds to it among the offered suites
// (TLS 1.2 AES-GCM: 5 header + 8 explicit nonce + 16 tag bytes; TLS 1.3 adds 22).
constexpr std::size_t kMaxRecordPlaintext = 16384;
constexpr std::size_t kRecordOverhead = 29;

Status ensure_openssl() {
  static std::once_flag once;
  static bool ok = false;
  // Before anything else touches OpenSSL, so its configuration file is never read: a system
  // openssl.cnf must not change which suites or versions a session offers.
  std::call_once(once, [] { ok = OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1; });
  if (!ok) return fail("OpenSSL could not be initialised");
  return {};
}

// The library's own messages for the errors queued on this thread, oldest first, then cleared.
std::string openssl_errors() {
  std::string text;
  while (const unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += ", ";
    text += buffer;
  }
  return text;
}

Error openssl_error(std::string fallback) {
  std::string text = openssl_errors();
  return Error(text.empty() ? std::move(fallback) : std::move(text));
}

std::string signature_scheme_list() {
  std::string list;
  for (const SignatureScheme& s : PinVerifier::signature_schemes()) {
    if (!list.empty()) list += ':';
    list += s.name;
  }
  return list;
}

}  // namespace

class TlsClientConfig {
 public:
  TlsClientConfig(SSL_CTX* ctx, std::unique_ptr<PinVerifier> verifier)
      : ctx_(ctx), verifier_(std::move(verifier)) {}
  ~TlsClientConfig() { SSL_CTX_free(ctx_); }
  TlsClientConfig(const TlsClientConfig&) = delete;
  TlsClientConfig& operator=(const TlsClientConfig&) = delete;

  SSL_CTX* ctx() const { return ctx_; }
  const PinVerifier* verifier() const { return verifier_.get(); }

 private:
  SSL_CTX* ctx_;
  std::unique_ptr<PinVerifier> verifier_;  // the verify callback's argument; lives with ctx_
};

struct TlsClient::State {
  TlsClientConfigRef config;
  SSL* ssl = nullptr;
  BIO* rbio = nullptr;  // owned by ssl
  BIO* wbio = nullptr;
  std::optional<Error> rejection;  // why the verifier refused the certificate
  // The outgoing queue: OpenSSL's records are appended here by the write BIO and sent from here.
  // Its capacity is kept, so a stream of large frames reuses one buffer.
  TlsBuffer out;
  std::size_t out_head = 0;
  ~State() { SSL_free(ssl); }
};

namespace {

// The write side is a BIO of our own that appends each record straight to the outgoing queue:
// a memory BIO would copy every byte once more (and zero-fill as it grows) before the socket
// could take it. It never refuses bytes; the queue's limit is kept by write_plaintext.
int outgoing_write(BIO* bio, const char* data, int length) {
  auto* state = static_cast<TlsClient::State*>(BIO_get_data(bio));
  if (length <= 0) return 0;
  if (state->out_head > 0 && state->out_head >= state->out.size() / 2) {
    state->out.erase(state->out.begin(), state->out.begin() + static_cast<std::ptrdiff_t>(state->out_head));
    state->out_head = 0;
  }
  // resize, not insert: the allocator's element-wise construct would copy byte by byte.
  const std::size_t old = state->out.size();
  state->out.resize(old + static_cast<std::size_t>(length));
  std::memcpy(state->out.data() + old, data, static_cast<std::size_t>(length));
  return length;
}

long outgoing_ctrl(BIO*, int command, long, void*) {
  // OpenSSL flushes after each flight of handshake records; the queue has nothing to flush.
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int outgoing_create(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* outgoing_method() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "zelvane outgoing");
    if (m != nullptr) {
      BIO_meth_set_write(m, outgoing_write);
      BIO_meth_set_ctrl(m, outgoing_ctrl);
      BIO_meth_set_create(m, outgoing_create);
    }
    return m;
  }();
  return method;
}

int verify_certificate(X509_STORE_CTX* store, void* arg) {
  const auto* verifier = static_cast<const PinVerifier*>(arg);
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* state = ssl ? static_cast<TlsClient::State*>(SSL_get_app_data(ssl)) : nullptr;
  const auto reject = [&](Error why) {
    if (state) state->rejection = std::move(why);
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  };
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  if (leaf == nullptr) return reject(Error("The receiver presented no certificate"));
  unsigned char* der = nullptr;
  const int len = i2d_X509(leaf, &der);
  if (len <= 0) return reject(openssl_error("The receiver's certificate could not be encoded"));
  auto digest = sha256({der, static_cast<std::size_t>(len)});
  OPENSSL_free(der);
  if (!digest) return reject(digest.error());
  if (auto accepted = verifier->check_server_certificate(*digest); !accepted) {
    return reject(accepted.error());
  }
  return 1;
}

}  // namespace

Result<TlsClientConfigRef> tls_client_config(const Sha256Digest& pin, ObservedSlotRef observed) {
  if (auto ok = ensure_openssl(); !ok) return std::unexpected(ok.error());
  ERR_clear_error();
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) return std::unexpected(openssl_error("Could not create the TLS configuration"));
  auto config = std::make_shared<TlsClientConfig>(
      ctx, std::make_unique<PinVerifier>(PinVerifier{pin, std::move(observed)}));
  const auto check = [](int r, const char* what) -> Status {
    if (r != 1) return std::unexpected(Error(what, openssl_error("OpenSSL refused the setting")));
    return {};
  };
  Status s = check(SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION), "TLS versions");
  if (s) s = check(SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION), "TLS versions");
  if (s) s = check(SSL_CTX_set_ciphersuites(ctx, kTls13Suites), "TLS 1.3 cipher suites");
  if (s) s = check(SSL_CTX_set_cipher_list(ctx, kTls12Suites), "TLS 1.2 cipher suites");
  if (s) s = check(static_cast<int>(SSL_CTX_set1_groups_list(ctx, kGroups)), "key-exchange groups");
  if (s) {
    s = check(static_cast<int>(SSL_CTX_set1_sigalgs_list(ctx, signature_scheme_list().c_str())),
              "signature schemes");
  }
  if (!s) return std::unexpected(s.error());
  // One connection per configuration and nothing to resume: no tickets, no session cache.
  SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  // With SSL_VERIFY_NONE OpenSSL would ignore the callback's refusal.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(ctx, verify_certificate, const_cast<PinVerifier*>(config->verifier()));
  return TlsClientConfigRef(std::move(config));
}

TlsClient::TlsClient(std::unique_ptr<State> state) : state_(std::move(state)) {}
TlsClient::TlsClient(TlsClient&&) noexcept = default;
TlsClient& TlsClient::operator=(TlsClient&&) noexcept = default;
TlsClient::~TlsClient() = default;

Result<TlsClient> TlsClient::open(TlsClientConfigRef config, std::string_view server_name) {
  ERR_clear_error();
  auto state = std::make_unique<State>();
  state->config = std::move(config);
  state->ssl = SSL_new(state->config->ctx());
  if (state->ssl == nullptr) return std::unexpected(openssl_error("Could not create the TLS connection"));
  state->rbio = BIO_new(BIO_s_mem());
  const BIO_METHOD* outgoing = outgoing_method();
  state->wbio = outgoing != nullptr ? BIO_new(outgoing) : nullptr;
  if (state->rbio == nullptr || state->wbio == nullptr) {
    BIO_free(state->rbio);
    BIO_free(state->wbio);
    return std::unexpected(openssl_error("Could not create the TLS buffers"));
  }
  BIO_set_data(state->wbio, state.get());
  // An empty buffer means "more data later", not the end of the stream.
  BIO_set_mem_eof_return(state->rbio, -1);
  SSL_set_bio(state->ssl, state->rbio, state->wbio);
  SSL_set_app_data(state->ssl, state.get());
  SSL_set_connect_state(state->ssl);
  const std::string name(server_name);
  if (SSL_set_tlsext_host_name(state->ssl, name.c_str()) != 1) {
    return std::unexpected(openssl_error("Could not set the TLS server name"));
  }
  TlsClient client(std::move(state));
  // Produces the ClientHello, so outgoing() has it right away.
  if (auto s = client.process(); !s) return std::unexpected(s.error());
  return client;
}

bool TlsClient::is_handshaking() const { return !failed_ && SSL_is_init_finished(state_->ssl) != 1; }

Error TlsClient::fail_with(std::string fallback, int ssl_result) {
  const int code = SSL_get_error(state_->ssl, ssl_result);
  std::string text = openssl_errors();
  // The alert OpenSSL queued for the receiver is in the outgoing queue; it goes with the next
  // flush.
  failed_ = true;
  if (text.empty()) text = code == SSL_ERROR_SYSCALL ? "TLS connection ended unexpectedly" : std::move(fallback);
  const long verify = SSL_get_verify_result(state_->ssl);
  if (verify != X509_V_OK) {
    text += " (";
    text += X509_verify_cert_error_string(verify);
    text += ")";
  }
  if (state_->rejection) return Error(std::move(text), *state_->rejection);
  return Error(std::move(text));
}

Result<std::size_t> TlsClient::feed(std::span<const std::uint8_t> ciphertext) {
  if (failed_) return fail("The TLS connection has failed");
  // After the receiver's close_notify nothing it sends can be read any more; keeping the bytes
  // would only fill the buffer until the session failed for a reason that is not the receiver's.
  if (peer_closed_) return ciphertext.size();
  const std::size_t waiting = BIO_ctrl_pending(state_->rbio) + (plain_.size() - plain_head_);
  if (waiting >= kMaxIncoming || ciphertext.empty()) return std::size_t{0};
  const std::size_t n = std::min(ciphertext.size(), kMaxIncoming - waiting);
  ERR_clear_error();
  const int written = BIO_write(state_->rbio, ciphertext.data(), static_cast<int>(n));
  if (written <= 0) return std::unexpected(openssl_error("Could not buffer received TLS data"));
  return static_cast<std::size_t>(written);
}

Status TlsClient::process() {
  if (failed_) return fail("The TLS connection has failed");
  ERR_clear_error();
  if (SSL_is_init_finished(state_->ssl) != 1) {
    const int r = SSL_do_handshake(state_->ssl);
    if (r != 1) {
      const int code = SSL_get_error(state_->ssl, r);
      if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) return {};
      return std::unexpected(fail_with("TLS handshake failed", r));
    }
  }
  for (;;) {
    if (peer_closed_) return {};
    if (plain_head_ > 0 && plain_head_ == plain_.size()) {
      plain_.clear();
      plain_head_ = 0;
    }
    const std::size_t old = plain_.size();
    plain_.resize(old + kMaxRecordPlaintext);
    const int r = SSL_read(state_->ssl, plain_.data() + old, static_cast<int>(kMaxRecordPlaintext));
    plain_.resize(old + static_cast<std::size_t>(std::max(r, 0)));
    if (r > 0) continue;
    const int code = SSL_get_error(state_->ssl, r);
    if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) return {};
    if (code == SSL_ERROR_ZERO_RETURN) {
      peer_closed_ = true;
      return {};
    }
    return std::unexpected(fail_with("TLS record could not be read", r));
  }
}

Result<std::optional<std::size_t>> TlsClient::read_plaintext(std::span<std::uint8_t> buffer) {
  const std::size_t available = plain_.size() - plain_head_;
  if (available == 0) {
    if (peer_closed_ || buffer.empty()) return std::size_t{0};
    if (failed_) return fail("The TLS connection has failed");
    return std::nullopt;
  }
  const std::size_t n = std::min(available, buffer.size());
  std::memcpy(buffer.data(), plain_.data() + plain_head_, n);
  plain_head_ += n;
  return n;
}

Result<std::size_t> TlsClient::write_plaintext(std::span<const std::uint8_t> data) {
  if (failed_) return fail("The TLS connection has failed");
  if (data.empty()) return std::size_t{0};
  if (close_queued_) return std::unexpected(Error::io(IoKind::broken_pipe, 0, "The TLS connection is closing"));
  if (is_handshaking()) {
    return std::unexpected(Error::io(IoKind::write_zero, 0, "The TLS handshake has not completed"));
  }
  const std::size_t queued = outgoing_size();
  const std::size_t room = queued < outgoing_limit_ ? outgoing_limit_ - queued : 0;
  // The most plaintext whose records, with their overhead, fit in `room`.
  const std::size_t whole = room / (kMaxRecordPlaintext + kRecordOverhead);
  const std::size_t rest = room % (kMaxRecordPlaintext + kRecordOverhead);
  const std::size_t fits = whole * kMaxRecordPlaintext + (rest > kRecordOverhead ? rest - kRecordOverhead : 0);
  const std::size_t n = std::min({data.size(), fits, std::size_t{1} << 30});
  if (n == 0) return std::unexpected(Error::io(IoKind::write_zero, 0, "The TLS outgoing queue is full"));
  // The write BIO cannot refuse bytes, so SSL_write takes all n at once.
  ERR_clear_error();
  const int r = SSL_write(state_->ssl, data.data(), static_cast<int>(n));
  if (r <= 0) return std::unexpected(fail_with("TLS write failed", r));
  return static_cast<std::size_t>(r);
}

std::span<const std::uint8_t> TlsClient::outgoing() const {
  return std::span<const std::uint8_t>(state_->out).subspan(state_->out_head);
}

std::size_t TlsClient::outgoing_size() const { return state_->out.size() - state_->out_head; }

void TlsClient::consume_outgoing(std::size_t n) {
  state_->out_head += std::min(n, outgoing_size());
  if (state_->out_head == state_->out.size()) {
    state_->out.clear();
    state_->out_head = 0;
  }
}

void TlsClient::queue_close_notify() {
  if (failed_ || close_queued_ || SSL_is_init_finished(state_->ssl) != 1) return;
  close_queued_ = true;
  ERR_clear_error();
  SSL_shutdown(state_->ssl);
  ERR_clear_error();
}

std::string TlsClient::cipher_name() const {
  const SSL_CIPHER* cipher = SSL_get_current_cipher(state_->ssl);
  if (cipher == nullptr || is_handshaking()) return {};
  return SSL_CIPHER_standard_name(cipher);
}

std::string TlsClient::protocol_version() const {
  if (is_handshaking()) return {};
  return SSL_get_version(state_->ssl);
}

Result<Sha256Digest> sha256(std::span<const std::uint8_t> data) {
  if (auto ok = ensure_openssl(); !ok) return std::unexpected(ok.error());
  Sha256Digest digest{};
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &len, EVP_sha256(), nullptr) != 1 ||
      len != digest.size()) {
    return std::unexpected(openssl_error("SHA-256 failed"));
  }
  return digest;
}

Status random_bytes(std::span<std::uint8_t> out) {
  if (auto ok = ensure_openssl(); !ok) return std::unexpected(ok.error());
  ERR_clear_error();
  if (!out.empty() && RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    return std::unexpected(openssl_error("The secure random source failed"));
  }
  return {};
}

}  // namespace zelvane

/*
 * Wraps an OpenSSL client connection so that each call makes one attempt and returns a Step
 * telling a non-blocking caller what to wait for. Create builds a context and a connection with
 * certificate and name checks on, Handshake is repeated until Done, then Read and Write move data,
 * and Shutdown comes before Destroy. OpenSSL keeps its errors in a queue per thread, so operations
 * empty it before they start and again after a failure. Calls that may write to the socket hold
 * SIGPIPE back meanwhile.
 */
#include <platform/tls.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <ctime>

namespace ptls {

struct Session {
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    std::string host;  // the name the certificate must carry
};

namespace {

// Reports the oldest queued error, the one nearest the cause, and drops the rest so they cannot
// colour a later call.
std::string LastError(const char* what) {
    std::string text = what;
    unsigned long e = ERR_get_error();
    if (e) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        text += ": ";
        text += buf;
    }
    ERR_clear_error();
    return text;
}

// Must directly follow the failed call on the same thread, because SSL_get_error also looks at the
// thread's error queue and the system-error case reads errno.
Step StepOf(Session* s, int rc) {
    switch (SSL_get_error(s->ssl, rc)) {
        case SSL_ERROR_WANT_READ: return Step::WantRead;
        case SSL_ERROR_WANT_WRITE: return Step::WantWrite;
        case SSL_ERROR_ZERO_RETURN: return Step::Closed;
        case SSL_ERROR_SYSCALL:
            ERR_clear_error();
            return (errno == EAGAIN || errno == EINTR) ? Step::WantRead : Step::Closed;
        default: ERR_clear_error(); return Step::Failed;
    }
}

// Writes to a peer that has gone would raise SIGPIPE, which ends the program; the signal is held
// back on this thread during the call and a SIGPIPE it raised is taken off again.
class HoldSigpipe {
public:
    HoldSigpipe() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE that was already pending belongs to someone else, so the destructor leaves it
        // in place.
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~HoldSigpipe() {
        if (!wasPending_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                // The signal has to be taken while still blocked: restoring the mask first would
                // deliver it. The zero timeout keeps this from waiting, and errno is kept for the
                // code that looks at the failed write.
                timespec zero{0, 0};
                int saved = errno;
                sigtimedwait(&pipe_, nullptr, &zero);
                errno = saved;
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    sigset_t pipe_;
    sigset_t old_;
    bool wasPending_ = false;
};

// Why the server's certificate was refused, in the user's words.
std::string VerifyReason(long verify, const char* host) {
    switch (verify) {
        case X509_V_ERR_CERT_HAS_EXPIRED: return "the server's certificate has expired";
        case X509_V_ERR_CERT_NOT_YET_VALID: return "the server's certificate is not valid yet";
        case X509_V_ERR_CERT_REVOKED: return "the server's certificate has been revoked";
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return std::string("the server's certificate is for another name than ") + host;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
            return "the server's certificate is self-signed: no trusted authority vouches for it";
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
            return "the server's certificate was issued by an authority this computer does not trust";
        default:
            return std::string("the server's certificate is not trusted: ") + X509_verify_cert_error_string(verify);
    }
}

// Whether the handshake failed because the server speaks only a version below the lowest we take.
bool OldProtocol() {
    // Drops entries that do not match and leaves a matching one in the queue; Handshake clears
    // what remains.
    for (unsigned long e; (e = ERR_peek_error()) != 0; ERR_get_error()) {
        const int reason = ERR_GET_REASON(e);
        if (reason == SSL_R_UNSUPPORTED_PROTOCOL || reason == SSL_R_TLSV1_ALERT_PROTOCOL_VERSION ||
            reason == SSL_R_NO_PROTOCOLS_AVAILABLE || reason == SSL_R_UNKNOWN_SSL_VERSION)
            return true;
    }
    return false;
}

}  // namespace

void Initialize() { OPENSSL_init_ssl(0, nullptr); }

// The descriptor stays the caller's: SSL_set_fd attaches it without taking ownership, so Destroy
// does not close it.
Session* Create(int fd, const char* hostName, std::string& error) {
    if (!hostName || !*hostName) {
        error = "a TLS connection needs the server's host name";
        return nullptr;
    }
    auto* s = new Session;
    s->ctx = SSL_CTX_new(TLS_client_method());
    if (!s->ctx) {
        error = LastError("cannot create the TLS context");
        Destroy(s);
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(s->ctx, TLS1_2_VERSION);
    // For a client, SSL_VERIFY_PEER makes a failed check end the handshake; the null callback
    // means no verdict is overridden.
    SSL_CTX_set_verify(s->ctx, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_default_verify_paths(s->ctx) != 1) {
        error = LastError("cannot load the system's trusted certificates");
        Destroy(s);
        return nullptr;
    }
    // Write may take only part of the data, so callers go on from `count`. A repeated write may
    // also pass the same bytes from another address, which OpenSSL would otherwise refuse.
    SSL_CTX_set_mode(s->ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
    s->ssl = SSL_new(s->ctx);
    // The host name is given twice for two purposes: the first call sends it so the server can
    // pick its certificate, the second sets the name that certificate is checked against.
    if (!s->ssl || SSL_set_fd(s->ssl, fd) != 1 || SSL_set_tlsext_host_name(s->ssl, hostName) != 1 ||
        SSL_set1_host(s->ssl, hostName) != 1) {
        error = LastError("cannot set up the TLS connection");
        Destroy(s);
        return nullptr;
    }
    // A wildcard must fill its whole label: "*.example.org" can match, "w*.example.org" cannot.
    SSL_set_hostflags(s->ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    s->host = hostName;
    SSL_set_connect_state(s->ssl);
    return s;
}

// Accepts null and half-built sessions, which Create relies on when a step fails. It sends no
// close notification; Shutdown does that.
void Destroy(Session* s) {
    if (!s) return;
    if (s->ssl) SSL_free(s->ssl);
    if (s->ctx) SSL_CTX_free(s->ctx);
    delete s;
}

Step Handshake(Session* s, std::string& error) {
    ERR_clear_error();
    HoldSigpipe hold;
    int rc = SSL_do_handshake(s->ssl);
    if (rc == 1) return Step::Done;
    int e = SSL_get_error(s->ssl, rc);
    if (e == SSL_ERROR_WANT_READ) return Step::WantRead;
    if (e == SSL_ERROR_WANT_WRITE) return Step::WantWrite;
    // The verification result is asked first because it names the exact cause. It stays X509_V_OK
    // when the handshake failed for another reason, such as the protocol version.
    long verify = SSL_get_verify_result(s->ssl);
    if (verify != X509_V_OK) {
        error = VerifyReason(verify, s->host.c_str());
    } else if (OldProtocol()) {
        error = "the server offers only an old version of TLS, and TLS 1.2 is the oldest accepted";
    } else {
        error = LastError("the TLS handshake failed");
    }
    ERR_clear_error();
    return Step::Failed;
}

Step Read(Session* s, void* buf, size_t len, size_t& count) {
    count = 0;
    ERR_clear_error();
    int rc = SSL_read_ex(s->ssl, buf, len, &count);
    return rc == 1 ? Step::Done : StepOf(s, rc);
}

Step Write(Session* s, const void* data, size_t len, size_t& count) {
    count = 0;
    ERR_clear_error();
    HoldSigpipe hold;
    int rc = SSL_write_ex(s->ssl, data, len, &count);
    return rc == 1 ? Step::Done : StepOf(s, rc);
}

// Callers should look here before waiting on the descriptor: bytes already decrypted no longer
// make the socket readable, so a wait could hang with data at hand.
size_t Pending(Session* s) { return s ? size_t(SSL_pending(s->ssl)) : 0; }

void Shutdown(Session* s) {
    HoldSigpipe hold;
    // SSL_shutdown is an error during a handshake, so an unfinished session sends nothing. The
    // result is ignored, as the peer may be gone.
    if (s && s->ssl && SSL_is_init_finished(s->ssl)) SSL_shutdown(s->ssl);
    ERR_clear_error();
}

}  // namespace ptls

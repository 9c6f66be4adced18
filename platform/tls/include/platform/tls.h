// A TLS client session on a connected, non-blocking TCP descriptor. The peer's certificate chain is
// verified against the system's trust store (SSL_CERT_FILE / SSL_CERT_DIR may point elsewhere, as
// OpenSSL allows) and its name must match the host name; there is no way to turn either off and no
// session without a host name. No client certificate is offered. TLS 1.2 is the lowest version.
#pragma once

#include <cstddef>
#include <string>

namespace ptls {

struct Session;

// What an operation needs before it can go on.
enum class Step { Done, WantRead, WantWrite, Closed, Failed };

// Sets the library up now rather than at the first session. Its clean-up at exit then runs after
// the clean-up of anything set up later, such as what stops the sessions still open at exit.
void Initialize();

// Null (with a reason in `error`) when the host name is empty or the library cannot set up.
Session* Create(int fd, const char* hostName, std::string& error);
void Destroy(Session* session);

// One attempt; WantRead/WantWrite say which readiness to wait for before the next attempt.
Step Handshake(Session* session, std::string& error);

// One read or write. `count` is what was transferred when the step is Done.
Step Read(Session* session, void* buf, size_t len, size_t& count);
Step Write(Session* session, const void* data, size_t len, size_t& count);

// Decrypted bytes buffered in the session.
size_t Pending(Session* session);
// Sends the close notification (once, without waiting for the peer's).
void Shutdown(Session* session);

}  // namespace ptls

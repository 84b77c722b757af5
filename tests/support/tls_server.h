// HTTPS for the tests: certificates made by the test with the openssl command,
// and a server on 127.0.0.1 (openssl s_server -HTTP) that answers from the
// files of a folder over TLS. Linux only.
#pragma once

#include <sys/types.h>

#include <string>

// Made in `folder`: "ca.pem", an authority the test trusts; "server.pem"
// (with "server.key") for 127.0.0.1, signed by it; "other-name.pem" for
// another host name, signed by it; "untrusted.pem" for 127.0.0.1, signed by
// an authority nobody trusts. False, with a message on standard error, when
// any of them could not be made.
bool makeTestCertificates(const std::string& folder);

class TlsFileServer {
 public:
  TlsFileServer() = default;
  TlsFileServer(const TlsFileServer&) = delete;
  TlsFileServer& operator=(const TlsFileServer&) = delete;
  ~TlsFileServer();

  // Writes the answer to "GET /<name>" into `folder`: `body` with its length.
  static bool serve(const std::string& folder, const std::string& name, const std::string& body);
  // Answers from the files of `folder` on an ephemeral port of 127.0.0.1 with
  // the certificate `cert` (a PEM file whose key is `key`). False when the
  // server did not start.
  bool start(const std::string& folder, const std::string& cert, const std::string& key);
  // "https://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path) const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

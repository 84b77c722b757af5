/*
 * Makes short-lived certificates with the openssl command and runs openssl s_server as a child
 * process that answers HTTPS requests from the files of a folder. A TlsFileServer keeps the
 * child's process id and the port found in its log, and ends the child when it is destroyed. start
 * has to succeed before url gives a usable address, whereas serve only writes a file and needs no
 * running server.
 */
#include "tls_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "run.h"

namespace {

// Runs in `folder`, so the file names in `args` can be relative to it. `args` must not be empty,
// as its first element names the subcommand in the message.
bool openssl(const std::string& folder, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult result = runCaptured(argv, folder, {}, {}, "", 60);
  if (result.started && result.exitCode == 0) return true;
  std::fprintf(stderr, "makeTestCertificates: openssl %s failed in %s\n", args[0].c_str(),
               folder.c_str());
  return false;
}

// A key and a certificate for `name` (a subjectAltName such as "IP:127.0.0.1")
// signed by the authority `ca`.
bool makeServerCertificate(const std::string& folder, const std::string& ca, const std::string& out,
                           const std::string& name) {
  // The name goes into an extension file because x509 -req does not take extensions over from the
  // request by default. The key and request must exist before the signing step, and && stops at
  // the first failure.
  return writeFile(folder + "/" + out + ".ext", "subjectAltName=" + name + "\n") &&
         openssl(folder, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", out + ".key", "-out",
                          out + ".csr", "-subj", "/CN=pellorin test server"}) &&
         openssl(folder,
                 {"x509", "-req", "-in", out + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
                  "-CAcreateserial", "-out", out + ".pem", "-days", "2", "-extfile", out + ".ext"});
}

bool makeAuthority(const std::string& folder, const std::string& name) {
  // -x509 makes a self-signed certificate instead of a request, and -nodes leaves the key
  // unencrypted so that no passphrase is asked for.
  return openssl(folder,
                 {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out",
                  name + ".pem", "-days", "2", "-subj", "/CN=pellorin test authority " + name});
}

}  // namespace

bool makeTestCertificates(const std::string& folder) {
  // The authorities come first because their keys sign the rest. "other-name" differs from
  // "server" in its host name and "untrusted" in its signer, so a client refusing one of them has
  // a single reason.
  return makeAuthority(folder, "ca") && makeAuthority(folder, "nobody") &&
         makeServerCertificate(folder, "ca", "server", "IP:127.0.0.1") &&
         makeServerCertificate(folder, "ca", "other-name", "DNS:other.example") &&
         makeServerCertificate(folder, "nobody", "untrusted", "IP:127.0.0.1");
}

TlsFileServer::~TlsFileServer() {
  // Without this check, kill with -1 would signal every process the user may signal. waitpid then
  // reaps the child so that no zombie stays behind.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool TlsFileServer::start(const std::string& folder, const std::string& cert,
                          const std::string& key) {
  const std::string log = folder + "/.s_server.log";
  std::remove(log.c_str());  // an earlier server's port must not be read
  // Built before fork: the child of a process with threads makes only
  // async-signal-safe calls.
  std::vector<std::string> args = {"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
                                   cert,      "-key",     key,       "-HTTP"};
  // These pointers lead into the strings of args, which must stay unchanged until the exec.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // The log is opened before chdir because its path may be relative to the caller's folder. A
    // relative `cert` or `key`, however, is looked up in `folder`.
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || chdir(folder.c_str()) != 0 || dup2(out, STDOUT_FILENO) < 0 ||
        dup2(out, STDERR_FILENO) < 0)
      _exit(127);
    execvp("openssl", argv.data());
    _exit(127);
  }
  if (pid_ < 0) return false;
  // s_server says which port it took: "ACCEPT 127.0.0.1:<port>".
  for (int waited = 0; waited < 200; ++waited) {
    const std::string text = readFile(log);
    const size_t at = text.find("ACCEPT 127.0.0.1:");
    if (at != std::string::npos) {
      port_ = std::atoi(text.c_str() + at + 17);
      return port_ > 0;
    }
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      // The child has ended and been reaped, so its number may be reused and the destructor must
      // not signal it.
      pid_ = -1;
      return false;
    }
    // 200 rounds of 50 ms give the server about 10 seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// s_server -HTTP sends the file as the complete response, so the status line and headers are
// stored ahead of the body.
bool TlsFileServer::serve(const std::string& folder, const std::string& name,
                          const std::string& body) {
  // With its length given, the end of the body is no matter of how the
  // connection is closed (Wine's Schannel misses s_server's closing).
  return writeFile(folder + "/" + name,
                   "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

std::string TlsFileServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

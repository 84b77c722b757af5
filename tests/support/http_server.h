// A small HTTP/1.1 server on 127.0.0.1 that the tests fill with routes (covers,
// redirects, a response that never finishes) and then ask how often each path
// was requested. One thread per connection; every response closes its
// connection.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TestHttpServer {
 public:
  TestHttpServer() = default;
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;
  ~TestHttpServer();

  // Listens on an ephemeral port of 127.0.0.1. False when that fails.
  bool start();
  // Closes the listening socket and every connection, also stalled ones, and
  // waits for all threads. Safe to call more than once.
  void stop();

  int port() const;
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path) const;

  // Routes match the request target exactly, query included. Setting a route
  // again replaces it.
  void serve(const std::string& path, int status, const std::string& contentType, std::string body);
  void redirect(const std::string& path, const std::string& location, int status = 302);
  // Answers 200 with "Content-Length: 1000000", then sends nothing until stop().
  void stallAfterHeaders(const std::string& path);
  // Reads the request and answers nothing at all until stop().
  void neverAnswer(const std::string& path);
  // Answers 200 with `body`, `bytesPerSecond` bytes a second.
  void trickle(const std::string& path, const std::string& contentType, std::string body,
               int bytesPerSecond);

  // How many requests (any method) asked for `path`.
  int hits(const std::string& path) const;

 private:
  struct Route {
    enum Kind { kBody, kRedirect, kStall, kSilent, kTrickle } kind = kBody;
    int status = 200;
    int bytesPerSecond = 0;
    std::string contentType;
    std::string location;
    // Shared so that a large body is not copied for every request.
    std::shared_ptr<const std::string> body;
  };

  void acceptConnections();
  void handleConnection(int fd);
  bool routeFor(const std::string& path, Route& route);
  void waitForStop();
  // Waits until stop() or for `milliseconds`; true when stopped.
  bool stoppedWithin(int milliseconds);
  void closeConnection(int fd);

  int listenFd_ = -1;
  int port_ = 0;
  std::thread acceptThread_;

  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::map<std::string, Route> routes_;
  std::map<std::string, int> hits_;
  std::vector<int> openConnections_;
  std::vector<std::thread> connectionThreads_;
};

/*
 * Runs a loopback HTTP server inside the test process. One thread accepts connections and starts
 * another for each, which reads a single request head, looks the target up in the route table and
 * plays the scripted answer. Tests fill the table and read hit counts from outside, so routes,
 * counters, open descriptors, connection threads and the stop flag share one mutex. start() has to
 * succeed before url() gives a usable address. stop() raises the flag, shuts the sockets down to
 * wake blocked threads, then joins them; stalled and trickled answers wait on a condition
 * variable, so it cuts them short too.
 */
#include "http_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {

// An unlisted code still gets a phrase, so a route may use another status; clients go by the
// number.
const char* reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// MSG_NOSIGNAL: a client that hangs up early must not kill the test with SIGPIPE.
bool sendAll(int fd, const char* data, size_t size) {
  // send may take only part of the data: if it accepts 4096 of 10000 bytes, the next round offers
  // the remaining 5904.
  while (size > 0) {
    ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

bool sendAll(int fd, const std::string& data) { return sendAll(fd, data.data(), data.size()); }

// Reads up to the end of the request head; false when the client went away
// or sent something too large to be a request of ours.
bool readRequestHead(int fd, std::string& head) {
  char buffer[4096];
  // The whole head is searched each time because the blank line can be split across two reads.
  // Bytes behind it stay in head and are ignored.
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (head.size() > 65536) return false;
    ssize_t count = recv(fd, buffer, sizeof buffer, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    head.append(buffer, static_cast<size_t>(count));
  }
  return true;
}

// "GET /path HTTP/1.1" -> method and target.
bool parseRequestLine(const std::string& head, std::string& method, std::string& target) {
  size_t lineEnd = head.find("\r\n");
  std::string line = head.substr(0, lineEnd);
  size_t firstSpace = line.find(' ');
  if (firstSpace == std::string::npos) return false;
  size_t secondSpace = line.find(' ', firstSpace + 1);
  if (secondSpace == std::string::npos) return false;
  method = line.substr(0, firstSpace);
  // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
  // index 4, query included.
  target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  return !method.empty() && !target.empty();
}

std::string responseHead(int status, const std::string& contentType, size_t contentLength,
                         const std::string& location) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
  if (!contentType.empty()) head += "Content-Type: " + contentType + "\r\n";
  if (!location.empty()) head += "Location: " + location + "\r\n";
  // The length is sent even when the body is withheld, as for HEAD or a stalled route.
  head += "Content-Length: " + std::to_string(contentLength) + "\r\n";
  head += "Connection: close\r\n\r\n";
  return head;
}

// Closing with unread input would reset the connection and could cut off the
// response; let the client read to the end and hang up first.
void finishGracefully(int fd) {
  shutdown(fd, SHUT_WR);
  // The timeout applies to each recv, so a client that neither sends nor hangs up holds this
  // thread for about two seconds.
  timeval timeout = {2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  char buffer[4096];
  while (recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
}

}  // namespace

TestHttpServer::~TestHttpServer() { stop(); }

bool TestHttpServer::start() {
  // A descriptor of -1 means not running. stop() restores it, so the server can be started again
  // afterwards.
  if (listenFd_ != -1) return false;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname then writes the chosen one back into
  // address.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(fd);
    return false;
  }
  port_ = ntohs(address.sin_port);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared before the accept thread exists, or a restarted server would quit at its first
    // connection.
    stopping_ = false;
  }
  listenFd_ = fd;
  acceptThread_ = std::thread(&TestHttpServer::acceptConnections, this);
  return true;
}

void TestHttpServer::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Setting the flag under the lock means no waiter can miss the wake-up. A connection accepted
    // around this moment is either registered already and shut down here, or closed by the accept
    // thread when it sees the flag.
    stopping_ = true;
    // Wakes connection threads blocked in recv or send; each closes its own.
    for (int fd : openConnections_) shutdown(fd, SHUT_RDWR);
  }
  stopped_.notify_all();
  if (listenFd_ != -1) shutdown(listenFd_, SHUT_RDWR);  // ends the blocked accept
  // Joined before the descriptor is closed, so its number cannot be reused while accept4 still
  // works on it.
  if (acceptThread_.joinable()) acceptThread_.join();
  if (listenFd_ != -1) {
    close(listenFd_);
    listenFd_ = -1;
  }
  // No thread is added any more: the accept thread has ended.
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    threads.swap(connectionThreads_);
  }
  // Joined without the lock, because each connection thread needs it in closeConnection before it
  // can end.
  for (std::thread& thread : threads) thread.join();
}

int TestHttpServer::port() const { return port_; }

std::string TestHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void TestHttpServer::serve(const std::string& path, int status, const std::string& contentType,
                           std::string body) {
  Route route;
  route.kind = Route::kBody;
  route.status = status;
  route.contentType = contentType;
  // A request in progress holds its own reference to the body, so replacing the route does not
  // disturb it.
  route.body = std::make_shared<const std::string>(std::move(body));
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[path] = route;
}

void TestHttpServer::redirect(const std::string& path, const std::string& location, int status) {
  Route route;
  route.kind = Route::kRedirect;
  route.status = status;
  route.location = location;
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[path] = route;
}

void TestHttpServer::stallAfterHeaders(const std::string& path) {
  Route route;
  // No body is set for this kind, so handleConnection must not dereference it.
  route.kind = Route::kStall;
  route.contentType = "application/octet-stream";
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[path] = route;
}

void TestHttpServer::neverAnswer(const std::string& path) {
  Route route;
  route.kind = Route::kSilent;
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[path] = route;
}

void TestHttpServer::trickle(const std::string& path, const std::string& contentType,
                             std::string body, int bytesPerSecond) {
  Route route;
  route.kind = Route::kTrickle;
  route.contentType = contentType;
  route.body = std::make_shared<const std::string>(std::move(body));
  // Used as a divisor, so it must not be zero: 10 gives a pause of 100 ms per byte, and a value
  // above 1000 gives none.
  route.bytesPerSecond = bytesPerSecond;
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[path] = route;
}

int TestHttpServer::hits(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = hits_.find(path);
  return found == hits_.end() ? 0 : found->second;
}

void TestHttpServer::acceptConnections() {
  for (;;) {
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      if (fd >= 0) close(fd);
      return;
    }
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    // Registered before its thread can take the lock, so closeConnection finds the descriptor in
    // the list. Finished threads stay in connectionThreads_ until stop() joins them.
    openConnections_.push_back(fd);
    connectionThreads_.emplace_back(&TestHttpServer::handleConnection, this, fd);
  }
}

bool TestHttpServer::routeFor(const std::string& path, Route& route) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counted before the lookup, so requests for unknown paths show up in hits() as well.
  ++hits_[path];
  auto found = routes_.find(path);
  if (found == routes_.end()) return false;
  route = found->second;
  return true;
}

void TestHttpServer::waitForStop() {
  std::unique_lock<std::mutex> lock(mutex_);
  stopped_.wait(lock, [this] { return stopping_; });
}

bool TestHttpServer::stoppedWithin(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Returns the flag itself, so false means the full time has passed.
  return stopped_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                           [this] { return stopping_; });
}

void TestHttpServer::closeConnection(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  openConnections_.erase(std::remove(openConnections_.begin(), openConnections_.end(), fd),
                         openConnections_.end());
  // Closed under the same lock as the removal; otherwise stop() could shut down a number the
  // kernel had already given to another descriptor.
  close(fd);
}

void TestHttpServer::handleConnection(int fd) {
  std::string request, method, target;
  if (!readRequestHead(fd, request) || !parseRequestLine(request, method, target)) {
    closeConnection(fd);
    return;
  }
  Route route;
  // Looked up before the method is checked, so a request refused with 405 is counted too.
  bool known = routeFor(target, route);
  bool head = method == "HEAD";
  if (method != "GET" && !head) {
    std::string body = "method not allowed\n";
    sendAll(fd, responseHead(405, "text/plain", body.size(), "") + body);
  } else if (!known) {
    std::string body = "not found\n";
    sendAll(fd, responseHead(404, "text/plain", body.size(), ""));
    if (!head) sendAll(fd, body);
  } else if (route.kind == Route::kStall) {
    sendAll(fd, responseHead(200, route.contentType, 1000000, ""));
    if (!head) waitForStop();
  } else if (route.kind == Route::kSilent) {
    waitForStop();
  } else if (route.kind == Route::kTrickle) {
    const std::string& body = *route.body;
    // For HEAD the loop never starts. Otherwise each byte follows its own pause: 12 bytes at 4 a
    // second take 12 times 250 ms, about 3 seconds.
    bool sending = sendAll(fd, responseHead(200, route.contentType, body.size(), "")) && !head;
    for (size_t at = 0; sending && at < body.size(); ++at)
      sending = !stoppedWithin(1000 / route.bytesPerSecond) && sendAll(fd, body.substr(at, 1));
  } else if (route.kind == Route::kRedirect) {
    sendAll(fd, responseHead(route.status, "", 0, route.location));
  } else {
    const std::string& body = *route.body;
    if (sendAll(fd, responseHead(route.status, route.contentType, body.size(), "")) && !head) {
      sendAll(fd, body);
    }
  }
  finishGracefully(fd);
  closeConnection(fd);
}

// Smoke checks of the test helpers themselves.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "http_server.h"
#include "run.h"

namespace {

// Returns a connected IPv4 loopback socket that the caller must close, or -1 when the connection
// is refused. The port is given in host order and converted here.
int connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends one request and returns the whole response, up to the server's close.
std::string fetch(int port, const std::string& method, const std::string& path) {
  int fd = connectTo(port);
  if (fd < 0) return "";
  std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // With MSG_NOSIGNAL, a peer that has already closed makes send fail instead of raising SIGPIPE,
  // which would end the whole test program.
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string response;
  char buffer[4096];
  // The request does not ask for the connection to be closed, so the loop relies on the server
  // closing it after one response. Only then does recv return 0.
  ssize_t count;
  while ((count = recv(fd, buffer, sizeof buffer, 0)) > 0) response.append(buffer, count);
  close(fd);
  return response;
}

// compare limits the count to the length of the text, so a shorter text, such as the empty one
// from a failed fetch, simply compares unequal.
bool startsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

}  // namespace

TEST(TestHttpServer, ServesRoutesRedirectsAndMissingPaths) {
  TestHttpServer server;
  ASSERT_TRUE(server.start());
  // The query is part of the route: the same path without "?size=1" is expected to give a 404
  // further down.
  server.serve("/cover.jpg?size=1", 200, "image/jpeg", "JPEGDATA");
  server.redirect("/old", server.url("/cover.jpg?size=1"));

  std::string cover = fetch(server.port(), "GET", "/cover.jpg?size=1");
  EXPECT_TRUE(startsWith(cover, "HTTP/1.1 200 OK\r\n"));
  EXPECT_NE(cover.find("Content-Type: image/jpeg\r\n"), std::string::npos);
  EXPECT_NE(cover.find("\r\n\r\nJPEGDATA"), std::string::npos);

  std::string head = fetch(server.port(), "HEAD", "/cover.jpg?size=1");
  // HEAD must announce the length a GET would deliver, the 8 bytes of JPEGDATA, but send no body.
  EXPECT_NE(head.find("Content-Length: 8\r\n"), std::string::npos);
  EXPECT_EQ(head.find("JPEGDATA"), std::string::npos);

  std::string moved = fetch(server.port(), "GET", "/old");
  EXPECT_TRUE(startsWith(moved, "HTTP/1.1 302 Found\r\n"));
  EXPECT_NE(moved.find("Location: " + server.url("/cover.jpg?size=1") + "\r\n"), std::string::npos);

  EXPECT_TRUE(startsWith(fetch(server.port(), "GET", "/cover.jpg"), "HTTP/1.1 404 "));
  // The two hits are the GET and the HEAD. fetch does not follow the redirect from "/old", and the
  // request without the query counts as another path.
  EXPECT_EQ(server.hits("/cover.jpg?size=1"), 2);
  EXPECT_EQ(server.hits("/old"), 1);
  EXPECT_EQ(server.hits("/never"), 0);
}

TEST(TestHttpServer, StopEndsStalledAndAbandonedResponses) {
  TestHttpServer server;
  ASSERT_TRUE(server.start());
  server.stallAfterHeaders("/slow");
  // 50 MiB is meant to exceed what the socket buffers take, so the server is still sending when
  // the client goes away.
  server.serve("/big", 200, "application/octet-stream", std::string(50 * 1024 * 1024, 'x'));

  int abandoned = connectTo(server.port());
  std::string request = "GET /big HTTP/1.1\r\n\r\n";
  send(abandoned, request.data(), request.size(), MSG_NOSIGNAL);
  char buffer[1024];
  // Waiting for the first bytes makes sure the response is under way before the connection is
  // dropped.
  EXPECT_GT(recv(abandoned, buffer, sizeof buffer, 0), 0);
  close(abandoned);

  int stalled = connectTo(server.port());
  request = "GET /slow HTTP/1.1\r\n\r\n";
  send(stalled, request.data(), request.size(), MSG_NOSIGNAL);
  ssize_t count = recv(stalled, buffer, sizeof buffer - 1, 0);
  ASSERT_GT(count, 0);
  // The headers promise a body that does not follow, so this connection is still open and
  // unfinished when stop is called.
  EXPECT_NE(std::string(buffer, count).find("Content-Length: 1000000"), std::string::npos);

  auto before = std::chrono::steady_clock::now();
  server.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
  // A result of 0 is an orderly end of the stream: stop closed the connection, and no body byte
  // came after the headers.
  EXPECT_EQ(recv(stalled, buffer, sizeof buffer, 0), 0);
  close(stalled);
}

TEST(RunCaptured, FeedsInputCapturesOutputAndSetsTheEnvironment) {
  std::string dir = makeTempDir("pellorin-support-");
  ASSERT_FALSE(dir.empty());
  // cat ends only because standard input is closed after "there\n"; otherwise the later commands
  // would not run. The shell prints "no-home" only if HOME is really gone from its environment,
  // and pwd shows that it was started in dir.
  RunResult result = runCaptured(
      {"/bin/sh", "-c", "echo hi; cat; echo \"$PELLORIN_SMOKE ${HOME:-no-home}\"; pwd; exit 3"},
      dir, {{"PELLORIN_SMOKE", "set"}}, {"HOME"}, "there\n");
  EXPECT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.out, "hi\nthere\nset no-home\n" + dir + "\n");
  // rmdir is enough here, as the commands leave no files in the folder.
  rmdir(dir.c_str());
}

TEST(RunCaptured, KillsAProgramThatRunsTooLong) {
  auto before = std::chrono::steady_clock::now();
  // The limit of 1 second is well below the 10 of sleep, and the 5 allowed below lie between them,
  // so waiting for sleep to finish would fail the test.
  RunResult result = runCaptured({"sleep", "10"}, ".", {}, {}, "", 1);
  EXPECT_TRUE(result.started);
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

// Two causes must both show as not started, rather than as an exit code: a name that is not on the
// PATH, and an existing program whose working folder cannot be entered.
TEST(RunCaptured, ReportsAProgramThatCannotStart) {
  EXPECT_FALSE(runCaptured({"pellorin-no-such-program"}, ".", {}, {}, "").started);
  EXPECT_FALSE(runCaptured({"/bin/sh"}, "/no/such/folder", {}, {}, "").started);
}

TEST(TestMedia, MakesMediaAndReadsTagsBack) {
  std::string dir = makeTempDir("pellorin-media-");
  ASSERT_TRUE(makeTestMedia(dir));
  // Joins the audio of tone1.mp3 and the picture of cover.png without encoding either again. The
  // names are relative because ffmpeg runs in dir. The "-metadata:s:v" options apply to the
  // picture stream, where the title becomes the picture's description and the comment its type,
  // the two values probeTags must return.
  RunResult tagging = runCaptured({"ffmpeg",
                                   "-nostdin",
                                   "-loglevel",
                                   "error",
                                   "-i",
                                   "tone1.mp3",
                                   "-i",
                                   "cover.png",
                                   "-map",
                                   "0",
                                   "-map",
                                   "1",
                                   "-c",
                                   "copy",
                                   "-id3v2_version",
                                   "3",
                                   "-metadata",
                                   "title=Tone: One",
                                   "-metadata",
                                   "artist=Sine",
                                   "-metadata",
                                   "album=Tones",
                                   "-metadata",
                                   "track=1",
                                   "-metadata:s:v",
                                   "title=Album cover",
                                   "-metadata:s:v",
                                   "comment=Cover (front)",
                                   "tagged.mp3"},
                                  dir, {}, {}, "");
  ASSERT_EQ(tagging.exitCode, 0);

  Tags tags = probeTags(dir + "/tagged.mp3");
  EXPECT_TRUE(tags.ok);
  EXPECT_EQ(tags.title, "Tone: One");
  EXPECT_EQ(tags.artist, "Sine");
  EXPECT_EQ(tags.album, "Tones");
  EXPECT_EQ(tags.track, "1");
  EXPECT_TRUE(tags.hasPicture);
  EXPECT_EQ(tags.pictureComment, "Cover (front)");
  EXPECT_EQ(tags.pictureTitle, "Album cover");

  // ok separates a file that was read and has no picture from one that could not be read at all,
  // like the missing file below.
  Tags plain = probeTags(dir + "/tone2.mp3");
  EXPECT_TRUE(plain.ok);
  EXPECT_FALSE(plain.hasPicture);
  EXPECT_FALSE(probeTags(dir + "/missing.mp3").ok);

  runCaptured({"rm", "-rf", dir}, ".", {}, {}, "");
}

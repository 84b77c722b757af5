// Covers over HTTPS, end to end. On Linux the program runs in a private mount
// namespace where /etc/ssl/certs holds the test's own authority alone: it
// trusts that and nothing of this machine's. Under Wine, Schannel checks no
// certificate at all with our options (measured), so there only the arriving
// side can be shown; the refusing side is Linux's, with the same options.
#include "e2e_fixture.h"
#include "tls_server.h"

namespace {

class HttpsCovers : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    tls_ = root_ + "/tls";
    fs::create_directories(tls_ + "/www");
    fs::create_directories(tls_ + "/trust");
    ASSERT_TRUE(makeTestCertificates(tls_));
    ASSERT_TRUE(TlsFileServer::serve(tls_ + "/www", "cover.jpg", readFile(media("cover.jpg"))));
    fs::copy_file(tls_ + "/ca.pem", tls_ + "/trust/ca-certificates.crt");
  }

  // What starts the program with only the test's authority trusted; empty
  // under Wine. False when this machine allows no private mount namespace.
  bool trustOnlyTheTestAuthority(std::vector<std::string>& wrapper) {
    if (target().windows) return true;
    wrapper = {
        "unshare",      "--mount", "sh", "-c", "mount --bind \"$0\" /etc/ssl/certs && exec \"$@\"",
        tls_ + "/trust"};
    std::vector<std::string> probe = wrapper;
    probe.push_back("true");
    RunResult result = runCaptured(probe, root_, {}, {}, "", 60);
    return result.started && result.exitCode == 0;
  }

  // Rips one video whose cover `server` serves, and returns the output.
  RunResult ripWithCoverFrom(const TlsFileServer& server, const std::vector<std::string>& wrapper) {
    addVideo("https://www.youtube.com/watch?v=tls", "Band", "Secure", media("tone1.mp3"),
             server.url("/cover.jpg"));
    return run("https://www.youtube.com/watch?v=tls end", {}, wrapper);
  }

  std::string tls_;
};

TEST_F(HttpsCovers, ArriveFromAServerWithATrustedCertificate) {
  std::vector<std::string> wrapper;
  if (!trustOnlyTheTestAuthority(wrapper)) GTEST_SKIP() << "no private mount namespace here";
  TlsFileServer server;
  ASSERT_TRUE(server.start(tls_ + "/www", tls_ + "/server.pem", tls_ + "/server.key"));
  RunResult result = ripWithCoverFrom(server, wrapper);

  ASSERT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, expect("0: 1: \n" + videoRip("Secure", "Band") + "\n"));
  EXPECT_EQ(readFile((album("Band", "Secure") / "cover.jpg").string()),
            readFile(media("cover.jpg")));
  expectTrack(album("Band", "Secure") / "Secure.mp3", "Secure", "Band", "Secure", "1");
}

TEST_F(HttpsCovers, AreRefusedFromAnUntrustedAuthorityOrForAnotherName) {
  if (target().windows) GTEST_SKIP() << "Wine's Schannel checks no certificate";
  std::vector<std::string> wrapper;
  if (!trustOnlyTheTestAuthority(wrapper)) GTEST_SKIP() << "no private mount namespace here";
  for (const char* certificate : {"untrusted", "other-name"}) {
    SCOPED_TRACE(certificate);
    fs::remove_all(music_);
    TlsFileServer server;
    ASSERT_TRUE(server.start(tls_ + "/www", tls_ + "/" + certificate + ".pem",
                             tls_ + "/" + certificate + ".key"));
    RunResult result = ripWithCoverFrom(server, wrapper);

    ASSERT_EQ(result.exitCode, 0);
    // libcurl's own words; the track is tagged without a picture.
    EXPECT_EQ(result.out,
              expect("0: 1: \n" +
                     videoRip("Secure", "Band",
                              noCover(1, "SSL peer certificate or SSH remote key was not OK")) +
                     "\n"));
    EXPECT_EQ(sortedNames(album("Band", "Secure")), (std::vector<std::string>{"Secure.mp3"}));
    expectTrack(album("Band", "Secure") / "Secure.mp3", "Secure", "Band", "Secure", "1", false);
  }
}

}  // namespace

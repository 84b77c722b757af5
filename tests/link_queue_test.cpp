#include "link_queue.h"

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "workspace.h"

namespace {

using Strings = std::vector<std::string>;

// What a queue file leaves: each link queued whose rip did not end, in order;
// what a power cut or a hand left broken counts for nothing.
TEST(LinksLeftIn, AreTheLinksQueuedWhoseRipsDidNotEnd) {
  const struct {
    const char* text;
    Strings left;
  } cases[] = {
      {"", {}},
      {"+ a\n+ b\n+ c\n- 1\n", {"a", "c"}},
      {"\n+ a\n\n+ b\n\n- 0\n\n- 1\n", {}},
      // The last line, cut by a power cut, counts for nothing; a line begun
      // after it stands on its own.
      {"+ a\n+ b", {"a"}},
      {"+ a\n- 0", {"a"}},
      {"+ a\n+ b\n+ c\n- 2\n- 1", {"a", "b"}},
      // A link that is no token keeps its number, and is not left.
      {"+ a b\n+ c\n- 1\n+ d\n", {"d"}},
      {"+ \n+ x\x01y\n+ e\n- 1\n", {"e"}},
      // Other lines, and ends of numbers never queued, change nothing.
      {"# a\n+a\n-0\n- x\n- 99999999999\n- 7\n+ f\n", {"f"}},
      {"+ g\r\n- 0\r\n+ h\r\n", {"h"}},
  };
  for (const auto& c : cases) EXPECT_EQ(linksLeftIn(c.text), c.left) << c.text;
}

using Queue = InTempFolder;

// Opened, the queue is written anew with the links left alone; each link
// added and each rip ended is in the file as soon as it returns, and the next
// open finds what was not ended.
TEST_F(Queue, KeepsEachLinkUntilItsRipEnds) {
  fs::create_directories("tmp");
  write(kQueueFile, "+ a\n+ b\n- 0\n+ c");
  {
    LinkQueue queue;
    ASSERT_TRUE(queue.open().ok());
    EXPECT_EQ(queue.left(), Strings{"b"});
    EXPECT_EQ(read(kQueueFile), "+ b\n");
    const Result<size_t> d = queue.add("d");
    const Result<size_t> e = queue.add("e");
    ASSERT_TRUE(d.ok() && e.ok());
    EXPECT_EQ(*d, 1u);
    EXPECT_EQ(*e, 2u);
    ASSERT_TRUE(queue.done(0).ok());
    ASSERT_TRUE(queue.done(2).ok());
    // Not every entry has ended: the file stays.
    queue.removeWhenEmpty();
    EXPECT_EQ(linksLeftIn(read(kQueueFile)), Strings{"d"});
  }
  LinkQueue again;
  ASSERT_TRUE(again.open().ok());
  EXPECT_EQ(again.left(), Strings{"d"});
  ASSERT_TRUE(again.done(0).ok());
  again.removeWhenEmpty();
  EXPECT_FALSE(fs::exists(kQueueFile));
}

}  // namespace

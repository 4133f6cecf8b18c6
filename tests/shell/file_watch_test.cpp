// Reload on Save's watch: a save in place and a save by rename of the watched
// file each post the message; stop() ends the thread; another file does not
// count. Waits on the queue's descriptor, never sleeps.
#include <gtest/gtest.h>
#include <poll.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "shell/file_watch.hpp"
#include "support/midi_files.hpp"

namespace quavette::shell {
namespace {

// The next message of the queue, waiting up to five seconds for it.
std::optional<ui::Message> next(ui::MessageQueue& queue) {
  for (int i = 0; i < 50; ++i) {
    if (auto m = queue.take()) return m;
    pollfd fd{queue.fd(), POLLIN, 0};
    poll(&fd, 1, 100);
  }
  return std::nullopt;
}

TEST(FileWatch, SavesInPlaceAndByRenameArePosted) {
  testing::TempDir dir;
  const std::string path = dir.file("effect.xpl");
  std::ofstream(path) << "on note\nend\n";
  ui::MessageQueue queue;
  FileWatch watch(queue);
  ASSERT_TRUE(watch.watch(path));

  std::ofstream(dir.file("other.xpl")) << "x\n";  // not the watched file
  std::ofstream(path) << "on note\n  play\nend\n";
  auto m = next(queue);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->id, kEffectSavedMessage);
  while (queue.take()) {
  }

  std::ofstream(dir.file(".effect.xpl.new")) << "on note\nend\n";
  ASSERT_EQ(std::rename(dir.file(".effect.xpl.new").c_str(), path.c_str()), 0);
  m = next(queue);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->id, kEffectSavedMessage);

  watch.stop();
  EXPECT_FALSE(watch.watching());
  EXPECT_FALSE(watch.watch(dir.file("missing/effect.xpl")));
}

}  // namespace
}  // namespace quavette::shell

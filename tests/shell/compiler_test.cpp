#include "shell/compiler.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace quavette::shell {
namespace {

namespace fs = std::filesystem;

// A compiler beside the program that lists the descriptors it was started
// with into its second argument.
TEST(Compiler, GetsOnlyTheStandardDescriptors) {
  const fs::path dir = fs::temp_directory_path() / ("quavette_xpc_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path listing = dir / "fds.txt";
  {
    std::ofstream script(dir / "xpc");
    script << "#!/bin/sh\nls /proc/$$/fd > \"$2.tmp\" && mv \"$2.tmp\" \"$2\"\n";
  }
  fs::permissions(dir / "xpc", fs::perms::owner_all);
  // A descriptor of the program without close-on-exec, as a library may leave one.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const int kept = ::fcntl(pipeFds[1], F_DUPFD, 200);
  ASSERT_GE(kept, 200);

  CompilerStarter compiler(dir.string());
  ASSERT_EQ(compiler.start("in.xpl", listing.string()), StartResult::Started);
  for (int i = 0; i < 200 && !fs::exists(listing); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(listing);
  std::set<std::string> fds;
  for (std::string line; std::getline(in, line);) fds.insert(line);
  EXPECT_TRUE(fds.count("2")) << "no listing";
  EXPECT_FALSE(fds.count(std::to_string(kept))) << "descriptor " << kept << " was inherited";

  ::close(kept);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quavette::shell

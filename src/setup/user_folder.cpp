/*
 * Walks an absolute path from the root, holding a descriptor of the folder reached and looking up
 * the next name relative to it, so that later changes to names already passed do not alter where
 * the walk goes on. A missing folder is made, then opened and judged like one that was there. The
 * first check that fails ends the walk with a reason and an invalid descriptor.
 */
#include "setup/user_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace setup {
namespace {

namespace fs = std::filesystem;

bool trustedOwner(uid_t uid) {
  return uid == ::geteuid() || uid == 0;
}

bool othersMayWrite(const struct stat& st) {
  return (st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != ::getegid());
}

// Reads errno, so it has to be called before another call can change it.
std::string failure(const fs::path& shown) {
  return shown.string() + ": " + std::strerror(errno);
}

}  // namespace

Fd openUserFolder(const fs::path& path, std::string& why) {
  why.clear();
  if (!path.is_absolute()) {
    why = path.string() + " is not an absolute path";
    return Fd();
  }
  const fs::path clean = path.lexically_normal();
  Fd fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    why = failure("/");
    return Fd();
  }
  fs::path shown = "/";
  std::size_t left = 0;
  for (const auto& part : clean.relative_path()) (void)part, ++left;
  for (const auto& part : clean.relative_path()) {
    const std::string name = part.string();
    const bool last = --left == 0;
    if (name.empty() || name == ".") continue;
    shown /= name;
    if (name == "..") {
      why = shown.string() + " climbs up";
      return Fd();
    }
    struct stat st {};
    bool made = false;
    if (::fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // EEXIST means that someone made the name since the lookup; it then counts as made here, so
      // it must pass the stricter ownership check and is not followed if it is a link.
      if (errno != ENOENT || (::mkdirat(fd.get(), name.c_str(), 0700) != 0 && errno != EEXIST)) {
        why = failure(shown);
        return Fd();
      }
      made = true;
    } else if (S_ISLNK(st.st_mode) && !trustedOwner(st.st_uid)) {
      why = shown.string() + " is a link of another user";
      return Fd();
    }
    // A made folder, or one met after a link: never through a link made since.
    const int follow = S_ISLNK(st.st_mode) && !made ? 0 : O_NOFOLLOW;
    Fd next(::openat(fd.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | follow));
    // Asks the opened descriptor, not the name, so the checks below judge the folder the walk goes
    // on from; after a followed link that is the link's destination.
    if (!next || ::fstat(next.get(), &st) != 0) {
      why =
          errno == ENOTDIR || errno == ELOOP ? shown.string() + " is not a folder" : failure(shown);
      return Fd();
    }
    const bool own = made || last;
    if (own ? st.st_uid != ::geteuid() : !trustedOwner(st.st_uid)) {
      why = shown.string() + " belongs to another user";
      return Fd();
    }
    if (othersMayWrite(st) && (own || (st.st_mode & S_ISVTX) == 0)) {
      why = shown.string() + " is writable by other users";
      return Fd();
    }
    fd = std::move(next);
  }
  return fd;
}

}  // namespace setup

#pragma once
// Settings > Reload on Save: a thread of its own watches the folder of the
// effect file (inotify, so that a save by rename is seen as well as one in
// place) and posts kEffectSavedMessage to the window's queue when the file is
// saved. The window reloads the effect on that message, on its own thread.
//
// watch() and stop() are for the program thread; the watching thread only
// reads inotify and posts (MessageQueue::post is safe from any thread).
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "ui/message_queue.hpp"

namespace quavette::shell {

inline constexpr std::uint32_t kEffectSavedMessage = 20900;

// The watch itself, for a caller that polls: inotify on the file's folder, so
// that an editor that writes a new file and renames it over the old one is
// seen as well as one that writes in place (a close after writing, or a
// rename onto the file's name, counts as a save).
class SaveWatch {
 public:
  explicit SaveWatch(const std::string& path);
  ~SaveWatch();
  SaveWatch(const SaveWatch&) = delete;
  SaveWatch& operator=(const SaveWatch&) = delete;

  // -1 when the folder could not be watched (error() says why).
  int fd() const { return fd_; }
  const std::string& error() const { return error_; }
  // Reads every event waiting; true when one of them saved the file.
  bool saved();

 private:
  int fd_ = -1;
  std::string name_;  // the file's name in its folder
  std::string error_;
};

class FileWatch {
 public:
  explicit FileWatch(ui::MessageQueue& queue) : queue_(&queue) {}
  ~FileWatch() { stop(); }
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Watches path from now on (instead of any file before); false when its
  // folder cannot be watched.
  bool watch(const std::string& path);
  // No more messages once it returns.
  void stop();
  bool watching() const { return thread_.joinable(); }

 private:
  void run();

  ui::MessageQueue* queue_;
  std::unique_ptr<SaveWatch> watch_;  // read by the thread only while it runs
  std::thread thread_;
  int stopper_ = -1;  // an eventfd that ends the thread
};

}  // namespace quavette::shell

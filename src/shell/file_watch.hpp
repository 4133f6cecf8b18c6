#pragma once
// Settings > Reload on Save: a thread of its own watches the folder of the
// effect file (inotify, so that a save by rename is seen as well as one in
// place) and posts kEffectSavedMessage to the window's queue when the file is
// saved. The window reloads the effect on that message, on its own thread.
//
// watch() and stop() are for the program thread; the watching thread only
// reads inotify and posts (MessageQueue::post is safe from any thread).
#include <cstdint>
#include <string>
#include <thread>

#include "ui/message_queue.hpp"

namespace quavette::shell {

inline constexpr std::uint32_t kEffectSavedMessage = 20900;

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
  void run(int inotify, int stopper, std::string name);

  ui::MessageQueue* queue_;
  std::thread thread_;
  int stopper_ = -1;  // an eventfd that ends the thread
};

}  // namespace quavette::shell

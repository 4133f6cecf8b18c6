// A small DDE-like client conversation, in place of the window system's.
//
// A DdeServer is the peer (Program Manager or a stand-in): it accepts or
// refuses a link to a service and topic and accepts or refuses command
// strings. The client opens one link at a time; a command is executed only
// on an open link. Nothing here waits for a command's completion.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace setup {

class DdeServer {
 public:
  virtual ~DdeServer() = default;
  // Whether a conversation on (service, topic) can be opened now.
  virtual bool connect(std::string_view service, std::string_view topic) = 0;
  // Carries out one command text (as sent, including its line end); false
  // when the peer refuses it.
  virtual bool execute(std::string_view command) = 0;
  virtual void disconnect() = 0;
  // The host paths of the files outside the drives that the commands
  // carried out since the last call made (menu files), for the record.
  virtual std::vector<std::string> takeMadeFiles() { return {}; }
};

class DdeClient {
 public:
  enum class ConnectMode { Automatic, Manual };
  explicit DdeClient(DdeServer* server) : server_(server) {}
  DdeClient(const DdeClient&) = delete;
  DdeClient& operator=(const DdeClient&) = delete;
  ~DdeClient() { closeLink(); }

  void setConnectMode(ConnectMode mode) { mode_ = mode; }
  ConnectMode connectMode() const { return mode_; }
  // Opens the link; false when there is no peer or it does not answer.
  bool openLink(std::string_view service, std::string_view topic);
  // Sends `command` (a NUL ends it, as on the wire) on the open link;
  // false without a link or when the peer refuses.
  bool executeMacro(std::string_view command, bool waitForCompletion);
  void closeLink();
  // The peer's takeMadeFiles (none without a peer).
  std::vector<std::string> takeMadeFiles() {
    return server_ != nullptr ? server_->takeMadeFiles() : std::vector<std::string>{};
  }

 private:
  DdeServer* server_;
  ConnectMode mode_ = ConnectMode::Manual;
  bool open_ = false;
};

}  // namespace setup

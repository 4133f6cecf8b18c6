#include "setup/dde.hpp"

namespace setup {

bool DdeClient::openLink(std::string_view service, std::string_view topic) {
  closeLink();
  if (server_ == nullptr) return false;
  open_ = server_->connect(service, topic);
  return open_;
}

bool DdeClient::executeMacro(std::string_view command, bool /*waitForCompletion*/) {
  if (!open_) return false;
  // The text travels as a NUL-terminated string: nothing after a NUL arrives.
  return server_->execute(command.substr(0, command.find('\0')));
}

void DdeClient::closeLink() {
  if (open_) server_->disconnect();
  open_ = false;
}

}  // namespace setup

#pragma once
// Message boxes of the command-line front ends: the "Run Status" box is the
// run's result and goes to standard output as it stands; every other box is
// an error or a warning of the program and goes to standard error in the
// command line's style ("quavette: TEXT").
#include <cstdio>
#include <string_view>

#include "app/command_line.hpp"
#include "ui/message_box.hpp"

namespace quavette::app {

class CommandLineBoxes final : public ui::MessageBoxes {
 public:
  void show(std::string_view caption, std::string_view text, ui::Icon /*icon*/) override {
    if (caption == "Run Status") {
      std::fwrite(text.data(), 1, text.size(), stdout);
      if (text.empty() || text.back() != '\n') std::fputc('\n', stdout);
      return;
    }
    printError(text);
  }
};

}  // namespace quavette::app

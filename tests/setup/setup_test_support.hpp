// Shared pieces of the installer tests: a temporary folder, file helpers,
// a recording window and a recording Program Manager.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "setup/dde.hpp"
#include "setup/dialogue.hpp"
#include "setup/program_start.hpp"

namespace setup::test {

namespace fs = std::filesystem;

// A fresh folder per test, removed at the end. mkdtemp makes the name unique,
// so the same test run at once by two builds never shares a folder.
class TempDir {
 public:
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("setup_") + info->test_suite_name() + "_" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    std::string pattern = (fs::temp_directory_path() / (name + "_XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string crlf(std::initializer_list<std::string> lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

inline std::string lines(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& l : v) out += l + "\n";
  return out;
}

// Every file below `root`, as paths relative to it, sorted.
inline std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    out.push_back(fs::relative(e.path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

// The window, remembered: memo lines, message boxes, and scripted answers
// to the disk prompts (Cancel when none is left).
class RecordingView final : public DialogueView {
 public:
  std::vector<std::string> memo;
  std::vector<std::string> boxes;
  std::deque<MsgAnswer> answers;
  std::string caption;
  std::string path;
  char drive = 'C';
  bool installEnabled = false;
  bool stopEnabled = true;
  bool targetEnabled = true;
  bool closed = false;
  std::vector<InfoTexts> infos;

  void setCaption(std::string_view c) override { caption = c; }
  void clearMemo() override { memo.clear(); }
  void appendLine(std::string_view l) override { memo.emplace_back(l); }
  void setTargetPath(std::string_view p) override { path = p; }
  std::string targetPath() const override { return path; }
  void setTargetDrive(char l) override { drive = l; }
  char targetDrive() const override { return drive; }
  void setInstallEnabled(bool on) override { installEnabled = on; }
  void setStopEnabled(bool on) override { stopEnabled = on; }
  void setTargetControlsEnabled(bool on) override { targetEnabled = on; }
  MsgAnswer messageBox(std::string_view text, MsgIcon, MsgButtons b) override {
    boxes.emplace_back(text);
    if (b == MsgButtons::Ok) return MsgAnswer::Ok;
    if (answers.empty()) return MsgAnswer::Cancel;
    const MsgAnswer a = answers.front();
    answers.pop_front();
    return a;
  }
  void setBusy(bool) override {}
  void keepAlive() override {
    ++keepAlives;
    if (onKeepAlive) onKeepAlive();
  }
  int keepAlives = 0;
  std::function<void()> onKeepAlive;  // runs inside the copy, as a window event would
  void showInfo(const InfoTexts& i) override { infos.push_back(i); }
  void closeMain() override { closed = true; }
};

// Program Manager, remembered: every connect, command and disconnect.
class RecordingProgman final : public DdeServer {
 public:
  std::vector<std::string> events;
  bool reachable = true;
  std::function<bool(std::string_view)> accepts = [](std::string_view) { return true; };

  bool connect(std::string_view service, std::string_view topic) override {
    events.push_back("connect " + std::string(service) + " " + std::string(topic));
    return reachable;
  }
  bool execute(std::string_view command) override {
    events.push_back("execute " + std::string(command));
    return accepts(command);
  }
  void disconnect() override { events.emplace_back("disconnect"); }
};

class RecordingStarter final : public ProgramStarter {
 public:
  std::vector<std::string> starts;  // "program|document|folder"
  bool start(const ProgramToStart& p) override {
    starts.push_back(p.path.string() + "|" + p.document.string() + "|" + p.workDirPath.string());
    return true;
  }
};

}  // namespace setup::test

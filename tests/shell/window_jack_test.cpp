// The main window's takes with the live path in the JACK cycle, on a private
// server (dummy driver, --sync, 48 kHz, 128 frames) with the frame-exact
// probe as keyboard and synth. The window runs on the headless backend; the
// script's own verbs here choose the probe's ports, let the probe start,
// and hand the window its messages while the probe plays.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kit/jack/jack_kit.hpp"
#include "kit/jack/jack_peers.hpp"
#include "shell/main_menu.hpp"
#include "shell/main_window.hpp"
#include "support/midi_files.hpp"
#include "support/offline_take.hpp"
#include "ui/headless/headless_window_system.hpp"

namespace quavette::shell {
namespace {

using quavette::testing::JackServer;
using quavette::testing::Process;

// "sent FRAME HEX" or "got FRAME HEX" lines of the probe.
struct Line {
  std::uint32_t frame = 0;
  std::string hex;
};
std::vector<Line> parse(const std::vector<std::string>& lines, const char* kind) {
  std::vector<Line> result;
  for (const std::string& text : lines) {
    char word[8] = {};
    unsigned frame = 0;
    char hex[64] = {};
    if (std::sscanf(text.c_str(), "%7s %u %63s", word, &frame, hex) == 3 &&
        std::string(word) == kind)
      result.push_back({frame, hex});
  }
  return result;
}

// What came back that answers a note: Note On with velocity 100 (not the
// clock, nor the note-offs of Record Stop).
std::vector<Line> answers(const Process& probe) {
  std::vector<Line> got = parse(probe.lines(), "got");
  std::erase_if(got, [](const Line& l) {
    return l.hex.size() != 6 || l.hex.compare(0, 2, "90") != 0 || l.hex.compare(4, 2, "64") != 0;
  });
  return got;
}

// How many answers came back after each latency (frames from sent to got).
std::map<std::uint32_t, int> latencies(const Process& probe) {
  const std::vector<Line> sent = parse(probe.lines(), "sent");
  const std::vector<Line> got = answers(probe);
  std::map<std::uint32_t, int> counts;
  for (std::size_t i = 0; i < std::min(sent.size(), got.size()); ++i)
    ++counts[got[i].frame - sent[i].frame];
  return counts;
}

// Every answer is the transpose's (+5) of its note, in order; the number
// that left at the direct loop's latency (the others a whole number of
// periods later).
int answeredAt(std::uint32_t direct, const std::vector<Line>& sent, const std::vector<Line>& got) {
  int atDirect = 0;
  for (std::size_t i = 0; i < std::min(sent.size(), got.size()); ++i) {
    const auto key = static_cast<unsigned>(std::stoul(sent[i].hex.substr(2, 2), nullptr, 16));
    char answer[8];
    std::snprintf(answer, sizeof answer, "90%02x64", key + 5);
    EXPECT_EQ(got[i].hex, answer) << i;
    const std::uint32_t latency = got[i].frame - sent[i].frame;
    if (latency == direct) {
      ++atDirect;
    } else {
      EXPECT_EQ((latency - direct) % 128, 0u) << "answer " << i << " at " << latency;
    }
  }
  return atDirect;
}

// While it lives: a limit on locked memory of 64 KB for the process, and
// for this thread no CAP_IPC_LOCK (with which root passes any limit), as for
// a user without the audio group's limits. Both are put back at the end.
class LowLockLimit {
 public:
  LowLockLimit() {
    ::getrlimit(RLIMIT_MEMLOCK, &saved_);
    rlimit low = saved_;
    low.rlim_cur = 64 * 1024;
    lowered_ = ::setrlimit(RLIMIT_MEMLOCK, &low) == 0;
    if (::syscall(SYS_capget, &header_, caps_) == 0 &&
        (caps_[0].effective & (1u << CAP_IPC_LOCK)) != 0) {
      __user_cap_data_struct without[2] = {caps_[0], caps_[1]};
      without[0].effective &= ~(1u << CAP_IPC_LOCK);
      dropped_ = ::syscall(SYS_capset, &header_, without) == 0;
    }
  }
  ~LowLockLimit() {
    if (dropped_) ::syscall(SYS_capset, &header_, caps_);
    if (lowered_) ::setrlimit(RLIMIT_MEMLOCK, &saved_);
  }
  LowLockLimit(const LowLockLimit&) = delete;
  LowLockLimit& operator=(const LowLockLimit&) = delete;

  // Whether a lock beyond the limit is refused now.
  bool holds() const {
    if (!lowered_) return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2] = {};
    return ::syscall(SYS_capget, &header, caps) == 0 &&
           (caps[0].effective & (1u << CAP_IPC_LOCK)) == 0;
  }

 private:
  rlimit saved_{};
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps_[2] = {};
  bool lowered_ = false;
  bool dropped_ = false;
};

class WindowJackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<JackServer>();
    if (!server_->up()) {
      if (quavette::testing::jackPromised()) GTEST_FAIL() << "no private JACK server could start";
      GTEST_SKIP() << "no private JACK server could start (is jackd installed?)";
    }
    startFile_ = server_->file("start");
    ::unlink(startFile_.c_str());
  }

  // The probe as keyboard and synth: COUNT Note On messages INTERVAL frames
  // apart once both its ports are connected and (for the window) the start
  // file exists.
  Process& ping(const std::string& client, int count, int interval, bool waitForStart) {
    if (waitForStart) ::setenv("QUAVETTE_PROBE_START", startFile_.c_str(), 1);
    probes_.push_back(std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/python3", QUAVETTE_JACK_PROBE, server_->name(), client,
                                 "ping", std::to_string(count), std::to_string(interval)},
        server_->file(client)));
    ::unsetenv("QUAVETTE_PROBE_START");
    return *probes_.back();
  }

  // The direct loop's latency: the probe's output connected to its input.
  std::uint32_t directLatency() {
    Process& direct = ping("pd", 50, 331, false);
    bool connected = false;
    for (int tries = 0; tries < 200 && !connected; ++tries) {
      connected = quavette::testing::runToEnd({"jack_connect", "pd:out", "pd:in"}) == 0;
      if (!connected) ::poll(nullptr, 0, 25);
    }
    EXPECT_TRUE(connected);
    EXPECT_EQ(direct.wait(), 0);
    const auto counts = latencies(direct);
    EXPECT_EQ(counts.size(), 1u) << "the direct loop jitters";
    return counts.empty() ? 0 : counts.begin()->first;
  }

  // Runs the window over `script` (with the verbs below) and returns its
  // trace. Verbs: "devices" chooses the probe pp's ports, "go" lets it
  // start, "until N" hands the window its messages until the song holds N
  // events, "pump" until the probe has ended, "take" keeps the song.
  std::string runWindow(const std::string& script, Process& probe) {
    ui::headless::Script parsed;
    std::string error;
    EXPECT_TRUE(parsed.parse(script, &error)) << error;
    const std::string tracePath = server_->file("trace");
    std::FILE* trace = std::fopen(tracePath.c_str(), "w");
    {
      ui::headless::HeadlessWindowSystem windows(std::move(parsed), trace);
      ProgramFiles files;
      files.helpFile = server_->file("quavette.hlp");
      files.settingsFile = server_->file("quavette.set");
      MainWindow window(windows, files, [] {
        std::string why;
        std::unique_ptr<kit::MidiKit> kit = kit::jack::JackKit::open({}, &why);
        EXPECT_NE(kit, nullptr) << why;
        return kit;
      });
      windows.setExtension([&](const std::vector<std::string>& words, std::string* why) {
        return verb(window, windows, probe, words, why);
      });
      EXPECT_EQ(window.run(), 0);
    }
    std::fclose(trace);
    std::ifstream in(tracePath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  bool verb(MainWindow& window, ui::WindowSystem& windows, Process& probe,
            const std::vector<std::string>& words, std::string* why) {
    Application& app = *window.application();
    // The window's messages as they come, and a paint between them: a paint
    // reads what the cycle published and never holds the cycle up.
    const auto dispatchUntil = [&](auto done) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!done() && std::chrono::steady_clock::now() < end) {
        pollfd fd{windows.queue().fd(), POLLIN, 0};
        ::poll(&fd, 1, 10);
        while (const auto m = windows.queue().take()) {
          if (m->id == kit::kRefillMessage && probe.running()) ++refillsWhilePlayed_;
          window.handle(*m);
        }
        window.handle({ui::WM_PAINT, 0, 0});
      }
      if (!done()) *why = "timed out: " + words[0];
    };
    if (words[0] == "devices") {
      const auto find = [&](bool input, const char* port) {
        for (int tries = 0; tries < 500; ++tries) {
          char name[kit::kDeviceNameSize];
          for (int i = 0; (input ? app.midiKit().GETMIDIINDESCRIPTION(i, name)
                                 : app.midiKit().GETMIDIOUTDESCRIPTION(i, name)) == 1;
               ++i)
            if (std::string(name).find(port) != std::string::npos) return i;
          ::poll(nullptr, 0, 10);
        }
        return -1;
      };
      const int in = find(true, "pp:out");
      const int out = find(false, "pp:in");
      if (in < 0 || out < 0) {
        *why = "the probe's ports are not listed";
        return true;
      }
      window.handle(
          {ui::WM_COMMAND, static_cast<std::uint32_t>(command::kFirstInputDevice + in), 0});
      window.handle(
          {ui::WM_COMMAND, static_cast<std::uint32_t>(command::kFirstOutputDevice + out), 0});
      return true;
    }
    if (words[0] == "go") {
      inCycle_ = app.liveInCycle();
      std::ofstream(startFile_) << "go\n";
      return true;
    }
    if (words[0] == "until" && words.size() == 2) {
      const std::uint32_t events = static_cast<std::uint32_t>(std::stoul(words[1]));
      dispatchUntil([&] { return app.songLength().count >= events; });
      return true;
    }
    if (words[0] == "pump") {
      dispatchUntil([&] { return !probe.running(); });
      return true;
    }
    if (words[0] == "played") {
      dispatchUntil([&] { return !app.transport().playing(); });
      return true;
    }
    if (words[0] == "listen") {
      // The listener pl hears the window's output beside the probe.
      bool connected = false;
      for (int tries = 0; tries < 200 && !connected; ++tries) {
        connected =
            quavette::testing::runToEnd({"jack_connect", "Quavette:midi_out", "pl:in"}) == 0;
        if (!connected) ::poll(nullptr, 0, 25);
      }
      if (!connected) *why = "the listener could not be connected";
      return true;
    }
    if (words[0] == "take") {
      inCycleAtEnd_ = app.liveInCycle();
      take_ = quavette::testing::songRows(app.song());
      tempo_ = app.midiKit().GETTEMPO(app.devices().tempoClock);
      lateInCycle_ = app.lateInCycle();
      return true;
    }
    return false;
  }

  std::unique_ptr<JackServer> server_;
  std::vector<std::unique_ptr<Process>> probes_;
  std::string startFile_;
  bool inCycle_ = false;       // at "go"
  bool inCycleAtEnd_ = false;  // at "take"
  quavette::testing::Rows take_;
  std::uint32_t tempo_ = 0;
  std::uint64_t lateInCycle_ = 0;
  int refillsWhilePlayed_ = 0;  // refill messages handled while the probe played
};

// A take of 200 notes through a transpose, with the piano roll and the MIDI
// Monitor open and the display painted all along: every answer leaves at
// the frame the direct loop gives (0 added) but for those that came while
// the Tempo dialog's change held the state (a period later, in order); the
// notes after
// the change count ticks at the new tempo; Record Stop ends the take with
// every note and answer in it, and the take is what the offline run makes
// of its input.
TEST_F(WindowJackTest, ATakeAnswersInTheCycleAndItsCommandsTakeEffectInOrder) {
  const std::uint32_t direct = directLatency();
  ASSERT_GT(direct, 0u);
  const int kNotes = 200;
  Process& probe = ping("pp", kNotes, 331, true);
  const std::string effect = std::string(QUAVETTE_BENCH_DIR) + "/transpose.mpl";
  const std::string trace = runWindow(
      "command 105\n"
      "open " +
          effect +
          "\n"
          "devices\n"
          "command 570\n"
          "command 571\n"
          "command 550\n"
          "go\n"
          "until 100\n"
          "command 606\n"
          "edit 175 \"60\"\n"
          "return\n"
          "pump\n"
          "command 551\n"
          "take\n",
      probe);
  EXPECT_TRUE(inCycle_) << "the window's take did not run in the cycle";

  const std::vector<Line> sent = parse(probe.lines(), "sent");
  const std::vector<Line> got = answers(probe);
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(kNotes));
  ASSERT_EQ(got.size(), sent.size());
  const int atDirect = answeredAt(direct, sent, got);
  // A hold of the state for a command lasts a period or two: a note or two.
  EXPECT_GE(atDirect, kNotes - 4);
  EXPECT_EQ(lateInCycle_, 0u);
  EXPECT_EQ(tempo_, 1000000u);

  // The take: each note, and after it (in the same record, or after the
  // next when two came in one batch on the program's path) its answer on
  // the same tick; then the note-offs of Record Stop for every key sounding.
  const auto keyOf = [&sent](std::size_t i) {
    return static_cast<int>(std::stoul(sent[i].hex.substr(2, 2), nullptr, 16));
  };
  std::vector<quavette::testing::Played> played;
  std::size_t answered = 0;
  for (std::size_t row = 0; row < take_.size() && answered < sent.size(); ++row) {
    const std::vector<int>& r = take_[row];
    ASSERT_EQ(r.size(), 4u);
    ASSERT_EQ(r[1], 0x90) << row;
    ASSERT_EQ(r[3], 100) << row;
    if (played.size() < sent.size() && r[2] == keyOf(played.size())) {
      played.push_back(
          {static_cast<std::uint32_t>(r[0]), 0x90, static_cast<std::uint8_t>(r[2]), 100});
      continue;
    }
    ASSERT_LT(answered, played.size()) << "an answer before its note, row " << row;
    EXPECT_EQ(r[2], played[answered].data1 + 5) << row;
    EXPECT_EQ(static_cast<std::uint32_t>(r[0]), played[answered].tick) << row;
    ++answered;
  }
  ASSERT_EQ(played.size(), sent.size());
  ASSERT_EQ(answered, sent.size());
  // Ticks of 50 frames before the change to 60 per minute, of 100 after it,
  // and one interval in between that the change falls into: one change,
  // after the first 50 notes (the dialog came after 100 events).
  int change = -1;
  bool after = false;
  for (std::size_t i = 1; i < played.size(); ++i) {
    const double frames = sent[i].frame - sent[i - 1].frame;
    const double ticks = played[i].tick - played[i - 1].tick;
    const bool old = std::abs(ticks - frames / 50.0) <= 1.0;
    const bool slow = std::abs(ticks - frames / 100.0) <= 1.0;
    if (!after && !old) {
      change = static_cast<int>(i);
      after = true;
      EXPECT_TRUE(slow || (ticks > frames / 100.0 && ticks < frames / 50.0)) << i;
    } else if (after) {
      EXPECT_TRUE(slow) << "interval " << i << ": " << ticks << " ticks for " << frames;
    }
  }
  EXPECT_GE(change, 50);
  EXPECT_LT(change, kNotes - 1);
  const int stopTick = take_.back()[0];
  EXPECT_EQ(take_, quavette::testing::offlineTake(effect, played, stopTick));
  EXPECT_EQ(trace.find("left a period late"), std::string::npos);
}

// Play runs the live path in the cycle too: while a loaded file plays (one
// note on channel 2 held for five seconds), 100 notes played live are
// answered at the direct loop's latency; Play Stop takes the path back.
TEST_F(WindowJackTest, PlayAnswersInTheCycle) {
  const std::uint32_t direct = directLatency();
  ASSERT_GT(direct, 0u);
  namespace t = quavette::testing;
  const std::string song = server_->file("held.mid");
  std::ofstream(song, std::ios::binary)
      << t::header(0, 1, 480) +
             t::chunk("MTrk",
                      t::bytes({0x00, 0x91, 60, 64, 0xA5, 0x40, 0x81, 60, 0}) + t::endOfTrack());
  Process& probe = ping("pp", 100, 331, true);
  const std::string effect = std::string(QUAVETTE_BENCH_DIR) + "/transpose.mpl";
  runWindow(
      "command 105\n"
      "open " +
          effect +
          "\n"
          "command 103\n"
          "open " +
          song +
          "\n"
          "devices\n"
          "command 552\n"
          "go\n"
          "pump\n"
          "command 553\n"
          "take\n",
      probe);
  EXPECT_TRUE(inCycle_) << "Play did not run in the cycle";
  EXPECT_FALSE(inCycleAtEnd_);
  const std::vector<Line> sent = parse(probe.lines(), "sent");
  const std::vector<Line> got = answers(probe);
  ASSERT_EQ(sent.size(), 100u);
  ASSERT_EQ(got.size(), sent.size());
  EXPECT_GE(answeredAt(direct, sent, got), 96);
  EXPECT_EQ(lateInCycle_, 0u);
}

// A refill during Play feeds the song's next events to the kit without
// taking the live state back: while a long, dense file plays (a note every
// tick at 240 per minute, the timed queue refilled several times a second),
// each of 1000 notes played live is answered at the direct loop's latency,
// and the file reaches the synth whole and in order.
TEST_F(WindowJackTest, ARefillDuringPlayLeavesTheLiveStateWithTheCycle) {
  const std::uint32_t direct = directLatency();
  ASSERT_GT(direct, 0u);
  namespace t = quavette::testing;
  // 250000 us a quarter at 480 ticks: 1920 ticks a second; 8000 notes on
  // channel 2 a tick apart (8.3 s) outlast the 1000 live notes (6.9 s).
  const int kFileNotes = 8000;
  t::Bytes track = t::bytes({0x00, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90});
  std::vector<std::string> file;
  for (int i = 0; i < kFileNotes; ++i) {
    const int key = 20 + i % 80;
    track += t::bytes({1, 0x91, key, 64, 1, 0x81, key, 0});
    char on[8];
    char off[8];
    std::snprintf(on, sizeof on, "91%02x40", key);
    std::snprintf(off, sizeof off, "81%02x00", key);
    file.push_back(on);
    file.push_back(off);
  }
  const std::string song = server_->file("dense.mid");
  std::ofstream(song, std::ios::binary)
      << t::header(0, 1, 480) + t::chunk("MTrk", track + t::endOfTrack());
  Process listener({"/usr/bin/python3", QUAVETTE_JACK_PROBE, server_->name(), "pl", "listen"},
                   server_->file("pl"));
  const int kNotes = 1000;
  Process& probe = ping("pp", kNotes, 331, true);
  const std::string effect = std::string(QUAVETTE_BENCH_DIR) + "/transpose.mpl";
  runWindow(
      "command 105\n"
      "open " +
          effect +
          "\n"
          "command 103\n"
          "open " +
          song +
          "\n"
          "devices\n"
          "listen\n"
          "command 552\n"
          "go\n"
          "pump\n"
          "played\n"
          "take\n",
      probe);
  EXPECT_EQ(listener.stop(), 0);
  EXPECT_TRUE(inCycle_) << "Play did not run in the cycle";
  // The kit asks again each time its queue of 512 has drained to a quarter.
  EXPECT_GE(refillsWhilePlayed_, 20);
  const std::vector<Line> sent = parse(probe.lines(), "sent");
  const std::vector<Line> got = answers(probe);
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(kNotes));
  ASSERT_EQ(got.size(), sent.size());
  EXPECT_EQ(answeredAt(direct, sent, got), kNotes) << refillsWhilePlayed_ << " refills";
  EXPECT_EQ(lateInCycle_, 0u);
  std::vector<std::string> heard;
  for (const Line& line : parse(listener.lines(), "got"))
    if (line.hex.compare(0, 2, "91") == 0 || line.hex.compare(0, 2, "81") == 0)
      heard.push_back(line.hex);
  ASSERT_EQ(heard.size(), file.size());
  EXPECT_TRUE(heard == file) << "the file reached the synth out of order";
}

// An effect that needs more time than the cycle has on every tenth note: that
// one answer takes the program's path, and the status line says so.
TEST_F(WindowJackTest, AnAnswerThatLeftAPeriodLateIsToldInTheStatusLine) {
  Process& probe = ping("pp", 10, 2400, true);
  const std::string effect = std::string(QUAVETTE_BENCH_DIR) + "/runaway_tenth.mpl";
  const std::string trace = runWindow(
      "resize 1400 450\n"
      "command 105\n"
      "open " +
          effect +
          "\n"
          "devices\n"
          "command 550\n"
          "go\n"
          "pump\n"
          "command 551\n"
          "take\n",
      probe);
  EXPECT_TRUE(inCycle_);
  EXPECT_EQ(answers(probe).size(), 10u);
  EXPECT_EQ(lateInCycle_, 1u);
  EXPECT_NE(trace.find(" · 1 answer left a period late (the effect needed more time than the "
                       "cycle had)\""),
            std::string::npos)
      << trace.substr(trace.size() > 3000 ? trace.size() - 3000 : 0);
}

// With too low a limit on locked memory, the first take says in the status
// line that the live state cannot be locked, and why; the take runs as
// before. With the lock held, nothing is said of it.
TEST_F(WindowJackTest, ALiveStateThatCannotBeLockedIsToldInTheStatusLine) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's mlock does nothing and never fails";
#endif
  const std::string effect = std::string(QUAVETTE_BENCH_DIR) + "/transpose.mpl";
  const std::string script =
      "resize 1400 450\n"
      "command 105\n"
      "open " +
      effect +
      "\n"
      "devices\n"
      "command 550\n"
      "go\n"
      "pump\n"
      "command 551\n"
      "take\n";
  const std::string told =
      "cannot lock the live state in memory (Cannot allocate memory): a page fault may make an "
      "answer late; raise the memory lock limit (ulimit -l)\"";
  {
    Process& probe = ping("pp", 10, 2400, true);
    LowLockLimit low;
    ASSERT_TRUE(low.holds());
    const std::string trace = runWindow(script, probe);
    EXPECT_TRUE(inCycle_);
    EXPECT_EQ(answers(probe).size(), 10u);
    EXPECT_NE(trace.find(told), std::string::npos)
        << trace.substr(trace.size() > 3000 ? trace.size() - 3000 : 0);
  }
  ::unlink(startFile_.c_str());
  Process& probe = ping("pp", 10, 2400, true);
  const std::string trace = runWindow(script, probe);
  EXPECT_EQ(answers(probe).size(), 10u);
  EXPECT_EQ(trace.find("cannot lock"), std::string::npos);
}

}  // namespace
}  // namespace quavette::shell

// The JACK backend against a private JACK server on the dummy driver (48 kHz,
// 128 frames) with peers we did not write: jack_midiseq as a keyboard,
// jack_midi_dump as a receiving device, jack_midi_clock as an external clock,
// and a python3-jack-client probe that sends and receives on exact frames.
// Every test skips when no server can start.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "kit/jack/jack_kit.hpp"
#include "kit/jack/jack_peers.hpp"
#include "ui/message_queue.hpp"

namespace quavette::kit::jack {
namespace {

using quavette::testing::JackServer;
using quavette::testing::Process;

// 120 per minute, 480 ticks per quarter, 48000 frames per second.
constexpr std::uint32_t kFramesPerTick = 50;
constexpr std::uint32_t kFramesPerPulse = 1000;

struct Line {
  std::string kind;  // "got" or "sent"
  std::uint32_t frame = 0;
  std::string hex;
};

std::vector<Line> parse(const std::vector<std::string>& lines, const std::string& kind) {
  std::vector<Line> result;
  for (const std::string& text : lines) {
    char word[8] = {};
    unsigned frame = 0;
    char hex[64] = {};
    if (std::sscanf(text.c_str(), "%7s %u %63s", word, &frame, hex) == 3 && kind == word)
      result.push_back(Line{word, frame, hex});
  }
  return result;
}

class JackKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<JackServer>();
    if (!server_->up()) {
      // A failure when the test services promised JACK; else no jackd here.
      if (quavette::testing::jackPromised()) GTEST_FAIL() << "no private JACK server could start";
      GTEST_SKIP() << "no private JACK server could start (is jackd installed?)";
    }
    std::string error;
    kit_ = JackKit::open({}, &error);
    ASSERT_NE(kit_, nullptr) << error;
  }

  void TearDown() override {
    kit_.reset();
    peers_.clear();
    if (server_) server_->stop();
  }

  Process& peer(const std::vector<std::string>& argv, const std::string& output = {}) {
    peers_.push_back(std::make_unique<Process>(argv, output));
    return *peers_.back();
  }

  Process& probe(const std::string& client, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/python3", QUAVETTE_JACK_PROBE, server_->name(),
                                     client};
    argv.insert(argv.end(), args.begin(), args.end());
    return peer(argv, server_->file(client));
  }

  // Stops the server; whether the kit has seen it go (within 2 s).
  bool stopServer() {
    server_->stop();
    for (int i = 0; i < 200 && !kit_->serverGone(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return kit_->serverGone();
  }

  // The index of the first device whose name contains `text`, waiting for it
  // to appear; -1 when it does not.
  int find(bool input, const std::string& text) {
    for (int tries = 0; tries < 500; ++tries) {
      char name[kDeviceNameSize];
      for (int i = 0; (input ? kit_->GETMIDIINDESCRIPTION(i, name)
                             : kit_->GETMIDIOUTDESCRIPTION(i, name)) == 1;
           ++i) {
        if (std::string(name).find(text) != std::string::npos) return i;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  void openClock() { ASSERT_EQ(kit_->OPENSYNC(&clock_, queue_, 0, 10), 0); }

  void openIn(const std::string& device) {
    const int index = find(true, device);
    ASSERT_GE(index, 0) << device;
    ASSERT_EQ(kit_->OPENMIDIIN(&in_, queue_, index, clock_, kPortOptions), 0);
  }

  void openOut(const std::string& device) {
    const int index = find(false, device);
    ASSERT_GE(index, 0) << device;
    ASSERT_EQ(kit_->OPENMIDIOUT(&out_, queue_, index, clock_, kPortOptions), 0);
  }

  // Takes messages for up to timeoutMs, until `until` has arrived `count` times.
  std::vector<std::uint32_t> messages(std::uint32_t until, int count, int timeoutMs) {
    std::vector<std::uint32_t> ids;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::count(ids.begin(), ids.end(), until) < count &&
           std::chrono::steady_clock::now() < end) {
      queue_.wait(10);
      while (auto message = queue_.take()) ids.push_back(message->id);
    }
    return ids;
  }

  std::vector<MidiEvent> drain() {
    std::vector<MidiEvent> records;
    MidiEvent record;
    while (kit_->MIDIIN(in_, &record)) records.push_back(record);
    return records;
  }

  MidiEvent now(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    return MidiEvent{kSendNow, status, data1, data2, 0};
  }

  std::unique_ptr<JackServer> server_;
  std::unique_ptr<JackKit> kit_;
  std::vector<std::unique_ptr<Process>> peers_;
  ui::MessageQueue queue_{1024};
  Handle clock_ = 0;
  Handle in_ = 0;
  Handle out_ = 0;
};

TEST_F(JackKitTest, ClientTakesUniqueNameAndListsOtherClientsPortsAsDevices) {
  EXPECT_EQ(kit_->clientName(), "Quavette");
  EXPECT_EQ(kit_->inputPortName(), "Quavette:midi_in");
  EXPECT_EQ(kit_->outputPortName(), "Quavette:midi_out");
  std::string error;
  auto second = JackKit::open({}, &error);
  ASSERT_NE(second, nullptr) << error;
  EXPECT_NE(second->clientName(), "Quavette");
  EXPECT_EQ(second->clientName().rfind("Quavette", 0), 0u);

  Process& ports = probe("devs", {"ports"});
  ASSERT_TRUE(ports.waitForLine("ready", 10000));
  ASSERT_GE(find(true, "plain_out"), 0);
  ASSERT_GE(find(false, "Pretty Synth"), 0);

  std::vector<std::string> inputs, outputs;
  char name[kDeviceNameSize];
  for (int i = 0; kit_->GETMIDIINDESCRIPTION(i, name) == 1; ++i) inputs.push_back(name);
  for (int i = 0; kit_->GETMIDIOUTDESCRIPTION(i, name) == 1; ++i) outputs.push_back(name);
  // The physical port comes first, by its alias cut to 31 characters; the
  // other client's input port is an output device by its pretty name; the
  // second kit's ports are devices, our own ports are not.
  ASSERT_FALSE(inputs.empty());
  EXPECT_EQ(inputs[0],
            std::string("usb-keyboard:Midi Through Port-0 with a long alias").substr(0, 31));
  EXPECT_NE(std::find(inputs.begin(), inputs.end(), "devs:plain_out"), inputs.end());
  EXPECT_NE(std::find(outputs.begin(), outputs.end(), "Pretty Synth"), outputs.end());
  EXPECT_NE(std::find(outputs.begin(), outputs.end(), second->clientName() + ":midi_in"),
            outputs.end());
  // A pretty name two ports carry is shown for neither: each shows its own.
  EXPECT_NE(std::find(outputs.begin(), outputs.end(), "devs:twin_a"), outputs.end());
  EXPECT_NE(std::find(outputs.begin(), outputs.end(), "devs:twin_b"), outputs.end());
  EXPECT_EQ(std::find(outputs.begin(), outputs.end(), "Shared Name"), outputs.end());
  // Beside the shown name, every device has its full port name.
  const auto pretty = std::find(outputs.begin(), outputs.end(), "Pretty Synth");
  EXPECT_EQ(kit_->devicePortName(true, static_cast<int>(pretty - outputs.begin())),
            "devs:pretty_in");
  EXPECT_EQ(kit_->devicePortName(false, 0), "devs:phys_out");
  EXPECT_EQ(kit_->devicePortName(false, static_cast<int>(inputs.size())), "");
  for (const std::string& n : inputs) EXPECT_EQ(n.find("Quavette:"), std::string::npos) << n;
  for (const std::string& n : outputs) EXPECT_EQ(n.find("Quavette:"), std::string::npos) << n;
  EXPECT_EQ(kit_->GETMIDIINDESCRIPTION(static_cast<int>(inputs.size()), name), 0);

  Handle port = 0;
  EXPECT_EQ(kit_->OPENMIDIIN(&port, queue_, static_cast<int>(inputs.size()), 0, kPortOptions),
            kNoSuchDevice);
  EXPECT_EQ(port, 0u);
  EXPECT_FALSE(kit_->errorText(kNoSuchDevice).empty());
}

TEST_F(JackKitTest, KeyboardInputArrivesWithFrameExactTickDeltasAndFilters) {
  // A half-second loop (480 ticks): C4 on at 0, off at 10000 frames (200
  // ticks), D#4 on at 12000 frames for 8000 frames (160 ticks).
  peer({"jack_midiseq", "kbd", "24000", "0", "60", "10000", "12000", "63", "8000"});
  openClock();
  openIn("kbd:out");
  kit_->SETMIDIINFILTERS(in_, kDefaultFilterWord);
  kit_->STARTMIDIIN(in_);
  kit_->STARTSYNC(clock_);
  messages(kMidiInputMessage, 12, 5000);
  std::vector<MidiEvent> records = drain();
  ASSERT_GE(records.size(), 8u);
  // From the second record on, the deltas follow the loop exactly.
  std::map<std::pair<int, int>, std::uint32_t> deltaBefore;
  for (std::size_t i = 1; i < records.size(); ++i) {
    deltaBefore[{records[i].status, records[i].data1}] = records[i].time;
    EXPECT_TRUE(records[i].status == 0x90 || records[i].status == 0x80);
  }
  EXPECT_EQ((deltaBefore[{0x80, 60}]), 200u);  // C4 held 10000 frames
  EXPECT_EQ((deltaBefore[{0x90, 63}]), 40u);   // 2000 frames later
  EXPECT_EQ((deltaBefore[{0x80, 63}]), 160u);  // D#4 held 8000 frames
  EXPECT_EQ((deltaBefore[{0x90, 60}]), 80u);   // 24000 - 20000 frames

  // Note Off blocked: only Note On records from now on (at 0 and 12000
  // frames of the loop), the time of the blocked ones counted in the deltas.
  kit_->SETMIDIINFILTERS(in_, kDefaultFilterWord | 1u);
  kit_->waitCycles(2, 1000);
  drain();
  messages(kMidiInputMessage, 6, 5000);
  records = drain();
  ASSERT_GE(records.size(), 4u);
  for (std::size_t i = 1; i < records.size(); ++i) {
    EXPECT_EQ(records[i].status, 0x90);
    EXPECT_EQ(records[i].time, 240u);
  }

  kit_->STOPMIDIIN(in_);
  kit_->waitCycles(2, 1000);
  drain();
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_TRUE(drain().empty());
}

TEST_F(JackKitTest, ImmediateOutputReachesJackMidiDumpAndResetSwitchesOffExactlyHeldNotes) {
  peer({"stdbuf", "-oL", "jack_midi_dump"}, server_->file("dump"));
  openOut("midi-monitor:input");
  EXPECT_EQ(kit_->MIDIOUT(out_, now(0x90, 60, 100)), 0);
  EXPECT_EQ(kit_->MIDIOUT(out_, now(0x91, 64, 90)), 0);
  EXPECT_EQ(kit_->MIDIOUT(out_, now(0x90, 67, 80)), 0);
  EXPECT_EQ(kit_->MIDIOUT(out_, now(0x90, 67, 0)), 0);  // off by velocity 0
  EXPECT_EQ(kit_->MIDIOUT(out_, now(0xB0, 7, 100)), 0);
  kit_->SETMIDIOUTFILTERS(out_, 1u << 4);  // Program Change blocked
  EXPECT_EQ(kit_->MIDIOUT(out_, now(0xC0, 5, 0)), 0);
  EXPECT_EQ(kit_->MIDIOUT(out_, MidiEvent{kSendNow, kSysexStatus, 0xF0, 0, 0}), 0);
  kit_->RESETMIDIOUT(out_);
  Handle closed = out_;
  kit_->CLOSEMIDIOUT(&closed);
  EXPECT_EQ(closed, 0u);
  EXPECT_EQ(kit_->MIDIOUT(out_, now(0x90, 60, 100)), -1);
  EXPECT_EQ(kit_->GETMIDIOUTFILTERS(out_), 0u);

  std::vector<std::string> bytes;
  for (int tries = 0; tries < 500 && bytes.size() < 7; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    bytes.clear();
    for (const std::string& line : peers_[0]->lines()) {
      const auto colon = line.find(": ");
      if (colon != std::string::npos) bytes.push_back(line.substr(colon + 2, 8));
    }
  }
  const std::vector<std::string> expected = {"90 3c 64", "91 40 5a", "90 43 50", "90 43 00",
                                             "b0 07 64", "80 3c 00", "81 40 00"};
  EXPECT_EQ(bytes, expected);
}

TEST_F(JackKitTest, ClockSendsStartPulsesAndStopOnExactFramesAndPostsBeats) {
  Process& listen = probe("rx", {"listen"});
  ASSERT_TRUE(listen.waitForLine("ready", 10000));
  openClock();
  openOut("rx:in");
  kit_->SETMIDIOUTFILTERS(out_, 0);  // Start let through
  kit_->STARTSYNC(clock_);
  std::vector<std::uint32_t> ids = messages(kBeatMessage, 2, 5000);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), kBeatMessage), 2);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), kOutputDoneMessage), 1);  // nothing timed queued
  kit_->SETMIDIOUTFILTERS(out_, 1u << 14);                               // Timing Clock blocked
  kit_->waitCycles(100, 2000);
  kit_->STOPSYNC(clock_);
  kit_->waitCycles(4, 1000);
  listen.stop();

  const std::vector<Line> got = parse(listen.lines(), "got");
  ASSERT_GE(got.size(), 30u);
  EXPECT_EQ(got.front().hex, "fa");
  EXPECT_EQ(got.back().hex, "fc");
  const std::uint32_t start = got.front().frame;
  std::uint32_t pulse = 0;
  for (std::size_t i = 1; i + 1 < got.size(); ++i) {
    ASSERT_EQ(got[i].hex, "f8");
    EXPECT_EQ(got[i].frame - start, pulse * kFramesPerPulse) << "pulse " << pulse;
    ++pulse;
  }
  EXPECT_GE(pulse, 48u);  // two beats' worth before the filter closed
}

TEST_F(JackKitTest, TimedOutputLandsOnTheFrameOfItsTickAndRefillsAndEnds) {
  Process& listen = probe("rx", {"listen"});
  ASSERT_TRUE(listen.waitForLine("ready", 10000));
  openClock();
  openOut("rx:in");
  kit_->SETMIDIOUTFILTERS(out_, kDefaultFilterWord | (1u << 14));  // no Start, no clock
  kit_->STARTSYNC(clock_);

  // 700 events: deltas 0, 1, 2, ... 6 (ticks), a tempo event doubling the
  // speed after event 350; the queue takes 512, refuses the next, and asks
  // for more when it has drained to a quarter.
  std::vector<std::uint64_t> expectFrame;
  std::uint64_t frame = 0;
  std::uint32_t framesPerTick = kFramesPerTick;
  std::size_t sent = 0;
  std::size_t refills = 0;
  bool refused = false;
  std::vector<MidiEvent> events;
  for (std::size_t i = 0; i < 700; ++i) {
    if (i == 350) events.push_back(MidiEvent{0, kTempoStatus, 0x03, 0xD0, 0x90});  // 250000
    events.push_back(MidiEvent{static_cast<std::uint32_t>(i % 7), 0x90,
                               static_cast<std::uint8_t>(1 + i % 100), 1, 0});
  }
  for (const MidiEvent& e : events) {
    frame += std::uint64_t{e.time} * framesPerTick;
    if (e.status == kTempoStatus) {
      framesPerTick = kFramesPerTick / 2;
    } else {
      expectFrame.push_back(frame);
    }
  }
  auto feed = [&] {
    while (sent < events.size()) {
      const std::int32_t answer = kit_->MIDIOUT(out_, events[sent]);
      if (answer != 0) {
        EXPECT_GT(answer, 0);
        refused = true;
        return;
      }
      ++sent;
    }
  };
  feed();
  EXPECT_TRUE(refused);
  EXPECT_EQ(sent, 512u);
  int done = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (done == 0 && std::chrono::steady_clock::now() < end) {
    queue_.wait(10);
    while (auto message = queue_.take()) {
      if (message->id == kRefillMessage) {
        ++refills;
        feed();
      }
      if (message->id == kOutputDoneMessage) ++done;
    }
  }
  EXPECT_EQ(sent, events.size());
  EXPECT_GE(refills, 1u);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(kit_->GETTEMPO(clock_), 250000u);
  const std::vector<std::uint32_t> later = messages(kOutputDoneMessage, 1, 300);
  EXPECT_EQ(std::count(later.begin(), later.end(), kOutputDoneMessage), 0);  // once per start
  listen.stop();

  const std::vector<Line> got = parse(listen.lines(), "got");
  ASSERT_EQ(got.size(), expectFrame.size());
  const std::uint32_t origin = got.front().frame;
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < got.size(); ++i)
    if (got[i].frame - origin != expectFrame[i]) ++wrong;
  EXPECT_EQ(wrong, 0u) << "events off their frame";
  EXPECT_EQ(kit_->counters().outputDropped, 0u);
}

// A pass-through on the program thread: every input record goes straight
// back out, sent at once. Record by record: each answered with a plain
// MIDIOUT as soon as MIDIIN hands it out. Batched, as the live path does it:
// the whole batch is drained first (the arrival stamp of each record kept),
// then each record is answered with MIDIOUTANSWER.
class EchoThread {
 public:
  EchoThread(JackKit& kit, ui::MessageQueue& queue, Handle in, Handle out, bool batched)
      : thread_([&kit, &queue, in, out, batched, this] {
          std::vector<std::pair<MidiEvent, std::uint64_t>> batch;
          batch.reserve(1024);
          while (!stop_.load()) {
            queue.wait(5);
            while (auto message = queue.take()) {
              if (message->id != kMidiInputMessage) continue;
              MidiEvent record;
              while (kit.MIDIIN(in, &record)) {
                record.time = kSendNow;
                if (batched) {
                  batch.emplace_back(record, kit.MIDIINARRIVAL(in));
                } else {
                  while (kit.MIDIOUT(out, record) > 0) std::this_thread::yield();
                }
              }
              for (const auto& [answer, arrival] : batch)
                while (kit.MIDIOUTANSWER(out, answer, arrival, arrival) > 0)
                  std::this_thread::yield();
              batch.clear();
            }
          }
        }) {}
  ~EchoThread() {
    stop_.store(true);
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Pings `count` Note On messages `interval` frames apart through an echo and
// checks the latencies: one for every answer that the program thread gave in
// time, one period of ours (plus the period the graph adds when the probe
// runs after us). An answer given later (a loaded machine can hold the
// program thread up for more than a period) leaves at the first free frame
// and is counted as late: the count matches exactly.
void expectOneLatency(JackKit& kit, const std::vector<std::string>& lines, std::size_t count) {
  const std::vector<Line> sent = parse(lines, "sent");
  const std::vector<Line> got = parse(lines, "got");
  ASSERT_EQ(sent.size(), count);
  ASSERT_EQ(got.size(), sent.size());
  std::map<std::uint32_t, int> latencies;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(got[i].hex, sent[i].hex);
    ++latencies[got[i].frame - sent[i].frame];
  }
  const auto common = std::max_element(latencies.begin(), latencies.end(),
                                       [](auto& a, auto& b) { return a.second < b.second; });
  const std::uint32_t latency = common->first;
  EXPECT_TRUE(latency == kit.period() || latency == 2 * kit.period()) << latency;
  const std::uint64_t offFrame = sent.size() - static_cast<std::size_t>(common->second);
  EXPECT_EQ(kit.counters().lateAnswers, offFrame);
  EXPECT_LE(offFrame, sent.size() / 10);
}

TEST_F(JackKitTest, AnswersSentAtOnceLeaveOnePeriodAfterTheirInputWithoutJitter) {
  // More than a period apart: each record comes in a batch of its own.
  Process& ping = probe("pp", {"ping", "300", "331"});
  openClock();
  openIn("pp:out");
  openOut("pp:in");
  kit_->STARTMIDIIN(in_);
  {
    EchoThread echo(*kit_, queue_, in_, out_, false);
    EXPECT_EQ(ping.wait(), 0);
  }
  expectOneLatency(*kit_, ping.lines(), 300);
}

TEST_F(JackKitTest, AnswersToRecordsDrainedTogetherEachLeaveAfterTheirOwnInput) {
  // 97 frames apart: a quarter of the periods bring two records, drained in
  // one batch and answered after it; each answer keeps its own record's frame.
  Process& ping = probe("pb", {"ping", "600", "97", "1"});
  openClock();
  openIn("pb:out");
  openOut("pb:in");
  kit_->STARTMIDIIN(in_);
  {
    EchoThread echo(*kit_, queue_, in_, out_, true);
    EXPECT_EQ(ping.wait(), 0);
  }
  expectOneLatency(*kit_, ping.lines(), 600);
}

TEST_F(JackKitTest, ExternalClockArrivesAsTimingClockRecordsTwentyTicksApart) {
  openClock();
  peer({"jack_midi_clock", "-b", "120", "-B", "-T"});
  openIn("mclk_out");
  kit_->STARTMIDIIN(in_);
  kit_->STARTSYNC(clock_);
  // jack_midi_clock runs while the JACK transport rolls.
  Process roll({"/usr/bin/python3", "-c",
                "import jack,sys; c=jack.Client('roll',servername=sys.argv[1]); "
                "c.transport_start(); c.close()",
                server_->name()});
  roll.wait();
  messages(kMidiInputMessage, 30, 5000);
  std::vector<MidiEvent> records = drain();
  std::vector<std::uint32_t> deltas;
  for (const MidiEvent& r : records)
    if (r.status == 0xF8) deltas.push_back(r.time);
  ASSERT_GE(deltas.size(), 20u);
  for (std::size_t i = 1; i < deltas.size(); ++i) {
    EXPECT_GE(deltas[i], 19u);
    EXPECT_LE(deltas[i], 21u);
  }
}

TEST_F(JackKitTest, TempoChangeWhileRunningIsInsertedIntoTheInput) {
  peer({"jack_midiseq", "kbd", "24000", "0", "60", "12000"});
  openClock();
  openIn("kbd:out");
  kit_->STARTMIDIIN(in_);
  kit_->STARTSYNC(clock_);
  kit_->SETTEMPO(clock_, 0);  // refused
  EXPECT_EQ(kit_->GETTEMPO(clock_), 500000u);
  kit_->SETTEMPO(clock_, 0x0A1B2C);
  EXPECT_EQ(kit_->GETTEMPO(clock_), 0x0A1B2Cu);
  messages(kMidiInputMessage, 3, 3000);
  bool found = false;
  for (const MidiEvent& r : drain())
    if (r.status == kTempoStatus) {
      found = true;
      EXPECT_EQ(r.data1, 0x0A);
      EXPECT_EQ(r.data2, 0x1B);
      EXPECT_EQ(r.data3, 0x2C);
    }
  EXPECT_TRUE(found);
  kit_->SETRESOLUTION(clock_, 961);
  EXPECT_EQ(kit_->GETRESOLUTION(clock_), 480u);
  kit_->SETRESOLUTION(clock_, 960);
  EXPECT_EQ(kit_->GETRESOLUTION(clock_), 960u);
}

TEST_F(JackKitTest, BurstBeyondTheInputQueueIsCountedAndTheQueueStaysIntact) {
  Process& burst = probe("b", {"burst", "2000"});
  openClock();
  openIn("b:out");
  kit_->STARTMIDIIN(in_);
  ASSERT_TRUE(burst.waitForLine("sent 2000", 10000));
  kit_->waitCycles(3, 1000);
  const std::vector<MidiEvent> records = drain();
  ASSERT_EQ(records.size(), 512u);  // the queue of the options word
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].status, 0x90);
    EXPECT_EQ(records[i].data1, 1 + i % 120);
  }
  EXPECT_EQ(kit_->droppedInput(), 2000u - 512u);
  // Far fewer wake-ups than records are left waiting, so the program's
  // queue keeps room for the other messages.
  std::size_t wakeUps = 0;
  while (auto message = queue_.take()) wakeUps += message->id == kMidiInputMessage;
  EXPECT_GE(wakeUps, 1u);
  EXPECT_LE(wakeUps, 32u);
}

// A keyboard behind a bridge: its port goes, the bridge's client stays. The
// port's going is told as a client's quitting is.
TEST_F(JackKitTest, AnUnpluggedPortIsToldWhileItsClientStays) {
  jack_client_t* bridge = jack_client_open("bridge", JackNoStartServer, nullptr);
  ASSERT_NE(bridge, nullptr);
  jack_port_t* keys =
      jack_port_register(bridge, "usb_keys", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  jack_port_t* synth =
      jack_port_register(bridge, "usb_synth", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  ASSERT_TRUE(keys != nullptr && synth != nullptr);
  ASSERT_EQ(jack_activate(bridge), 0);
  openClock();
  openIn("bridge:usb_keys");
  openOut("bridge:usb_synth");
  EXPECT_EQ(kit_->fault(), "");
  jack_port_unregister(bridge, keys);
  for (int i = 0; i < 200 && !kit_->inputDeviceGone(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(kit_->inputDeviceGone());
  EXPECT_TRUE(kit_->inputGone(in_));
  EXPECT_FALSE(kit_->outputDeviceGone());
  jack_port_unregister(bridge, synth);
  for (int i = 0; i < 200 && !kit_->outputDeviceGone(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(kit_->outputDeviceGone());
  EXPECT_EQ(kit_->MIDIOUT(out_, now(0x90, 60, 1)), 0);  // our port stays
  // Plugged in again under the same name: connected again, and told once.
  ASSERT_NE(jack_port_register(bridge, "usb_synth", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0),
            nullptr);
  std::string back;
  for (int i = 0; i < 200 && back.empty(); ++i) {
    back = kit_->deviceBack();
    if (back.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(back, "output device 'bridge:usb_synth' is back");
  EXPECT_FALSE(kit_->outputDeviceGone());
  EXPECT_EQ(kit_->deviceBack(), "");
  kit_->CLOSEMIDIIN(&in_);
  kit_->CLOSEMIDIOUT(&out_);
  jack_client_close(bridge);
}

TEST_F(JackKitTest, VanishedKeyboardIsToldAndInputAnswersNoneWhileOutputGoesOn) {
  Process& kbd = peer({"jack_midiseq", "kbd", "4800", "0", "60", "2400"});
  Process& rx = probe("rx", {"listen"});
  ASSERT_TRUE(rx.waitForLine("ready", 10000));
  openClock();
  openIn("kbd:out");
  openOut("rx:in");
  kit_->STARTMIDIIN(in_);
  kit_->STARTSYNC(clock_);
  messages(kMidiInputMessage, 2, 5000);
  EXPECT_FALSE(drain().empty());
  EXPECT_EQ(kit_->fault(), "");

  kbd.stop();
  for (int i = 0; i < 200 && !kit_->inputDeviceGone(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(kit_->inputDeviceGone());
  EXPECT_FALSE(kit_->outputDeviceGone());
  EXPECT_EQ(kit_->fault(),
            "the input device has gone (its JACK client quit): no more MIDI comes in");
  kit_->waitCycles(2, 1000);
  drain();  // what had arrived before is still handed out
  MidiEvent record;
  EXPECT_FALSE(kit_->MIDIIN(in_, &record));
  EXPECT_EQ(kit_->MIDIOUT(out_, now(0x90, 60, 1)), 0);  // the answers still go out

  // The receiver quits too: both are told in one line, never the output alone
  // after the input (which would hide it).
  rx.stop();
  for (int i = 0; i < 200 && !kit_->outputDeviceGone(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(kit_->fault(),
            "the input and output devices have gone (their JACK clients quit): no more MIDI "
            "comes in or goes out");
  EXPECT_FALSE(kit_->MIDIIN(in_, &record));
  kit_->CLOSEMIDIIN(&in_);
  EXPECT_EQ(kit_->fault(),
            "the output device has gone (its JACK client quit): the answers go nowhere");

  // A new keyboard under the same name is a device again, with nothing to tell.
  peer({"jack_midiseq", "kbd", "4800", "0", "62", "2400"});
  openIn("kbd:out");
  EXPECT_FALSE(kit_->inputDeviceGone());
  kit_->STARTMIDIIN(in_);
  messages(kMidiInputMessage, 1, 5000);
  EXPECT_FALSE(drain().empty());
}

// How many times a listening probe got the message (its bytes in hex).
int heardCount(const Process& listener, const std::string& hex) {
  int count = 0;
  for (const std::string& line : listener.lines())
    if (line.size() > hex.size() && line.rfind("got ", 0) == 0 &&
        line.compare(line.size() - hex.size(), hex.size(), hex) == 0)
      ++count;
  return count;
}

bool heard(const Process& listener, const std::string& hex) {
  return heardCount(listener, hex) > 0;
}

// The chosen devices go (their clients quit) and come back under the same
// full names: each is reconnected and told once. While the output device is
// gone, a receiver connected to our port by hand gets what is sent.
TEST_F(JackKitTest, DevicesThatComeBackAreReconnectedAndAHandMadeConnectionWorks) {
  peer({"jack_midiseq", "kbd", "4800", "0", "60", "2400"});
  Process* rx = &probe("rx", {"listen"});
  ASSERT_TRUE(rx->waitForLine("ready", 10000));
  openClock();
  openIn("kbd:out");
  openOut("rx:in");
  kit_->STARTMIDIIN(in_);
  kit_->STARTSYNC(clock_);
  rx->stop();
  peers_.front()->stop();
  for (int i = 0; i < 200 && !(kit_->outputDeviceGone() && kit_->inputDeviceGone()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(kit_->outputDeviceGone() && kit_->inputDeviceGone());
  EXPECT_EQ(kit_->deviceBack(), "");

  Process& byHand = probe("other", {"listen"});
  ASSERT_TRUE(byHand.waitForLine("ready", 10000));
  ASSERT_EQ(peer({"/usr/bin/jack_connect", kit_->outputPortName(), "other:in"}).wait(), 0);
  kit_->waitCycles(2, 500);
  EXPECT_EQ(kit_->fault(),
            "the input and output devices have gone (their JACK clients quit): no more MIDI "
            "comes in, and the answers go only to the connections made by hand");
  EXPECT_EQ(kit_->MIDIOUT(out_, now(0x90, 61, 100)), 0);
  kit_->waitCycles(3, 500);
  byHand.stop();
  EXPECT_TRUE(heard(byHand, "903d64"));

  Process& rx2 = probe("rx", {"listen"});
  ASSERT_TRUE(rx2.waitForLine("ready", 10000));
  peer({"jack_midiseq", "kbd", "4800", "0", "62", "2400"});
  std::vector<std::string> told;
  for (int i = 0; i < 500 && told.size() < 2; ++i) {
    if (std::string back = kit_->deviceBack(); !back.empty()) told.push_back(back);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(told.size(), 2u);
  std::sort(told.begin(), told.end());
  EXPECT_EQ(told[0], "input device 'kbd:out' is back");
  EXPECT_EQ(told[1], "output device 'rx:in' is back");
  EXPECT_EQ(kit_->deviceBack(), "");  // once
  EXPECT_EQ(kit_->fault(), "");
  EXPECT_FALSE(kit_->inputGone(in_));
  std::vector<MidiEvent> played;  // the keyboard plays in again
  for (int i = 0; i < 500 && played.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    played = drain();
  }
  EXPECT_FALSE(played.empty());
  EXPECT_EQ(kit_->MIDIOUT(out_, now(0x90, 62, 100)), 0);
  kit_->waitCycles(3, 500);
  rx2.stop();
  EXPECT_TRUE(heard(rx2, "903e64"));
}

// The server stops during a take and a server of the same name starts: the
// kit joins it with the same ports, the devices that are there again are
// connected, and the clock, the input and the output go on: a steady stream
// each way, not only the first message after the return.
TEST_F(JackKitTest, AServerThatRestartsIsJoinedAgainAndTheTakeGoesOn) {
  peer({"jack_midiseq", "kbd", "4800", "0", "60", "2400"});
  Process* rx = &probe("rx", {"listen"});
  ASSERT_TRUE(rx->waitForLine("ready", 10000));
  openClock();
  openIn("kbd:out");
  openOut("rx:in");
  kit_->STARTMIDIIN(in_);
  kit_->STARTSYNC(clock_);
  messages(kBeatMessage, 1, 5000);
  ASSERT_TRUE(stopServer());
  peers_.clear();                     // their clients went with the server
  EXPECT_EQ(kit_->deviceBack(), "");  // no server yet
  EXPECT_EQ(kit_->MIDIOUT(out_, now(0x90, 60, 1)), -1);
  drain();

  ASSERT_TRUE(server_->restart());
  Process& rx2 = probe("rx", {"listen"});
  ASSERT_TRUE(rx2.waitForLine("ready", 10000));
  peer({"jack_midiseq", "kbd", "4800", "0", "62", "2400"});
  std::string back;
  for (int i = 0; i < 500 && back.empty(); ++i) {
    back = kit_->deviceBack();
    if (back.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(back, "the JACK server is back: Quavette has joined it again");
  EXPECT_FALSE(kit_->serverGone());
  EXPECT_EQ(kit_->clientName(), "Quavette");
  // The keyboard may register after the join: then it is told back itself.
  for (int i = 0; i < 500 && kit_->inputGone(in_); ++i) {
    kit_->deviceBack();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(kit_->fault(), "");
  EXPECT_FALSE(kit_->inputGone(in_));
  messages(kBeatMessage, 1, 5000);  // the clock goes on
  drain();
  // 30 periods of 100 ms from the keyboard: a Note On and a Note Off each.
  // Some of the first and the last may fall outside the count.
  int keys = 0;
  for (int i = 0; i < 30; ++i) {
    const bool ran = kit_->waitCycles(38, 2000);  // 4864 frames
    ASSERT_TRUE(ran) << "the cycle stopped after " << i * 38 << " periods";
    for (const MidiEvent& record : drain())
      keys += (record.status & 0xE0) == 0x80 && record.data1 == 62 ? 1 : 0;
    if (i < 20) {
      EXPECT_EQ(kit_->MIDIOUT(out_, now(0x90, 63, 100)), 0);
      EXPECT_EQ(kit_->MIDIOUT(out_, now(0x80, 63, 0)), 0);
    }
  }
  EXPECT_GE(keys, 56);
  EXPECT_LE(keys, 62);
  kit_->waitCycles(3, 500);
  rx2.stop();
  EXPECT_EQ(heardCount(rx2, "903f64"), 20);
  EXPECT_EQ(heardCount(rx2, "803f00"), 20);
}

// A client of the stopped server that is still running (a keyboard program
// that does not quit with its server) and a new one of the same name: the
// new server shares the old one's wake-up with it, and its cycle never
// reaches us. The kit joins, but does not say the server is back.
TEST_F(JackKitTest, AServerThatTakesUsBackButRunsNoCycleIsNotToldBack) {
  peer({"jack_midiseq", "kbd", "4800", "0", "60", "2400"});  // stays after its server
  openClock();
  openIn("kbd:out");
  kit_->STARTMIDIIN(in_);
  kit_->STARTSYNC(clock_);
  messages(kBeatMessage, 1, 5000);
  ASSERT_TRUE(stopServer());
  ASSERT_TRUE(server_->restart());
  peer({"jack_midiseq", "kbd", "4800", "0", "62", "2400"});
  const std::string stalled =
      "the JACK server is back, but its cycle does not reach Quavette: no MIDI comes in or goes "
      "out (a client still running from the stopped server may be holding it up)";
  std::vector<std::string> told;
  for (int i = 0; i < 400 && kit_->fault() != stalled; ++i) {
    if (std::string back = kit_->deviceBack(); !back.empty()) told.push_back(back);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(kit_->fault(), stalled);
  EXPECT_FALSE(kit_->serverGone());  // joined
  for (const std::string& back : told)
    EXPECT_EQ(back.find("JACK server is back"), std::string::npos);
  EXPECT_EQ(kit_->deviceBack(), "");
}

TEST_F(JackKitTest, VanishedDeviceAndServerAnswerNoDeviceAndNothingHangs) {
  Process& rx = probe("rx", {"listen"});
  ASSERT_TRUE(rx.waitForLine("ready", 10000));
  openClock();
  openOut("rx:in");
  EXPECT_EQ(kit_->MIDIOUT(out_, now(0x90, 60, 1)), 0);
  EXPECT_EQ(kit_->fault(), "");
  rx.stop();
  for (int i = 0; i < 200 && !kit_->outputDeviceGone(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(kit_->outputDeviceGone());
  EXPECT_EQ(kit_->MIDIOUT(out_, now(0x90, 60, 1)), 0);  // our port stays
  EXPECT_EQ(kit_->fault(),
            "the output device has gone (its JACK client quit): the answers go nowhere");

  peer({"jack_midiseq", "kbd", "24000", "0", "60", "12000"});
  openIn("kbd:out");
  kit_->STARTMIDIIN(in_);
  kit_->STARTSYNC(clock_);
  ASSERT_TRUE(stopServer());
  EXPECT_EQ(kit_->fault(),
            "the JACK server has stopped: no MIDI comes in or goes out until it is back");
  drain();
  MidiEvent record;
  EXPECT_FALSE(kit_->MIDIIN(in_, &record));
  EXPECT_EQ(kit_->MIDIOUT(out_, now(0x90, 60, 1)), -1);
  EXPECT_EQ(kit_->MIDIOUT(out_, MidiEvent{10, 0x90, 60, 1, 0}), -1);
  Handle other = 0;
  EXPECT_EQ(kit_->OPENSYNC(&other, queue_, 0, 10), kServerGone);
  kit_->STOPSYNC(clock_);
  kit_->RESETMIDIOUT(out_);
  kit_->CLOSEMIDIOUT(&out_);
  kit_->CLOSEMIDIIN(&in_);
  kit_->CLOSESYNC(&clock_);
  EXPECT_EQ(kit_->OPENMIDIOUT(&out_, queue_, 0, 0, kPortOptions), kServerGone);
  EXPECT_EQ(out_, 0u);
  kit_.reset();  // closing after the server went returns too
}

}  // namespace
}  // namespace quavette::kit::jack

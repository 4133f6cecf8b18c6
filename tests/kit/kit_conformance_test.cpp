// What every MidiKit backend does for the program: device lists, ports and
// their filters, input records with their deltas, output at once and timed by
// the clock, the clock's messages and sync output, and the notes switched off
// by a reset. Each backend's harness instantiates these tests.
#include <algorithm>
#include <cstring>
#include <utility>

#include "kit/kit_conformance.hpp"

namespace quavette::kit::testing {

// Checks a backend through the kit's public calls and through what its harness saw at the far end.
// SetUp() builds a harness, then opens the clock before the two ports, which take its handle; all
// three post to one window. Tests play input or send output, let the clock run, then compare
// records, messages and received events. takeInput() and takeMessages() use up what they return,
// while received() repeats everything since the harness began, so counts taken from it add up
// within a test. TearDown() closes whatever is still open.
std::vector<MidiEvent> splitMessages(const std::vector<std::uint8_t>& bytes) {
  std::vector<MidiEvent> out;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::uint8_t status = bytes[i];
    if (status == 0xF0) {
      // This loop moves i itself, one record per byte, and stops after 0xF7 or at the end of the
      // input. F0 7E F7 gives three records.
      while (i < bytes.size()) {
        out.push_back({0, 0xF0, bytes[i], 0, 0});
        if (bytes[i++] == 0xF7) break;
      }
      continue;
    }
    int length = 1;
    if ((status >= 0x80 && status < 0xC0) || (status >= 0xE0 && status < 0xF0) || status == 0xF2)
      length = 3;
    else if ((status >= 0xC0 && status < 0xE0) || status == 0xF1 || status == 0xF3)
      length = 2;
    MidiEvent e{0, status, 0, 0, 0};
    // A data byte missing at the end of the input stays 0: {0x90, 60} gives data1 60 and data2 0,
    // and i then steps past the end and finishes the loop.
    if (length > 1 && i + 1 < bytes.size()) e.data1 = bytes[i + 1];
    if (length > 2 && i + 2 < bytes.size()) e.data2 = bytes[i + 2];
    out.push_back(e);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

// The assertions stop at the first call that fails, so later handles stay 0; the close calls in
// TearDown() accept that.
void KitConformance::SetUp() {
  std::string skip;
  harness = GetParam().make(&skip);
  if (harness == nullptr) {
    // A harness that records a failure had a backend the run was promised.
    if (HasFailure()) GTEST_FAIL() << skip;
    GTEST_SKIP() << skip;
  }
  window = std::make_unique<ui::MessageQueue>(4096);
  ASSERT_EQ(kit().OPENSYNC(&clock, *window, 0, 10), 0);
  ASSERT_NE(clock, 0u);
  ASSERT_EQ(kit().OPENMIDIIN(&in, *window, harness->inputDevice(), clock, kPortOptions), 0);
  ASSERT_EQ(kit().OPENMIDIOUT(&out, *window, harness->outputDevice(), clock, kPortOptions), 0);
  ASSERT_NE(in, 0u);
  ASSERT_NE(out, 0u);
  kit().SETMIDIINFILTERS(in, kDefaultFilterWord);
  kit().SETMIDIOUTFILTERS(out, kDefaultFilterWord);
}

// Runs after a skipped SetUp() too, when there is no harness and so no kit to ask. A test that
// closed a handle itself left it at 0, and closing it again does nothing.
void KitConformance::TearDown() {
  if (harness == nullptr) return;
  kit().CLOSESYNC(&clock);
  kit().CLOSEMIDIIN(&in);
  kit().CLOSEMIDIOUT(&out);
  EXPECT_EQ(clock, 0u);
  EXPECT_EQ(in, 0u);
  EXPECT_EQ(out, 0u);
}

// Empties the queue, so a second call sees only newer messages. A test that checks two ids from
// the same stretch must keep the one vector.
std::vector<std::uint32_t> KitConformance::takeMessages() {
  std::vector<std::uint32_t> ids;
  while (auto m = window->take()) ids.push_back(m->id);
  return ids;
}

int KitConformance::count(const std::vector<std::uint32_t>& ids, std::uint32_t id) {
  return static_cast<int>(std::count(ids.begin(), ids.end(), id));
}

// Reads until MIDIIN reports nothing waiting. What it returns is gone from the kit, so each call
// covers the input since the last one.
std::vector<MidiEvent> KitConformance::takeInput() {
  std::vector<MidiEvent> records;
  MidiEvent r;
  while (kit().MIDIIN(in, &r)) records.push_back(r);
  return records;
}

// Matches the whole status byte, channel included: 0x90 does not find a note on 0x91.
std::vector<MidiEvent> KitConformance::receivedWith(std::uint8_t status) {
  std::vector<MidiEvent> with;
  for (const MidiEvent& e : harness->received())
    if (e.status == status) with.push_back(e);
  return with;
}

namespace {

// kSendNow in the time field marks output at once; any other time given to MIDIOUT is a delta in
// the timed stream.
MidiEvent now(std::uint8_t status, std::uint8_t data1 = 0, std::uint8_t data2 = 0) {
  return {kSendNow, status, data1, data2, 0};
}

std::vector<int> statuses(const std::vector<MidiEvent>& events) {
  std::vector<int> out;
  for (const MidiEvent& e : events) out.push_back(e.status);
  return out;
}

TEST_P(KitConformance, DeviceListsAndOpenErrors) {
  char name[kDeviceNameSize];
  // The buffer starts without a zero byte, so a length below its size shows that the kit wrote the
  // terminator.
  std::memset(name, 'x', sizeof name);
  ASSERT_EQ(kit().GETMIDIINDESCRIPTION(harness->inputDevice(), name), 1);
  EXPECT_LT(std::strlen(name), std::size_t{kDeviceNameSize});
  // Valid indices run from 0 without gaps, so the first one refused is the number of devices.
  int inputs = 0;
  while (kit().GETMIDIINDESCRIPTION(inputs, name) == 1) ++inputs;
  int outputs = 0;
  while (kit().GETMIDIOUTDESCRIPTION(outputs, name) == 1) ++outputs;
  EXPECT_GT(outputs, harness->outputDevice());
  EXPECT_EQ(kit().GETMIDIINDESCRIPTION(-1, name), 0);

  Handle none = 0;
  const std::int32_t code =
      kit().OPENMIDIOUT(&none, *window, outputs + 3, clock, kPortOptions);  // names nothing
  EXPECT_NE(code, 0);
  // A failed open must leave the handle at 0, which the later calls treat as no port.
  EXPECT_EQ(none, 0u);
  EXPECT_FALSE(kit().errorText(code).empty());
  EXPECT_NE(kit().OPENMIDIIN(&none, *window, inputs + 3, clock, kPortOptions), 0);
}

TEST_P(KitConformance, HandleZeroDoesNothing) {
  MidiEvent r;
  EXPECT_FALSE(kit().MIDIIN(0, &r));
  // -1 means the handle is no port; 0 means the event was taken, even when a filter then drops it.
  EXPECT_EQ(kit().MIDIOUT(0, now(0x90, 60, 1)), -1);
  EXPECT_EQ(kit().GETMIDIINFILTERS(0), 0u);
  EXPECT_EQ(kit().GETMIDIOUTFILTERS(0), 0u);
  Handle none = 0;
  kit().CLOSEMIDIIN(&none);
  kit().CLOSEMIDIOUT(&none);
  kit().CLOSESYNC(&none);
  kit().RESETMIDIOUT(0);
  // The calls with handle 0 must not have touched the ports that are open.
  EXPECT_EQ(kit().GETMIDIINFILTERS(in), kDefaultFilterWord);
  EXPECT_EQ(kit().GETMIDIOUTFILTERS(out), kDefaultFilterWord);
}

TEST_P(KitConformance, InputFlowsOnlyWhileStartedAndPassesTheFilter) {
  harness->play({0x90, 60, 100});
  EXPECT_TRUE(takeInput().empty());  // not started

  kit().STARTMIDIIN(in);
  // A set bit blocks its kind of message, so this adds one block to the default word.
  kit().SETMIDIINFILTERS(in, kDefaultFilterWord | 1u << 3);  // Control Change blocked
  harness->play({0x90, 60, 100, 0xB0, 7, 90, 0xE0, 0, 64, 0x80, 60, 0});
  const std::vector<MidiEvent> records = takeInput();
  EXPECT_EQ(statuses(records), (std::vector<int>{0x90, 0xE0, 0x80}));
  // Three records also show that the note played before the start was dropped, not kept for later.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].data1, 60);
  EXPECT_EQ(records[0].data2, 100);
  EXPECT_EQ(records[1].data2, 64);
  EXPECT_EQ(records[2].data3, 0);
  const auto ids = takeMessages();
  // One message may stand for several records, so only a minimum is checked.
  EXPECT_GE(count(ids, kMidiInputMessage), 1);

  kit().STOPMIDIIN(in);
  harness->play({0x90, 61, 100});
  EXPECT_TRUE(takeInput().empty());
}

TEST_P(KitConformance, SystemExclusiveArrivesOneBytePerRecord) {
  kit().STARTMIDIIN(in);
  harness->play({0xF0, 0x7E, 0x01, 0xF7});
  const std::vector<MidiEvent> records = takeInput();
  ASSERT_EQ(records.size(), 4u);
  const std::uint8_t bytes[] = {0xF0, 0x7E, 0x01, 0xF7};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(records[i].status, 0xF0);
    EXPECT_EQ(records[i].data1, bytes[i]);
    // The first byte may carry the delta since the previous record; the rest belong to the same
    // moment and add nothing.
    if (i > 0) {
      EXPECT_EQ(records[i].time, 0u);
    }
  }
}

TEST_P(KitConformance, InputDeltasAreClockTicks) {
  kit().STARTMIDIIN(in);
  kit().STARTSYNC(clock);
  harness->run(100);
  harness->play({0x90, 60, 100});
  harness->run(50);
  harness->play({0x80, 60, 0});
  const std::vector<MidiEvent> records = takeInput();
  ASSERT_EQ(records.size(), 2u);
  // The first delta counts from the start of the clock, the second from the record before it. A
  // real-time clock also runs on between the calls, so only the lower bounds hold for every
  // backend.
  EXPECT_GE(records[0].time, 100u);
  EXPECT_GE(records[1].time, 50u);
  if (harness->exactTicks()) {
    EXPECT_EQ(records[0].time, 100u);
    EXPECT_EQ(records[1].time, 50u);
  }
}

TEST_P(KitConformance, TempoChangeWhileRunningIsAnInputRecord) {
  kit().STARTMIDIIN(in);
  // The tempo is still taken, as the GETTEMPO after the refused 0 shows.
  kit().SETTEMPO(clock, 400000);  // clock stopped: no record
  EXPECT_TRUE(takeInput().empty());
  kit().STARTSYNC(clock);
  kit().SETTEMPO(clock, 0);  // refused
  EXPECT_EQ(kit().GETTEMPO(clock), 400000u);
  // Three different bytes, so a swapped order would show: the record has status 0 and carries
  // 0x0A, 0x1B and 0x2C, highest first.
  kit().SETTEMPO(clock, 0x0A1B2C);
  EXPECT_EQ(kit().GETTEMPO(clock), 0x0A1B2Cu);
  const std::vector<MidiEvent> records = takeInput();
  ASSERT_EQ(records.size(), 1u);
  // The time is copied from the record itself because only the other fields are known in advance.
  EXPECT_EQ(records[0], (MidiEvent{records[0].time, 0, 0x0A, 0x1B, 0x2C}));
  EXPECT_GE(count(takeMessages(), kMidiInputMessage), 1);
  kit().SETRESOLUTION(clock, 961);  // above 960: ignored
  EXPECT_EQ(kit().GETRESOLUTION(clock), 480);
  // Beyond 10 to 1000 quarter notes per minute the clock holds the nearer
  // end, and the tempo record carries what the clock took.
  kit().SETTEMPO(clock, 1);
  // Tempo is in microseconds per quarter note: 60,000,000 / 60,000 is 1000 per minute, and
  // 60,000,000 / 6,000,000 is 10.
  EXPECT_EQ(kit().GETTEMPO(clock), 60000u);
  kit().SETTEMPO(clock, 0xFFFFFFFFu);
  EXPECT_EQ(kit().GETTEMPO(clock), 6000000u);
  const std::vector<MidiEvent> held = takeInput();
  ASSERT_EQ(held.size(), 2u);
  // 0x00EA60 is 60000 and 0x5B8D80 is 6000000: the held values, not the 1 and 0xFFFFFFFF that were
  // asked for.
  EXPECT_EQ(held[0], (MidiEvent{held[0].time, 0, 0x00, 0xEA, 0x60}));
  EXPECT_EQ(held[1], (MidiEvent{held[1].time, 0, 0x5B, 0x8D, 0x80}));
}

TEST_P(KitConformance, OutputAtOnceIsFilteredAndSysexIsNotSent) {
  EXPECT_EQ(kit().MIDIOUT(out, now(0x90, 60, 100)), 0);
  EXPECT_EQ(kit().MIDIOUT(out, now(0xFA)), 0);        // Start: blocked by the default word
  EXPECT_EQ(kit().MIDIOUT(out, now(0xF0, 0x7E)), 0);  // a sysex byte: taken, not sent
  kit().SETMIDIOUTFILTERS(out, kDefaultFilterWord | 1u << 3);
  EXPECT_EQ(kit().MIDIOUT(out, now(0xB0, 7, 90)), 0);  // blocked
  EXPECT_EQ(kit().MIDIOUT(out, {kSendNow, 0x80, 60, 0, 0x55}), 0);
  // The clock was never started, so output at once cannot depend on it; this only gives the events
  // time to arrive.
  harness->run(1);
  const std::vector<MidiEvent> got = harness->received();
  ASSERT_EQ(statuses(got), (std::vector<int>{0x90, 0x80}));
  EXPECT_EQ(got[1].data3, 0);  // data3 is never sent
}

TEST_P(KitConformance, AnswersNameTheirInputAndLeaveAsOutputAtOnce) {
  EXPECT_EQ(kit().MIDIINARRIVAL(in), 0u);  // nothing handed out yet
  kit().STARTMIDIIN(in);
  kit().STARTSYNC(clock);
  harness->play({0x90, 60, 100});
  harness->run(10);
  harness->play({0x90, 62, 100});
  // MIDIINARRIVAL speaks of the record MIDIIN handed out last, so it has to be asked before the
  // next one is taken.
  std::vector<std::pair<MidiEvent, std::uint64_t>> batch;
  MidiEvent record;
  while (kit().MIDIIN(in, &record)) batch.emplace_back(record, kit().MIDIINARRIVAL(in));
  ASSERT_EQ(batch.size(), 2u);
  // A backend keeps stamps for every record or for none; kept, they differ.
  EXPECT_EQ(batch[0].second == 0, batch[1].second == 0);
  if (batch[0].second != 0) {
    EXPECT_NE(batch[0].second, batch[1].second);
  }
  EXPECT_EQ(kit().MIDIINARRIVAL(0), 0u);
  for (const auto& [input, arrival] : batch)
    EXPECT_EQ(
        kit().MIDIOUTANSWER(out, {kSendNow, input.status, input.data1, 1, 0}, arrival, arrival), 0);
  EXPECT_EQ(kit().MIDIOUTANSWER(out, now(0x90, 64, 1), 0, 0), 0);  // answers no input
  EXPECT_EQ(kit().MIDIOUTANSWER(0, now(0x90, 64, 1), batch[0].second, 0), -1);
  harness->run(1);
  const std::vector<MidiEvent> got = receivedWith(0x90);
  // Two answers and the one that answers no input; the call on handle 0 sent nothing.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].data1, 60);
  EXPECT_EQ(got[1].data1, 62);
  EXPECT_EQ(got[2].data1, 64);
}

TEST_P(KitConformance, TimedOutputPlaysByTheClockInOrder) {
  kit().STARTSYNC(clock);
  // Times in this stream are deltas that add up: key 60 sounds at 0 and ends at 240, key 62 starts
  // at 240 too, the tempo event adds 0, and the last event falls on 480. Running 600 ticks passes
  // them all.
  EXPECT_EQ(kit().MIDIOUT(out, {0, 0x90, 60, 100, 0}), 0);
  EXPECT_EQ(kit().MIDIOUT(out, {240, 0x80, 60, 0, 0}), 0);
  EXPECT_EQ(kit().MIDIOUT(out, {0, 0x90, 62, 100, 0}), 0);
  EXPECT_EQ(kit().MIDIOUT(out, {0, 0, 0x07, 0xA1, 0x20}), 0);  // tempo 500000 again
  EXPECT_EQ(kit().MIDIOUT(out, {240, 0x80, 62, 0, 0}), 0);
  harness->run(600);
  // The running clock sends its own sync bytes to the same port, so only the notes are kept.
  const std::vector<MidiEvent> notes = [&] {
    std::vector<MidiEvent> v;
    for (const MidiEvent& e : harness->received())
      if (e.status == 0x90 || e.status == 0x80) v.push_back(e);
    return v;
  }();
  ASSERT_EQ(statuses(notes), (std::vector<int>{0x90, 0x80, 0x90, 0x80}));
  if (harness->exactTicks()) {
    EXPECT_EQ(notes[1].time - notes[0].time, 240u);
    EXPECT_EQ(notes[2].time, notes[1].time);
    EXPECT_EQ(notes[3].time - notes[2].time, 240u);
  }
  EXPECT_EQ(kit().GETTEMPO(clock), 500000u);
  // Taking the messages here empties the queue, so the check after the next run would see a second
  // one.
  EXPECT_EQ(count(takeMessages(), kOutputDoneMessage), 1);
  harness->run(100);
  EXPECT_EQ(count(takeMessages(), kOutputDoneMessage), 0);  // once per start
}

TEST_P(KitConformance, TempoEventReachingTheOutputSetsTheTempo) {
  kit().STARTSYNC(clock);
  // 0x030D40 is 200000. The event acts when the clock reaches tick 10, not when it is queued.
  EXPECT_EQ(kit().MIDIOUT(out, {10, 0, 0x03, 0x0D, 0x40}), 0);  // 200000
  harness->run(100);
  EXPECT_EQ(kit().GETTEMPO(clock), 200000u);
}

TEST_P(KitConformance, FullTimedQueueRefusesAndAsksForARefill) {
  kit().STARTSYNC(clock);
  // Each event is due one tick after the one before, so the queue drains by one event per tick.
  // The remainder keeps the data byte within 0 to 127.
  int taken = 0;
  while (kit().MIDIOUT(out, {1, 0xB0, 1, static_cast<std::uint8_t>(taken % 128), 0}) == 0) ++taken;
  // A running real-time clock may play a few while the queue is filled.
  if (harness->exactTicks()) {
    EXPECT_EQ(taken, kOutputQueueEvents);
  } else {
    EXPECT_GE(taken, kOutputQueueEvents);
  }
  // With one event leaving per tick, fewer than a quarter of a full queue are still waiting after
  // this, which is when the refill message must have come.
  harness->run(kOutputQueueEvents * 3 / 4 + 20);
  EXPECT_GE(count(takeMessages(), kRefillMessage), 1);
  EXPECT_EQ(kit().MIDIOUT(out, {1, 0xB0, 1, 0, 0}), 0);  // room again
}

TEST_P(KitConformance, BeatsAndSyncOutput) {
  kit().SETMIDIOUTFILTERS(out, 0);  // let Start through
  kit().STARTSYNC(clock);
  // Two quarter notes and 10 ticks more, so the second beat is well past. At 24 timing clocks per
  // quarter note, one is due every 480 / 24 = 20 ticks, 48 in all.
  harness->run(2 * 480 + 10);
  kit().STOPSYNC(clock);
  // Taken once and kept, as the exact check further down needs the same batch.
  const auto ids = takeMessages();
  EXPECT_GE(count(ids, kBeatMessage), 2);
  EXPECT_EQ(receivedWith(0xFA).size(), 1u);
  EXPECT_EQ(receivedWith(0xFC).size(), 1u);
  EXPECT_GE(receivedWith(0xF8).size(), 48u);
  if (harness->exactTicks()) {
    EXPECT_EQ(count(ids, kBeatMessage), 2);
    EXPECT_EQ(receivedWith(0xF8).size(), 2u * 24u);
  }
}

// Closing the window during a take closes the running clock: that is no
// transport Stop, so the synth gets no MIDI Stop.
TEST_P(KitConformance, ClosingARunningClockSendsNoStop) {
  // Stop must be able to pass, or its absence at the end would prove nothing.
  kit().SETMIDIOUTFILTERS(out, 0);  // let Start and Stop through
  kit().STARTSYNC(clock);
  harness->run(100);
  kit().CLOSESYNC(&clock);
  EXPECT_EQ(clock, 0u);
  // Time for a late Stop to arrive before the log is read.
  harness->run(100);
  EXPECT_EQ(receivedWith(0xFA).size(), 1u);
  EXPECT_TRUE(receivedWith(0xFC).empty());
}

TEST_P(KitConformance, TimeOnlyRecordsAtEveryTimingClockInterval) {
  // Bit 14 blocks the timing clock on input, yet the time-only records must still come.
  kit().SETMIDIINFILTERS(in, kDefaultFilterWord | 1u << 14);  // no filter blocks them
  EXPECT_TRUE(kit().SETMIDIINPULSES(in, true));
  kit().STARTMIDIIN(in);
  kit().STARTSYNC(clock);
  harness->run(50);
  harness->play({0x90, 60, 100});
  harness->run(50);
  const std::vector<MidiEvent> records = takeInput();
  EXPECT_GE(count(takeMessages(), kMidiInputMessage), 5);
  // Deltas are summed over all records, not only the pulses, to get ticks: after the pulse at 40
  // the note adds 10, and the next pulse adds 10 more to reach 60.
  std::uint32_t total = 0;
  std::vector<std::uint32_t> pulseTicks;
  for (const MidiEvent& r : records) {
    total += r.time;
    if (r.status == kTimeOnlyStatus) {
      EXPECT_EQ(r, (MidiEvent{r.time, kTimeOnlyStatus, 0, 0, 0}));
      pulseTicks.push_back(total);
    }
  }
  ASSERT_GE(pulseTicks.size(), 5u);
  EXPECT_EQ(pulseTicks[0], 0u);  // the start is the first interval's beginning
  if (harness->exactTicks()) {
    // Both ends of the 100 ticks count, which makes six pulses and, with the note, seven records.
    EXPECT_EQ(pulseTicks, (std::vector<std::uint32_t>{0, 20, 40, 60, 80, 100}));
    EXPECT_EQ(records.size(), 7u);
    EXPECT_EQ(records[3], (MidiEvent{10, 0x90, 60, 100, 0}));  // after the pulse at 40
  }
  EXPECT_TRUE(kit().SETMIDIINPULSES(in, false));
  harness->run(50);
  for (const MidiEvent& r : takeInput()) EXPECT_NE(r.status, kTimeOnlyStatus);
  Handle none = 0;
  EXPECT_FALSE(kit().SETMIDIINPULSES(none, true));
}

TEST_P(KitConformance, OutputAtATickPlaysOnItsTickApartFromTheTimedStream) {
  kit().STARTSYNC(clock);
  // MIDIOUT takes deltas and MIDIOUTAT takes ticks of the clock, and neither shifts the other: the
  // next MIDIOUT counts its 100 from 150, whatever was queued in between.
  EXPECT_EQ(kit().MIDIOUT(out, {150, 0x90, 50, 100, 0}), 0);  // the timed stream: tick 150
  EXPECT_EQ(kit().MIDIOUTAT(out, {200, 0x90, 62, 100, 0}, 0, 0), 0);
  EXPECT_EQ(kit().MIDIOUTAT(out, {100, 0x90, 60, 100, 0}, 0, 0), 0);
  EXPECT_EQ(kit().MIDIOUTAT(out, {100, 0x90, 61, 100, 0x33}, 0, 0), 0);  // equal ticks: as given
  EXPECT_EQ(kit().MIDIOUTAT(out, {0, 0x90, 59, 100, 0}, 0, 0), 0);       // reached: at once
  EXPECT_EQ(kit().MIDIOUTAT(out, {120, 0xF0, 0x7E, 0, 0}, 0, 0), 0);     // taken, never sent
  EXPECT_EQ(kit().MIDIOUT(out, {100, 0x80, 50, 0, 0}), 0);               // the stream's sum: 250
  harness->run(300);
  std::vector<int> keys;
  std::vector<std::uint32_t> ticks;
  for (const MidiEvent& e : harness->received()) {
    if (e.status != 0x90 && e.status != 0x80) continue;
    keys.push_back(e.data1);
    ticks.push_back(e.time);
    EXPECT_EQ(e.data3, 0);
  }
  // In order of tick: 59 at once, 60 and 61 at 100, 50 on at 150, 62 at 200, 50 off at 250.
  EXPECT_EQ(keys, (std::vector<int>{59, 60, 61, 50, 62, 50}));
  if (harness->exactTicks()) {
    EXPECT_EQ(ticks, (std::vector<std::uint32_t>{0, 100, 100, 150, 200, 250}));
  }
  // Waiting events go with a reset; a stopped clock plays them at once.
  EXPECT_EQ(kit().MIDIOUTAT(out, {100000, 0x90, 70, 100, 0}, 0, 0), 0);
  // Key 70 waits for tick 100000 and must vanish here.
  kit().RESETMIDIOUT(out);
  kit().STOPSYNC(clock);
  EXPECT_EQ(kit().MIDIOUTAT(out, {100000, 0x90, 71, 100, 0}, 0, 0), 0);
  harness->run(10);
  // Five note-ons from the first part and key 71 make six; a seventh would mean key 70 survived
  // the reset.
  EXPECT_TRUE(receivedWith(0x90).size() == 6u && receivedWith(0x90).back().data1 == 71);
  Handle none = 0;
  EXPECT_EQ(kit().MIDIOUTAT(none, {0, 0x90, 60, 100, 0}, 0, 0), -1);
}

TEST_P(KitConformance, BlockedSyncMessagesAreNotSent) {
  // Start needs no bit here because the default word blocks it already, so all the clock's sync
  // output is shut off.
  kit().SETMIDIOUTFILTERS(out, kDefaultFilterWord | 1u << 14 | 1u << 18);  // clock, Stop
  kit().STARTSYNC(clock);
  harness->run(200);
  kit().STOPSYNC(clock);
  EXPECT_TRUE(harness->received().empty());
}

TEST_P(KitConformance, ResetSwitchesOffExactlyTheHeldNotes) {
  kit().SETMIDIOUTFILTERS(out, kDefaultFilterWord | 1u);  // Note Off blocked: reset still sends
  EXPECT_EQ(kit().MIDIOUT(out, now(0x90, 60, 100)), 0);
  // The same key on another channel is a separate held note and needs its own note-off.
  EXPECT_EQ(kit().MIDIOUT(out, now(0x91, 60, 100)), 0);
  EXPECT_EQ(kit().MIDIOUT(out, now(0x90, 64, 100)), 0);
  EXPECT_EQ(kit().MIDIOUT(out, now(0x90, 64, 0)), 0);          // velocity 0: off
  EXPECT_EQ(kit().MIDIOUT(out, {5000, 0x90, 67, 100, 0}), 0);  // timed, never played
  kit().RESETMIDIOUT(out);
  harness->run(1);
  std::vector<std::pair<int, int>> offs;
  for (const MidiEvent& e : receivedWith(0x80)) offs.push_back({e.status, e.data1});
  for (const MidiEvent& e : receivedWith(0x81)) offs.push_back({e.status, e.data1});
  // Key 64 was ended by its velocity of 0 and key 67 never sounded, so neither gets a note-off.
  // The list is gathered by status and does not show the order of sending.
  EXPECT_EQ(offs, (std::vector<std::pair<int, int>>{{0x80, 60}, {0x81, 60}}));
  kit().RESETMIDIOUT(out);  // nothing held any more
  harness->run(1);
  // The log still holds the first two note-offs, so an unchanged total means the second reset sent
  // none.
  EXPECT_EQ(receivedWith(0x80).size() + receivedWith(0x81).size(), 2u);
}

TEST_P(KitConformance, DataBytesAbove127LeaveAs127AndResetEndsOnlyPlayedKeys) {
  kit().STARTSYNC(clock);
  // The three sends cover the three ways out: at once, timed by delta, and at a tick. Each has to
  // limit its data bytes, so 130, 200, 255, 128 and 0x90 (144) all leave as 127.
  EXPECT_EQ(kit().MIDIOUT(out, now(0x90, 130, 200)), 0);
  EXPECT_EQ(kit().MIDIOUT(out, {10, 0x91, 255, 128, 0}), 0);
  EXPECT_EQ(kit().MIDIOUTAT(out, {20, 0xB0, 7, 0x90, 0}, 0, 0), 0);
  harness->run(40);
  kit().RESETMIDIOUT(out);
  harness->run(1);
  std::vector<std::vector<int>> got;
  for (const MidiEvent& e : harness->received())
    if (e.status != 0xF8) got.push_back({e.status, e.data1, e.data2});
  // The reset ends key 127, which is what the device heard, on both channels, and not the 130 and
  // 255 that were asked for.
  EXPECT_EQ(
      got,
      (std::vector<std::vector<int>>{
          {0x90, 127, 127}, {0x91, 127, 127}, {0xB0, 7, 127}, {0x80, 127, 0}, {0x81, 127, 0}}));
}

TEST_P(KitConformance, StopAndCloseSwitchOffHeldNotes) {
  kit().STARTSYNC(clock);
  EXPECT_EQ(kit().MIDIOUT(out, now(0x95, 40, 100)), 0);
  // Stopping the clock ends the first note; the second is sent with the clock stopped and is ended
  // by closing its port.
  kit().STOPSYNC(clock);
  EXPECT_EQ(kit().MIDIOUT(out, now(0x96, 41, 100)), 0);
  kit().CLOSEMIDIOUT(&out);
  harness->run(1);
  // Exactly one: closing the port must not end the first note again.
  EXPECT_EQ(receivedWith(0x85).size(), 1u);
  EXPECT_EQ(receivedWith(0x86).size(), 1u);
}

TEST_P(KitConformance, InputBurstBeyondTheQueueIsDroppedAndCounted) {
  kit().STARTMIDIIN(in);
  std::vector<std::uint8_t> burst;
  // Each message carries its own number, split over channel and value: 300 becomes 0xB2 with value
  // 44, as 2 * 128 + 44 is 300. A gap or a swap then shows in the records.
  for (int i = 0; i < 600; ++i) {
    burst.push_back(static_cast<std::uint8_t>(0xB0 | (i / 128)));
    burst.push_back(1);
    burst.push_back(static_cast<std::uint8_t>(i % 128));
  }
  harness->play(burst);
  const std::vector<MidiEvent> records = takeInput();
  EXPECT_GE(records.size(), 512u);
  // Each message is either delivered or counted as dropped, and none is both.
  EXPECT_EQ(records.size() + kit().droppedInput(), 600u);
  for (std::size_t i = 0; i < records.size(); ++i) {  // the first ones, in order
    ASSERT_EQ(records[i].status, 0xB0 | (i / 128)) << i;
    ASSERT_EQ(records[i].data2, i % 128) << i;
  }
}

// A burst of system exclusive cannot crowd out the end of a note the queue
// delivered: the note-off goes in, the sysex goes in whole or is dropped
// whole, and the drops are counted by message, not by byte.
TEST_P(KitConformance, SysexBurstNeverDropsANoteOffAndIsCountedByMessage) {
  kit().STARTMIDIIN(in);
  harness->play({0x90, 60, 100});
  // Taking the note-on out leaves the queue empty and the kit owing the program a note-off.
  ASSERT_EQ(takeInput().size(), 1u);  // delivered
  std::vector<std::uint8_t> burst;
  constexpr int kMessages = 20;
  for (int m = 0; m < kMessages; ++m) {  // 60 bytes each: 1200 in all
    burst.push_back(0xF0);
    // The values stay below 20, so none can be mistaken for a start or end byte.
    for (int i = 0; i < 58; ++i) burst.push_back(static_cast<std::uint8_t>(m));
    burst.push_back(0xF7);
  }
  // The note-off comes last, behind more sysex bytes than the queue can take, where it would be
  // the first to suffer if room were given out in order of arrival.
  burst.insert(burst.end(), {0x80, 60, 0, 0x90, 61, 100});
  harness->play(burst);
  const std::vector<MidiEvent> records = takeInput();
  int starts = 0, ends = 0, noteOffs = 0, noteOns = 0;
  for (const MidiEvent& r : records) {
    if (r.status == 0xF0 && r.data1 == 0xF0) ++starts;
    if (r.status == 0xF0 && r.data1 == 0xF7) ++ends;
    if (r.status == 0x80 && r.data1 == 60) ++noteOffs;
    if (r.status == 0x90 && r.data1 == 61) ++noteOns;
  }
  EXPECT_EQ(noteOffs, 1);
  // A message cut short would leave a start without its end.
  EXPECT_EQ(starts, ends);  // whole messages only
  EXPECT_GT(kit().droppedSysex(), 0u);
  // With 8 messages delivered the counter must read 12; counted by byte it would be 720.
  EXPECT_EQ(starts + static_cast<int>(kit().droppedSysex()), kMessages);
  // A new note finds the queue full: it is dropped, counted once.
  EXPECT_EQ(noteOns + static_cast<int>(kit().droppedInput()), 1);
}

// Our port stays when its device goes: what is sent is taken (it reaches
// what is connected by hand, or the device when it comes back).
TEST_P(KitConformance, AVanishedOutputDeviceDoesNotRefuseOutput) {
  if (!harness->unplugOutput()) GTEST_SKIP() << "this harness cannot remove its device";
  EXPECT_EQ(kit().MIDIOUT(out, now(0x90, 60, 100)), 0);
  // The clock is not running, so this event stays queued until the reset below removes it.
  EXPECT_EQ(kit().MIDIOUT(out, {10, 0x90, 60, 100, 0}), 0);
  EXPECT_TRUE(kit().waitOutputSpace(out, 100));
  kit().RESETMIDIOUT(out);  // harmless
}

}  // namespace
}  // namespace quavette::kit::testing

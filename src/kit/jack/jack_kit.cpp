/*
 * Carries the kit's calls over to the JACK process callback and brings its input back. A call
 * checks the handle it is given against the one open handle of that kind, changes state kept on
 * the calling side, and passes the rest on through a command queue, two queues of timed events and
 * atomics. Input travels the other way through a ring that MIDIIN drains. Where an effect must be
 * complete on return, the call counts callback cycles with waitCycles. open() joins the server
 * before a kit exists; deviceBack() joins again after a loss and reconnects the devices whose
 * names were kept for that.
 */
#include "kit/jack/jack_kit.hpp"

#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "kit/clock.hpp"
#include "kit/jack/jack_impl.hpp"

namespace quavette::kit::jack {

namespace {

// JACK names a port "client:port", so "synth:midi_in" gives "synth". A name without a colon comes
// back whole, because find then returns npos.
std::string clientOf(const std::string& port) {
  return port.substr(0, port.find(':'));
}

}  // namespace

using detail::shortMessageSize;

// Polls the callback's cycle counter until it has moved on by `count`: called at 100 with a count
// of 2, it returns true at 102. The first step may belong to a cycle already under way, so a count
// of 2 is what guarantees one complete cycle after the call.
bool JackKit::Impl::waitCycles(std::uint32_t count, int timeoutMs) const {
  const std::uint64_t target = cycles.load(std::memory_order_acquire) + count;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (cycles.load(std::memory_order_acquire) < target) {
    // Tested on every turn: without a server the counter stands still, and the caller would
    // otherwise sit out the whole timeout.
    if (!alive() || std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Control commands must not be lost: wait a bounded time for room.
void JackKit::Impl::command(const Command& command) {
  // Returns nothing, so the caller cannot tell a queued command from one given up when the time
  // ran out or the server went. output() differs: it tries the queue once and reports a full one.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCommandWaitMs);
  while (alive() && !commands.push(command)) {
    if (std::chrono::steady_clock::now() >= until) return;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// Switches off what the port holds and throws away its timed events, then
// waits until that has left (so that a disconnect after it loses nothing).
void JackKit::Impl::resetOutput(bool stopClock, bool wait, bool withoutStop) {
  // Both generation numbers step up here and travel with the command. Events queued earlier carry
  // the old numbers, so they can be told from later ones without this thread touching the
  // consumer's end of the rings: with events of generation 4 still queued, the reset carries 5 and
  // the next timed MIDIOUT is stamped 5.
  Command reset;
  reset.kind = stopClock ? Command::kStop : Command::kReset;
  reset.quiet = withoutStop;
  reset.value = ++programGeneration;
  reset.atGeneration = ++programAtGeneration;
  command(reset);
  if (wait) waitCycles(2, 500);
}

// MIDIOUT and MIDIOUTANSWER: sent at once, the event answers the input that
// arrived at frame `arrival` (when `answers`) and is due one period later.
std::int32_t JackKit::Impl::output(Handle port, const MidiEvent& given, bool answers,
                                   std::uint32_t arrival) {
  const MidiEvent record = onTheWire(given);
  // A device that has gone does not stop the output: our port may be
  // connected by hand, or the device come back.
  if (port == 0 || port != outHandle || !alive()) return -1;
  const bool filtered = filterBlocks(outputFilter.load(std::memory_order_relaxed), record.status);
  if (record.time != kSendNow) {
    // A timed record holds a delta, the queue an absolute tick. timedSum is the running total
    // since STARTSYNC set it to zero: deltas of 96, 96 and 48 become ticks 96, 192 and 240.
    TimedEvent event;
    // A delta beyond what the fastest clock reaches in a day is held there:
    // the stream's later events keep their distance, and nothing is due
    // so far ahead that a wait could overflow.
    event.tick = timedSum + std::min<std::uint64_t>(record.time, FrameClock::kDayTicks);
    event.generation = programGeneration;
    event.event = record;
    // A filtered event is not queued but still moves timedSum on, so with deltas 10, 20 (filtered)
    // and 30 the last one lands on 60, not 40. When the queue is full timedSum stays as it was,
    // and the same record can be offered again.
    if (!filtered && !timed.push(event)) return 1;
    timedSum = event.tick;
    // Counts filtered events too, as they were accepted. The release comes after the push, so a
    // thread that acquires the new count also sees the event behind it.
    timedTaken.fetch_add(1, std::memory_order_release);
    return 0;
  }
  // Reported as success although nothing is sent: a result of 1 would invite the caller to try
  // again.
  if (filtered || record.status == kSysexStatus) return 0;
  Command command;
  if (record.status == kTempoStatus) {
    // The tempo is a 24-bit number of microseconds per quarter note, highest byte first: 0x07,
    // 0xA1, 0x20 give 500000, which is 120 quarter notes a minute.
    const std::uint32_t microsPerQuarter = static_cast<std::uint32_t>(record.data1) << 16 |
                                           static_cast<std::uint32_t>(record.data2) << 8 |
                                           record.data3;
    if (microsPerQuarter == 0) return 0;
    tempo.store(TempoClock::clampTempo(microsPerQuarter), std::memory_order_relaxed);
    command.kind = Command::kTempo;
    command.value = microsPerQuarter;
  } else {
    // A size of 0 means the status has no short message to send; the record is accepted and
    // dropped.
    const int size = shortMessageSize(record.status);
    if (size == 0) return 0;
    command.kind = Command::kSend;
    command.size = static_cast<std::uint8_t>(size);
    command.bytes[0] = record.status;
    command.bytes[1] = record.data1;
    command.bytes[2] = record.data2;
    command.asap = !answers;
    // An input that arrived at frame 48000 with a period of 256 is answered at 48256. The sum
    // wraps at 32 bits. Without an input to answer, `arrival` says nothing, and asap marks the
    // command as not tied to that frame.
    command.frame = arrival + periodFrames.load(std::memory_order_relaxed);
  }
  // One attempt, no waiting: 1 tells the caller the queue is full, and waitOutputSpace is the call
  // for waiting until there is room.
  return commands.push(command) ? 0 : 1;
}

// Asks by opening a client and closing it at once. JackNoStartServer matters here, as a plain open
// could start a server and so change the very thing being asked.
bool serverAnswers() {
  const QuietJack quiet;
  jack_status_t status{};
  jack_client_t* probe = jack_client_open("Quavette-probe", JackNoStartServer, &status);
  if (probe == nullptr) return false;
  jack_client_close(probe);
  return true;
}

std::unique_ptr<MidiKit> openJackKit(std::string* error) {
  return JackKit::open({}, error);
}

// Opens the client, registers both ports and activates. It serves the first open and every rejoin,
// and the latter passes a null `error`. On failure the client is closed and the pointer nulled, so
// a later attempt starts from nothing.
bool JackKit::Impl::join(std::string* error) {
  jack_status_t status{};
  const int flags = JackNoStartServer | (options.serverName.empty() ? 0 : JackServerName);
  // jack_client_open is variadic: it reads a server name argument exactly when JackServerName is
  // among the flags, so the flag and the extra argument must be given together.
  client = options.serverName.empty()
               ? jack_client_open(options.clientName.c_str(), static_cast<jack_options_t>(flags),
                                  &status)
               : jack_client_open(options.clientName.c_str(), static_cast<jack_options_t>(flags),
                                  &status, options.serverName.c_str());
  if (client == nullptr) {
    if (error != nullptr) *error = "no JACK server is running";
    return false;
  }
  name = jack_get_client_name(client);
  periodFrames.store(jack_get_buffer_size(client));
  inPort = jack_port_register(client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  outPort = jack_port_register(client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  const char* failed = nullptr;
  // The callbacks are set before jack_activate because JACK does not accept them on an active
  // client. The chain stops at the first call that fails.
  if (inPort == nullptr || outPort == nullptr ||
      jack_set_process_callback(client, processCallback, this) != 0 ||
      jack_set_buffer_size_callback(client, bufferSizeCallback, this) != 0 ||
      jack_set_client_registration_callback(client, clientRegistrationCallback, this) != 0 ||
      jack_set_port_registration_callback(client, portRegistrationCallback, this) != 0 ||
      jack_set_xrun_callback(client, xrunCallback, this) != 0) {
    failed = "cannot set up the JACK client";
  } else {
    // Stands outside the chain because it returns nothing to test. It still has to come before
    // activation, so that a server stopping right afterwards is noticed.
    jack_on_info_shutdown(client, shutdownCallback, this);
    if (jack_activate(client) != 0) failed = "cannot activate the JACK client";
  }
  if (failed != nullptr) {
    jack_client_close(client);
    client = nullptr;
    if (error != nullptr) *error = failed;
    return false;
  }
  return true;
}

// Replaces the dead client with a new one and puts the open devices back. Each failure leaves
// `client` null and the open handles untouched, so it can be called again until a server answers.
bool JackKit::Impl::rejoin() {
  if (client != nullptr) {
    jack_client_close(client);  // the stopped server's: its threads have ended
    client = nullptr;
  }
  if (!join(nullptr)) return false;
  if (jack_get_sample_rate(client) != rate.load()) {
    // The clock counts frames at the first server's rate: a server at
    // another rate is not joined (the take's times would change).
    jack_client_close(client);
    client = nullptr;
    return false;
  }
  // The lists describe the stopped server's ports; forgetting them makes the next open by index
  // take them afresh.
  inputsListed = false;
  outputsListed = false;
  gone.store(false, std::memory_order_release);
  // The devices: connected again when they are there, else watched for.
  for (const bool output : {false, true}) {
    if ((output ? outHandle : inHandle) == 0) continue;
    std::string device;
    // The watched names outlive the loss of the server, which is how the right device is found
    // again. An empty name means there is nothing to restore for this direction.
    const bool there = connectWatched(output, &device);
    if (device.empty()) continue;
    (output ? outDevice : inDevice) = there ? device : std::string();
    // The "back" notice is cleared together with setting the "gone" flag, since a device just
    // reconnected here must not be announced a second time by deviceBack().
    std::lock_guard<std::mutex> lock(watchMutex);
    (output ? outputDeviceGone : inputDeviceGone).store(!there, std::memory_order_release);
    (output ? outputBack : inputBack).store(false);
  }
  return true;
}

// Reconnects a device by its remembered full port name. `device` is filled in even when the
// connection fails, so the caller can tell "no device chosen" (empty) from "not there at the
// moment".
bool JackKit::Impl::connectWatched(bool output, std::string* device) {
  {
    // The mutex covers the copy alone and is released before the call into the server, which may
    // take its time.
    std::lock_guard<std::mutex> lock(watchMutex);
    *device = output ? watchedOutputPort : watchedInputPort;
  }
  if (device->empty()) return false;
  // JACK wants the source first: our port for output, the device's port for input. EEXIST counts
  // as success below, as the connection wanted is there.
  const int connected = output ? connect(jack_port_name(outPort), device->c_str())
                               : connect(device->c_str(), jack_port_name(inPort));
  return connected == 0 || connected == EEXIST;
}

namespace {
// The cycle runs again when this many periods pass within kSampleTime; not
// so within kStallTime of the join, it is told as held up.
constexpr std::uint64_t kCyclesToTrust = 8;
constexpr auto kSampleTime = std::chrono::seconds(1);
constexpr auto kStallTime = std::chrono::seconds(2);
}  // namespace

// Decides whether the cycle counter moves like a running server's. At 48000 Hz with periods of
// 1024 frames, eight cycles take about 0.17 s and pass at once; a server managing three a second
// has its count restarted before it reaches eight.
bool JackKit::Impl::cycleRunsAgain() {
  const auto now = std::chrono::steady_clock::now();
  const std::uint64_t ran = cycles.load(std::memory_order_acquire);
  if (ran - cyclesAtSample >= kCyclesToTrust) return true;
  // A stalled server still runs a period now and then: count afresh each
  // second, so that those never add up to a running cycle.
  if (now - sampledAt >= kSampleTime) {
    cyclesAtSample = ran;
    sampledAt = now;
  }
  // This changes what fault() says but does not end the waiting: a later call can still find the
  // cycle running, and deviceBack() then lowers the flag.
  if (now - joinedAt >= kStallTime) cycleStalled = true;
  return false;
}

// The rate read here stays the kit's rate for its whole life, and rejoin() refuses a server that
// runs at another one.
std::unique_ptr<JackKit> JackKit::open(const JackKitOptions& options, std::string* error) {
  auto impl = std::make_unique<Impl>();
  Impl& s = *impl;
  s.options = options;
  s.quiet = std::make_unique<QuietJack>();
  if (!s.join(error)) return nullptr;
  s.rate.store(jack_get_sample_rate(s.client));
  s.setSampleRate(s.rate.load());
  // A failed lock does not fail the open. The result is kept for memoryLockError() and counters(),
  // where 0 means locked.
  s.memoryLockError = s.lockInMemory();
  return std::unique_ptr<JackKit>(new JackKit(std::move(impl)));
}

JackKit::JackKit(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The closes come first because they need a running callback to switch off held notes and finish
// their waits. A close given handle 0 does nothing, so it does not matter which ports are open.
JackKit::~JackKit() {
  Handle out = impl_->outHandle;
  CLOSEMIDIOUT(&out);
  Handle in = impl_->inHandle;
  CLOSEMIDIIN(&in);
  Handle clock = impl_->clockHandle;
  CLOSESYNC(&clock);
  // Null when an attempt to rejoin failed and no later one succeeded. With a stopped server the
  // client is still closed to free it, but not deactivated.
  if (impl_->client == nullptr) return;
  if (impl_->alive()) jack_deactivate(impl_->client);
  jack_client_close(impl_->client);
}

std::string JackKit::errorText(std::int32_t code) const {
  switch (code) {
    case 0:
      return "No error.";
    case kNoSuchDevice:
    case kDeviceInUse:
    case kNoMemory:
      return openErrorText(code);
    case kServerGone:
      return "The JACK server has stopped.";
    case kConnectFailed:
      return "The MIDI device could not be connected.";
    default:
      return openErrorText(code);
  }
}

// Opens the one clock, stopped, at 500000 microseconds per quarter note and 480 ticks per quarter,
// so a tick lasts about 1042 microseconds. Both values go to the callback as commands and are also
// kept here for the GET calls.
std::int32_t JackKit::OPENSYNC(Handle* clock, ui::MessageQueue& window, int, int) {
  Impl& s = *impl_;
  if (!s.alive()) return kServerGone;
  if (s.clockHandle != 0) return kDeviceInUse;
  s.clockWindow.store(&window, std::memory_order_release);
  // Clock, input and output draw from the same counter, so a handle kept after its close does not
  // match whatever is opened next.
  s.clockHandle = s.nextHandle++;
  s.running = false;
  s.resolution = 480;
  s.startFrame = 0;
  s.tempo.store(500000, std::memory_order_relaxed);
  Command tempo;
  tempo.kind = Command::kTempo;
  tempo.value = 500000;
  s.command(tempo);
  Command resolution;
  resolution.kind = Command::kResolution;
  resolution.value = 480;
  s.command(resolution);
  *clock = s.clockHandle;
  return 0;
}

void JackKit::CLOSESYNC(Handle* clock) {
  Impl& s = *impl_;
  if (*clock == 0) return;
  if (*clock == s.clockHandle) {
    // Closing is not the transport's stop: the clock ends without a MIDI
    // Stop to the synth (held notes are still switched off).
    if (s.running) {
      s.running = false;
      s.resetOutput(true, true, true);
    }
    // Cleared first, then a wait: once it returns, no cycle posts to the
    // window any more, nor sends the clock's sync.
    s.clockWindow.store(nullptr, std::memory_order_release);
    s.outputSync.store(false, std::memory_order_relaxed);
    s.waitCycles(2, 500);
    s.clockHandle = 0;
  }
  *clock = 0;
}

// Restarts the delta total at zero for the new run. The generation for MIDIOUTAT steps up as well,
// which sets events queued for ticks of an earlier run apart from those of this one.
void JackKit::STARTSYNC(Handle clock) {
  Impl& s = *impl_;
  if (clock == 0 || clock != s.clockHandle) return;
  s.running = true;
  s.timedSum = 0;
  s.timedTaken.store(0, std::memory_order_release);
  Command start;
  start.kind = Command::kStart;
  start.atGeneration = ++s.programAtGeneration;
  s.command(start);
}

void JackKit::STOPSYNC(Handle clock) {
  Impl& s = *impl_;
  if (clock == 0 || clock != s.clockHandle) return;
  s.running = false;
  s.resetOutput(true, true);
}

// The clamped value is stored first, so GETTEMPO reports the tempo in force and not the one asked
// for. Zero is ignored, as is a handle that is not the open clock's.
void JackKit::SETTEMPO(Handle clock, std::uint32_t microsPerQuarter) {
  Impl& s = *impl_;
  if (clock == 0 || clock != s.clockHandle || microsPerQuarter == 0) return;
  microsPerQuarter = TempoClock::clampTempo(microsPerQuarter);
  s.tempo.store(microsPerQuarter, std::memory_order_relaxed);
  Command tempo;
  tempo.kind = Command::kTempo;
  tempo.value = microsPerQuarter;
  tempo.announce = true;
  s.command(tempo);
  if (s.running) s.waitCycles(2, 500);  // the tempo record is in the input on return
}

std::uint32_t JackKit::GETTEMPO(Handle clock) const {
  const Impl& s = *impl_;
  if (clock == 0 || clock != s.clockHandle) return 0;
  return s.tempo.load(std::memory_order_relaxed);
}

void JackKit::SETRESOLUTION(Handle clock, std::uint16_t ticksPerQuarter) {
  Impl& s = *impl_;
  // A resolution above the limit is ignored and the earlier one stays in force.
  if (clock == 0 || clock != s.clockHandle || ticksPerQuarter > TempoClock::kMaxResolution) return;
  s.resolution = ticksPerQuarter;
  Command resolution;
  resolution.kind = Command::kResolution;
  resolution.value = ticksPerQuarter;
  s.command(resolution);
}

std::uint16_t JackKit::GETRESOLUTION(Handle clock) const {
  const Impl& s = *impl_;
  return clock != 0 && clock == s.clockHandle ? s.resolution : 0;
}

void JackKit::SETSTARTFRAME(Handle clock, std::uint32_t frame) {
  Impl& s = *impl_;
  if (clock != 0 && clock == s.clockHandle) s.startFrame = frame;
}

// Connects first and changes the port's state afterwards, so a failed open leaves nothing behind
// but a zero handle.
std::int32_t JackKit::OPENMIDIIN(Handle* port, ui::MessageQueue& window, int device, Handle clock,
                                 std::uint32_t options) {
  Impl& s = *impl_;
  *port = 0;
  if (!s.alive()) return kServerGone;
  if (s.inHandle != 0) return kDeviceInUse;
  const Device* chosen = s.device(s.inputs, s.inputsListed, JackPortIsOutput, device);
  if (chosen == nullptr) return kNoSuchDevice;
  const int connected = s.connect(chosen->port.c_str(), jack_port_name(s.inPort));
  if (connected != 0 && connected != EEXIST) return kConnectFailed;
  // Left empty when the connection existed already: CLOSEMIDIIN disconnects what is named here,
  // and a connection made by hand must survive it.
  s.inDevice = connected == 0 ? chosen->port : std::string();
  {
    std::lock_guard<std::mutex> lock(s.watchMutex);
    s.watchedInputClient = clientOf(chosen->port);
    s.watchedInputPort = chosen->port;
  }
  s.inputDeviceGone.store(false);
  (void)clock;
  // Bits 12 to 15 choose the queue limit as 64 shifted left by the code: 0 gives 64 records, 3
  // gives 512, and large codes are held at the ring's real size. Bit 16 asks for SysEx.
  const std::uint32_t queueCode = (options >> 12) & 0xFu;
  s.inputLimit.store(std::min<std::size_t>(std::size_t{64} << queueCode, kInputRing));
  s.inputSysex.store((options & 0x10000u) != 0);
  s.inputFilter.store(0);
  s.inputStarted.store(false);
  s.inputPulses.store(false);
  // Forgets notes held from an earlier open; the empty function means nothing is sent for them.
  s.inputHeld.releaseAll([](int, int) {});
  while (s.input.front() != nullptr) s.input.pop();
  s.inputWakeUps.store(0);
  // Until a message has been handed out, a plain MIDIOUT has no input to answer and must not be
  // timed from one of the previous open.
  s.haveArrival = false;
  s.handedArrival = 0;
  s.inputWindow.store(&window, std::memory_order_release);
  // Stored last with release: a callback that sees the port open also sees the window, limits and
  // filters set above.
  s.inputOpen.store(true, std::memory_order_release);
  s.inHandle = s.nextHandle++;
  *port = s.inHandle;
  return 0;
}

std::int32_t JackKit::OPENMIDIOUT(Handle* port, ui::MessageQueue& window, int device, Handle clock,
                                  std::uint32_t options) {
  Impl& s = *impl_;
  *port = 0;
  if (!s.alive()) return kServerGone;
  if (s.outHandle != 0) return kDeviceInUse;
  const Device* chosen = s.device(s.outputs, s.outputsListed, JackPortIsInput, device);
  if (chosen == nullptr) return kNoSuchDevice;
  const int connected = s.connect(jack_port_name(s.outPort), chosen->port.c_str());
  if (connected != 0 && connected != EEXIST) return kConnectFailed;
  s.outDevice = connected == 0 ? chosen->port : std::string();
  {
    std::lock_guard<std::mutex> lock(s.watchMutex);
    s.watchedOutputClient = clientOf(chosen->port);
    s.watchedOutputPort = chosen->port;
  }
  s.outputDeviceGone.store(false);
  s.outputFilter.store(0);
  // Sync goes out only if the caller names the clock that is open now and sets bit 17 of the
  // options.
  s.outputSync.store(clock != 0 && clock == s.clockHandle && (options & 0x20000u) != 0);
  s.outputWindow.store(&window, std::memory_order_release);
  s.outputOpen.store(true, std::memory_order_release);
  s.outHandle = s.nextHandle++;
  *port = s.outHandle;
  return 0;
}

// Shuts the input off, waits for the callback and only then empties the ring; emptied sooner, it
// could be filled again by a cycle still running. A handle that is not the open one is just set to
// zero.
void JackKit::CLOSEMIDIIN(Handle* port) {
  Impl& s = *impl_;
  if (*port == 0) return;
  if (*port == s.inHandle) {
    s.inputOpen.store(false, std::memory_order_release);
    s.inputStarted.store(false);
    if (s.alive() && !s.inDevice.empty())
      jack_disconnect(s.client, s.inDevice.c_str(), jack_port_name(s.inPort));
    s.inDevice.clear();
    {
      std::lock_guard<std::mutex> lock(s.watchMutex);
      s.watchedInputClient.clear();
      s.watchedInputPort.clear();
    }
    s.inputWindow.store(nullptr, std::memory_order_release);
    s.waitCycles(1, 500);  // the callback no longer writes nor posts for this port
    while (s.input.front() != nullptr) s.input.pop();
    s.inHandle = 0;
  }
  *port = 0;
}

void JackKit::CLOSEMIDIOUT(Handle* port) {
  Impl& s = *impl_;
  if (*port == 0) return;
  if (*port == s.outHandle) {
    // Has to precede the disconnect: the note-offs leave through the port, and the wait inside
    // lets them get out while the device is still connected.
    s.resetOutput(false, true);
    s.outputOpen.store(false, std::memory_order_release);
    if (s.alive() && !s.outDevice.empty())
      jack_disconnect(s.client, jack_port_name(s.outPort), s.outDevice.c_str());
    s.outDevice.clear();
    {
      std::lock_guard<std::mutex> lock(s.watchMutex);
      s.watchedOutputClient.clear();
      s.watchedOutputPort.clear();
    }
    s.outputWindow.store(nullptr, std::memory_order_release);
    s.waitCycles(1, 500);  // the callback no longer posts for this port
    s.outHandle = 0;
  }
  *port = 0;
}

void JackKit::STARTMIDIIN(Handle port) {
  if (port != 0 && port == impl_->inHandle)
    impl_->inputStarted.store(true, std::memory_order_release);
}

void JackKit::STOPMIDIIN(Handle port) {
  if (port != 0 && port == impl_->inHandle)
    impl_->inputStarted.store(false, std::memory_order_release);
}

void JackKit::RESETMIDIOUT(Handle port) {
  if (port != 0 && port == impl_->outHandle) impl_->resetOutput(false, true);
}

void JackKit::SETMIDIINFILTERS(Handle port, std::uint32_t word) {
  if (port != 0 && port == impl_->inHandle) impl_->inputFilter.store(word);
}

void JackKit::SETMIDIOUTFILTERS(Handle port, std::uint32_t word) {
  if (port != 0 && port == impl_->outHandle) impl_->outputFilter.store(word);
}

std::uint32_t JackKit::GETMIDIINFILTERS(Handle port) const {
  return port != 0 && port == impl_->inHandle ? impl_->inputFilter.load() : 0;
}

std::uint32_t JackKit::GETMIDIOUTFILTERS(Handle port) const {
  return port != 0 && port == impl_->outHandle ? impl_->outputFilter.load() : 0;
}

// Hands out one waiting record. The wake-up count goes back to zero when the ring is found empty,
// not with each record, so the caller should drain until it gets false.
bool JackKit::MIDIIN(Handle port, MidiEvent* record) {
  Impl& s = *impl_;
  if (port == 0 || port != s.inHandle) return false;
  const InputRecord* waiting = s.input.front();
  if (waiting == nullptr) {
    s.inputWakeUps.store(0, std::memory_order_release);
    return false;
  }
  *record = waiting->event;
  // Set for every record, while lastArrival below skips time-only ones. After a note at frame 1000
  // and a time-only record at 1200, MIDIINARRIVAL names 1200 but a plain MIDIOUT is still timed
  // from 1000.
  s.handedArrival = stampOf(waiting->frame, waiting->serial);
  s.handedFrame = waiting->frame;
  // An answer is timed from the message that caused it: a time-only record
  // taken after a note in the same batch must not delay the note's answer.
  if (record->status != kTimeOnlyStatus) {
    s.lastArrival = waiting->frame;
    s.haveArrival = true;
  }
  // Popped last, because `waiting` points into the ring and the callback may reuse the slot as
  // soon as it is released.
  s.input.pop();
  return true;
}

std::int32_t JackKit::MIDIOUT(Handle port, const MidiEvent& record) {
  const Impl& s = *impl_;
  return impl_->output(port, record, s.haveArrival, s.lastArrival);
}

// Microseconds from the arrival of the last record handed out to the frames run so far: 480 frames
// at 48000 Hz give 10000.
std::uint64_t JackKit::MIDIINWAITED(Handle port) const {
  const Impl& s = *impl_;
  if (port == 0 || port != s.inHandle || s.handedArrival == 0) return 0;
  // Unsigned subtraction, so the distance stays right when the 32-bit frame count wraps between
  // the two. The product below is 64 bits wide because 32 would overflow from 4295 frames on.
  const std::uint32_t frames = s.framesRun.load(std::memory_order_relaxed) - s.handedFrame;
  const std::uint32_t rate = s.rate.load(std::memory_order_relaxed);
  return rate == 0 ? 0 : std::uint64_t{frames} * 1000000u / rate;
}

std::uint64_t JackKit::MIDIINARRIVAL(Handle port) const {
  const Impl& s = *impl_;
  return port != 0 && port == s.inHandle ? s.handedArrival : 0;
}

std::int32_t JackKit::MIDIOUTANSWER(Handle port, const MidiEvent& record, std::uint64_t arrival,
                                    std::uint64_t /*cause*/) {
  // The cast keeps the low 32 bits of the stamp, the arrival frame, and drops the serial above it.
  return impl_->output(port, record, arrival != 0, static_cast<std::uint32_t>(arrival));
}

// Here the record's time is the absolute tick itself, not a delta as in MIDIOUT, so timedSum plays
// no part. The results match MIDIOUT's: -1 for no port, 1 for full, 0 for taken or filtered.
std::int32_t JackKit::MIDIOUTAT(Handle port, const MidiEvent& record, std::uint64_t /*arrival*/,
                                std::uint64_t /*cause*/) {
  Impl& s = *impl_;
  if (port == 0 || port != s.outHandle || !s.alive()) return -1;
  if (filterBlocks(s.outputFilter.load(std::memory_order_relaxed), record.status) ||
      record.status == kSysexStatus)
    return 0;
  // Counts events not yet retired, whether taken here or inside the cycle: 900 plus 150 taken and
  // 1000 retired leave 50. An event therefore holds its place until it is retired, not merely
  // until it leaves the ring.
  if (s.atTaken + s.atTakenInCycle.load(std::memory_order_acquire) -
          s.atRetired.load(std::memory_order_acquire) >=
      static_cast<std::uint64_t>(kAtQueueEvents))
    return 1;
  TimedEvent event;
  event.tick = record.time;
  event.generation = s.programAtGeneration;
  event.event = onTheWire(record);
  if (!s.atTick.push(event)) return 1;
  ++s.atTaken;
  return 0;
}

bool JackKit::SETMIDIINPULSES(Handle port, bool on) {
  Impl& s = *impl_;
  if (port == 0 || port != s.inHandle) return false;
  s.inputPulses.store(on, std::memory_order_release);
  return true;
}

// Watches the command queue, the one output sent at once goes through. Handle and server are
// tested before the room on each turn, and a timeout of 0 still makes one full test.
bool JackKit::waitOutputSpace(Handle port, int timeoutMs) {
  Impl& s = *impl_;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (port == 0 || port != s.outHandle || !s.alive()) return false;
    if (s.commands.size() < s.commands.capacity()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

std::uint64_t JackKit::droppedInput() const {
  return impl_->inputDropped.load(std::memory_order_relaxed);
}

std::uint64_t JackKit::xruns() const {
  return impl_->xruns.load(std::memory_order_relaxed);
}

int JackKit::memoryLockError() const {
  return impl_->memoryLockError;
}

std::uint64_t JackKit::skippedPulses() const {
  return impl_->pulsesSkipped.load(std::memory_order_relaxed);
}

std::uint64_t JackKit::skippedBeats() const {
  return impl_->beatsSkipped.load(std::memory_order_relaxed);
}

bool JackKit::inputGone(Handle port) const {
  const Impl& s = *impl_;
  return port != 0 && port == s.inHandle && (s.inputDeviceGone.load() || !s.alive());
}

std::uint64_t JackKit::droppedSysex() const {
  return impl_->sysexDropped.load(std::memory_order_relaxed);
}

// Gives the cycle a live state, or takes it away when `live` is null. A refusal also returns false
// but leaves the earlier state attached. `output` may be 0 as long as no output is open.
bool JackKit::attachLive(Handle input, Handle output, CycleLive* live) {
  Impl& s = *impl_;
  if (live != nullptr && (input == 0 || input != s.inHandle || output != s.outHandle || !s.alive()))
    return false;
  // The earlier state must be back with the program before the pointer changes, or a cycle could
  // still be using it.
  reclaimLive(true);
  s.live.store(live, std::memory_order_release);
  return live != nullptr;
}

void JackKit::lendLive() {
  if (impl_->live.load(std::memory_order_acquire) != nullptr) impl_->lendLive();
}

// A cycle that does not give the state back within a second has stopped
// running (the server went): the program takes it.
bool JackKit::reclaimLive(bool wait) {
  Impl& s = *impl_;
  // Waits only with a live server, as no cycle would come to hand the state back otherwise.
  // Without `wait`, false means a cycle still has it and the caller may ask again later.
  if (s.reclaimLive(wait && s.alive(), 1000)) return true;
  if (wait || !s.alive()) {
    s.seizeLive();
    return true;
  }
  return false;
}

std::uint64_t JackKit::lateInCycle() const {
  return impl_->lateInCycle.load(std::memory_order_relaxed);
}

std::uint64_t JackKit::lateAnswers() const {
  return impl_->lateAnswers.load(std::memory_order_relaxed);
}

std::string JackKit::fault() const {
  Impl& s = *impl_;
  // Asked before the plain "stopped" case, which also holds while cycles are awaited and would
  // hide this more exact message. Server faults come before device faults, since without a server
  // the devices do not matter.
  if (s.awaitingCycles && s.cycleStalled)
    return "the JACK server is back, but its cycle does not reach Quavette: no MIDI comes in or "
           "goes out (a client still running from the stopped server may be holding it up)";
  // Joined again but not yet running: as good as stopped.
  if (!s.alive() || s.awaitingCycles)
    return "the JACK server has stopped: no MIDI comes in or goes out until it is back";
  // Both flags as one client's quit left them (it may have been both devices),
  // so that a device is never told as gone alone and then again with the other.
  std::lock_guard<std::mutex> lock(s.watchMutex);
  const bool input = s.inHandle != 0 && s.inputDeviceGone.load();
  const bool output = s.outHandle != 0 && s.outputDeviceGone.load();
  // Our port may still be connected by hand: then the answers go there.
  const bool byHand = output && s.outPort != nullptr && jack_port_connected(s.outPort) > 0;
  if (input && output)
    return byHand ? "the input and output devices have gone (their JACK clients quit): no more "
                    "MIDI comes in, and the answers go only to the connections made by hand"
                  : "the input and output devices have gone (their JACK clients quit): no more "
                    "MIDI comes in or goes out";
  if (input) return "the input device has gone (its JACK client quit): no more MIDI comes in";
  if (output)
    return byHand ? "the output device has gone (its JACK client quit): the answers go only to "
                    "the connections made by hand"
                  : "the output device has gone (its JACK client quit): the answers go nowhere";
  // An empty string means nothing is wrong.
  return {};
}

// Meant to be called repeatedly: each call takes recovery one step further and returns at most one
// notice, or an empty string when there is nothing to tell. Devices are looked at only once the
// server's cycle is known to run.
std::string JackKit::deviceBack() {
  Impl& s = *impl_;
  if (!s.alive()) {
    if (!s.rejoin()) return {};
    s.awaitingCycles = true;
    s.cycleStalled = false;
    s.joinedAt = s.sampledAt = std::chrono::steady_clock::now();
    // The counter carries on from the previous server, so progress is measured from here: joined
    // at 50000, the cycle is trusted at 50008.
    s.cyclesAtSample = s.cycles.load(std::memory_order_acquire);
  }
  if (s.awaitingCycles) {
    if (!s.cycleRunsAgain()) return {};
    s.awaitingCycles = false;
    s.cycleStalled = false;
    return "the JACK server is back: Quavette has joined it again";
  }
  for (const bool output : {false, true}) {
    std::atomic<bool>& back = output ? s.outputBack : s.inputBack;
    // The exchange uses the notice up, so a failed connection below is not tried again until the
    // notice is raised anew.
    if (!back.exchange(false)) continue;
    if ((output ? s.outHandle : s.inHandle) == 0) continue;
    std::string device;
    if (!s.connectWatched(output, &device)) continue;
    (output ? s.outDevice : s.inDevice) = device;
    std::lock_guard<std::mutex> lock(s.watchMutex);
    (output ? s.outputDeviceGone : s.inputDeviceGone).store(false, std::memory_order_release);
    // Returns after one device; if the other is back as well, its flag is still set and the next
    // call reports it.
    return (output ? "output device '" : "input device '") + device + "' is back";
  }
  return {};
}

std::string JackKit::clientName() const {
  return impl_->name;
}
std::string JackKit::inputPortName() const {
  return jack_port_name(impl_->inPort);
}
std::string JackKit::outputPortName() const {
  return jack_port_name(impl_->outPort);
}
std::uint32_t JackKit::sampleRate() const {
  return impl_->rate.load();
}
std::uint32_t JackKit::period() const {
  return impl_->periodFrames.load();
}
bool JackKit::serverGone() const {
  return !impl_->alive();
}
bool JackKit::inputDeviceGone() const {
  return impl_->inputDeviceGone.load();
}
bool JackKit::outputDeviceGone() const {
  return impl_->outputDeviceGone.load();
}

// Each counter is loaded on its own while the callback goes on counting, so the values need not
// belong to the same cycle.
JackKitCounters JackKit::counters() const {
  const Impl& s = *impl_;
  JackKitCounters c;
  c.inputDropped = s.inputDropped.load();
  c.lateAnswers = s.lateAnswers.load();
  c.outputDropped = s.outputDropped.load();
  c.outputCarried = s.outputCarried.load();
  c.messagesSent = s.messagesSent.load();
  c.cycles = s.cycles.load();
  c.xruns = s.xruns.load();
  c.pulsesSkipped = s.pulsesSkipped.load();
  c.beatsSkipped = s.beatsSkipped.load();
  c.memoryLocked = s.memoryLockError == 0;
  return c;
}

bool JackKit::waitCycles(std::uint32_t cycles, int timeoutMs) const {
  return impl_->waitCycles(cycles, timeoutMs);
}

}  // namespace quavette::kit::jack

#include "kit/virtual/virtual_kit.hpp"

#include <algorithm>
#include <cstring>

#include "ui/message_queue.hpp"

namespace quavette::kit {

namespace {

constexpr int kMaxQueueCode = 6;  // input queues of up to 64 << 6 records
// The ring holds the largest queue and, beyond it, the end of every note it
// can have delivered.
constexpr std::size_t kInputRing = (std::size_t{64} << kMaxQueueCode) + 16 * 128;
constexpr std::uint8_t kTimingClock = 0xF8;
constexpr std::uint8_t kStart = 0xFA;
constexpr std::uint8_t kStop = 0xFC;

}  // namespace

VirtualMidiKit::VirtualMidiKit() : VirtualMidiKit(Config{}) {}

VirtualMidiKit::VirtualMidiKit(Config config)
    : inputRing_(kInputRing),
      inputTicks_(kInputRing),
      timed_(kOutputQueueEvents),
      immediate_(kImmediateSlots) {
  atTick_.reserve(kOutputQueueEvents);
  for (auto& name : config.inputs) inputs_.push_back({std::move(name)});
  for (auto& name : config.outputs) outputs_.push_back({std::move(name)});
  inputPorts_ = std::move(config.inputPorts);
  outputPorts_ = std::move(config.outputPorts);
  sent_.reserve(config.logCapacity);
  answers_.reserve(config.logCapacity);
}

// --- devices ---

int VirtualMidiKit::describe(const std::vector<Device>& devices, int index,
                             char (&name)[kDeviceNameSize]) {
  if (index < 0 || static_cast<std::size_t>(index) >= devices.size()) return 0;
  const std::string& text = devices[static_cast<std::size_t>(index)].name;
  const std::size_t n = std::min<std::size_t>(text.size(), kDeviceNameSize - 1);
  std::memcpy(name, text.data(), n);
  name[n] = '\0';
  return 1;
}

int VirtualMidiKit::GETMIDIINDESCRIPTION(int index, char (&name)[kDeviceNameSize]) {
  return describe(inputs_, index, name);
}

int VirtualMidiKit::GETMIDIOUTDESCRIPTION(int index, char (&name)[kDeviceNameSize]) {
  return describe(outputs_, index, name);
}

std::string VirtualMidiKit::devicePortName(bool output, int index) {
  const std::vector<std::string>& ports = output ? outputPorts_ : inputPorts_;
  if (index < 0 || static_cast<std::size_t>(index) >= ports.size()) return {};
  return ports[static_cast<std::size_t>(index)];
}

void VirtualMidiKit::failOpen(bool output, int device, std::int32_t code) {
  auto& devices = output ? outputs_ : inputs_;
  if (device >= 0 && static_cast<std::size_t>(device) < devices.size())
    devices[static_cast<std::size_t>(device)].failure = code;
}

void VirtualMidiKit::unplug(bool output) {
  Port& port = output ? output_ : input_;
  auto& devices = output ? outputs_ : inputs_;
  if (port.handle == 0) return;
  port.gone = true;
  devices[static_cast<std::size_t>(port.device)].gone = true;
  if (output) {
    std::memset(held_, 0, sizeof held_);
    timedCount_ = 0;
    atTick_.clear();
    immediateCount_ = 0;
  } else {
    inputCount_ = 0;
  }
}

// --- the clock ---

std::int32_t VirtualMidiKit::OPENSYNC(Handle* clock, ui::MessageQueue& window, int /*mode*/,
                                      int /*periodMs*/) {
  if (clock_ != 0) return kDeviceInUse;
  clock_ = nextHandle_++;
  clockWindow_ = &window;
  clockState_ = TempoClock{};
  running_ = false;
  tick_ = 0;
  *clock = clock_;
  return 0;
}

void VirtualMidiKit::CLOSESYNC(Handle* clock) {
  if (*clock == 0) return;
  if (clockIs(*clock)) {
    running_ = false;
    clock_ = 0;
    clockWindow_ = nullptr;
  }
  *clock = 0;
}

void VirtualMidiKit::STARTSYNC(Handle clock) {
  if (!clockIs(clock)) return;
  running_ = true;
  tick_ = 0;
  microRemainder_ = 0;
  sinceBeat_ = 0;
  syncPhase_ = 0;
  beatsOwed_ = 0;
  doneSent_ = false;
  refillOwed_ = false;
  timedSum_ = 0;
  timedTaken_ = 0;
  lastInputTick_ = 0;
  atTick_.clear();
  deliver({0, kStart, 0, 0, 0});
  queuePulse();
}

void VirtualMidiKit::STOPSYNC(Handle clock) {
  if (!clockIs(clock)) return;
  running_ = false;
  deliver({0, kStop, 0, 0, 0});
  resetOutput();
}

void VirtualMidiKit::SETTEMPO(Handle clock, std::uint32_t microsPerQuarter) {
  if (!clockIs(clock) || microsPerQuarter == 0) return;
  clockState_.SETTEMPO(microsPerQuarter);
  microsPerQuarter = clockState_.GETTEMPO();  // as the clock holds it
  if (running_ && input_.handle != 0 && input_.started && !input_.gone)
    queueInput({0, kTempoStatus, static_cast<std::uint8_t>(microsPerQuarter >> 16),
                static_cast<std::uint8_t>(microsPerQuarter >> 8),
                static_cast<std::uint8_t>(microsPerQuarter)});
}

std::uint32_t VirtualMidiKit::GETTEMPO(Handle clock) const {
  return clockIs(clock) ? clockState_.GETTEMPO() : 0;
}

void VirtualMidiKit::SETRESOLUTION(Handle clock, std::uint16_t ticksPerQuarter) {
  if (clockIs(clock)) clockState_.SETRESOLUTION(ticksPerQuarter);
}

std::uint16_t VirtualMidiKit::GETRESOLUTION(Handle clock) const {
  return clockIs(clock) ? clockState_.resolution() : 0;
}

void VirtualMidiKit::SETSTARTFRAME(Handle clock, std::uint32_t frame) {
  if (clockIs(clock)) clockState_.SETSTARTFRAME(frame);
}

void VirtualMidiKit::advanceTicks(std::uint32_t ticks) {
  for (std::uint32_t i = 0; i < ticks && running_; ++i) step();
}

void VirtualMidiKit::advanceMicros(std::uint64_t micros) {
  if (!running_) return;
  const std::uint64_t tempo = clockState_.GETTEMPO();
  const std::uint64_t scaled = micros * clockState_.resolution() + microRemainder_;
  microRemainder_ = scaled % tempo;
  advanceTicks(static_cast<std::uint32_t>(scaled / tempo));
}

void VirtualMidiKit::step() {
  ++tick_;
  const int before = timedCount_;
  while (timedCount_ > 0 && timed_[static_cast<std::size_t>(timedHead_)].due <= tick_) {
    const MidiEvent event = timed_[static_cast<std::size_t>(timedHead_)].event;
    timedHead_ = (timedHead_ + 1) % kOutputQueueEvents;
    --timedCount_;
    if (event.status == kTempoStatus) {
      clockState_.SETTEMPO(std::uint32_t{event.data1} << 16 | std::uint32_t{event.data2} << 8 |
                           event.data3);
    } else {
      transmit(event);
    }
  }
  std::size_t played = 0;
  while (played < atTick_.size() && atTick_[played].due <= tick_) transmit(atTick_[played++].event);
  atTick_.erase(atTick_.begin(), atTick_.begin() + static_cast<std::ptrdiff_t>(played));
  const std::uint32_t resolution = clockState_.resolution();
  if (resolution != 0) {
    for (syncPhase_ += 24; syncPhase_ >= resolution; syncPhase_ -= resolution) {
      deliver({0, kTimingClock, 0, 0, 0});
      queuePulse();
    }
    if (++sinceBeat_ >= resolution) {
      sinceBeat_ = 0;
      ++beatsOwed_;
    }
  }
  while (beatsOwed_ > 0 && post(clockWindow_, kBeatMessage)) --beatsOwed_;
  if (timedCount_ < before && timedCount_ <= kOutputQueueEvents / 4) refillOwed_ = true;
  ui::MessageQueue* const outputWindow = output_.window != nullptr ? output_.window : clockWindow_;
  if (refillOwed_ && post(outputWindow, kRefillMessage)) refillOwed_ = false;
  if (!doneSent_ && timedCount_ == 0 && post(clockWindow_, kOutputDoneMessage, timedTaken_))
    doneSent_ = true;
}

bool VirtualMidiKit::post(ui::MessageQueue* window, std::uint32_t id, std::int64_t lParam) {
  return window != nullptr && window->post({id, 0, lParam});
}

// --- ports ---

std::int32_t VirtualMidiKit::openPort(Port& port, std::vector<Device>& devices, Handle* handle,
                                      ui::MessageQueue& window, int device) {
  if (port.handle != 0) return kDeviceInUse;
  if (device < 0 || static_cast<std::size_t>(device) >= devices.size()) return kNoSuchDevice;
  const Device& d = devices[static_cast<std::size_t>(device)];
  if (d.gone) return kNoSuchDevice;
  if (d.failure != 0) return d.failure;
  port = Port{};
  port.handle = nextHandle_++;
  port.device = device;
  port.window = &window;
  *handle = port.handle;
  return 0;
}

std::int32_t VirtualMidiKit::OPENMIDIIN(Handle* port, ui::MessageQueue& window, int device,
                                        Handle /*clock*/, std::uint32_t options) {
  const std::int32_t result = openPort(input_, inputs_, port, window, device);
  if (result != 0) return result;
  const int code = std::min<int>(static_cast<int>(options >> 12 & 0xF), kMaxQueueCode);
  inputLimit_ = std::size_t{64} << code;
  std::memset(inputHeld_, 0, sizeof inputHeld_);
  inputHead_ = 0;
  inputCount_ = 0;
  droppedInput_ = 0;
  handed_ = 0;
  return 0;
}

std::int32_t VirtualMidiKit::OPENMIDIOUT(Handle* port, ui::MessageQueue& window, int device,
                                         Handle /*clock*/, std::uint32_t /*options*/) {
  const std::int32_t result = openPort(output_, outputs_, port, window, device);
  if (result != 0) return result;
  timedHead_ = 0;
  timedCount_ = 0;
  immediateHead_ = 0;
  immediateCount_ = 0;
  std::memset(held_, 0, sizeof held_);
  return 0;
}

void VirtualMidiKit::CLOSEMIDIIN(Handle* port) {
  if (*port == 0) return;
  if (inputIs(*port)) {
    input_ = Port{};
    inputCount_ = 0;
  }
  *port = 0;
}

void VirtualMidiKit::CLOSEMIDIOUT(Handle* port) {
  if (*port == 0) return;
  if (outputIs(*port)) {
    resetOutput();
    output_ = Port{};
  }
  *port = 0;
}

void VirtualMidiKit::STARTMIDIIN(Handle port) {
  if (inputIs(port)) input_.started = true;
}

void VirtualMidiKit::STOPMIDIIN(Handle port) {
  if (inputIs(port)) input_.started = false;
}

void VirtualMidiKit::RESETMIDIOUT(Handle port) {
  if (outputIs(port)) resetOutput();
}

void VirtualMidiKit::SETMIDIINFILTERS(Handle port, std::uint32_t word) {
  if (inputIs(port)) input_.filter = word;
}

void VirtualMidiKit::SETMIDIOUTFILTERS(Handle port, std::uint32_t word) {
  if (outputIs(port)) output_.filter = word;
}

std::uint32_t VirtualMidiKit::GETMIDIINFILTERS(Handle port) const {
  return inputIs(port) ? input_.filter : 0;
}

std::uint32_t VirtualMidiKit::GETMIDIOUTFILTERS(Handle port) const {
  return outputIs(port) ? output_.filter : 0;
}

// --- input ---

void VirtualMidiKit::receive(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  if (input_.handle == 0 || !input_.started || input_.gone) return;
  if (filterBlocks(input_.filter, status)) return;
  const int kind = status & 0xF0;
  std::uint8_t& held = inputHeld_[status & 0x0F][data1 & 0x7F];
  const bool ending = (kind == 0x80 || (kind == 0x90 && data2 == 0)) && held != 0;
  if (!queueInput({0, status, data1, data2, 0}, ending)) return;
  if (kind == 0x90 && data2 > 0) {
    held = 1;
  } else if (kind == 0x80 || kind == 0x90) {
    held = 0;
  }
}

void VirtualMidiKit::receiveSysex(std::span<const std::uint8_t> bytes) {
  if (input_.handle == 0 || !input_.started || input_.gone) return;
  if (filterBlocks(input_.filter, kSysexStatus)) return;
  if (inputCount_ + bytes.size() > inputLimit_) {  // whole or not at all
    ++droppedSysex_;
    return;
  }
  for (const std::uint8_t byte : bytes) queueInput({0, kSysexStatus, byte, 0, 0});
}

void VirtualMidiKit::queuePulse() {
  if (input_.handle == 0 || !input_.started || input_.gone || !input_.pulses) return;
  queueInput({0, kTimeOnlyStatus, 0, 0, 0});
}

bool VirtualMidiKit::SETMIDIINPULSES(Handle port, bool on) {
  if (!inputIs(port)) return !on;
  input_.pulses = on;
  return true;
}

bool VirtualMidiKit::queueInput(const MidiEvent& record, bool beyondLimit) {
  if (inputCount_ >= (beyondLimit ? inputRing_.size() : inputLimit_)) {
    ++droppedInput_;
    return false;
  }
  const std::size_t at = (inputHead_ + inputCount_) % inputRing_.size();
  inputTicks_[at] = tick_;
  MidiEvent& slot = inputRing_[at];
  slot = record;
  // A dropped record passes its time on: the next one's delta covers it.
  slot.time = tick_ - lastInputTick_;
  lastInputTick_ = tick_;
  ++inputCount_;
  post(input_.window, kMidiInputMessage);
  return true;
}

bool VirtualMidiKit::MIDIIN(Handle port, MidiEvent* record) {
  if (!inputIs(port) || inputCount_ == 0) return false;
  *record = inputRing_[inputHead_];
  handedTick_ = inputTicks_[inputHead_];
  inputHead_ = (inputHead_ + 1) % inputRing_.size();
  --inputCount_;
  ++handed_;
  return true;
}

std::uint64_t VirtualMidiKit::MIDIINWAITED(Handle port) const {
  if (!inputIs(port) || handed_ == 0 || clockState_.resolution() == 0) return 0;
  return std::uint64_t{tick_ - handedTick_} * clockState_.GETTEMPO() / clockState_.resolution();
}

std::uint64_t VirtualMidiKit::MIDIINARRIVAL(Handle port) const {
  return inputIs(port) ? handed_ : 0;
}

std::int32_t VirtualMidiKit::MIDIOUTANSWER(Handle port, const MidiEvent& record,
                                           std::uint64_t arrival, std::uint64_t /*cause*/) {
  const std::int32_t answer = MIDIOUT(port, record);
  if (answer == 0 && record.time == kSendNow && answers_.size() < answers_.capacity()) {
    MidiEvent message = record;
    message.time = tick_;
    answers_.push_back({arrival, message});
  }
  return answer;
}

// --- output ---

std::int32_t VirtualMidiKit::MIDIOUT(Handle port, const MidiEvent& given) {
  const MidiEvent record = onTheWire(given);
  if (!outputIs(port)) return -1;
  if (output_.gone) return 0;  // our port stays: what is sent goes nowhere
  if (record.time == kSendNow) {
    if (filterBlocks(output_.filter, record.status) || record.status == kSysexStatus) return 0;
    MidiEvent message = record;
    message.data3 = 0;
    if (stalled_) {
      if (immediateCount_ == kImmediateSlots) return 1;
      immediate_[static_cast<std::size_t>((immediateHead_ + immediateCount_) % kImmediateSlots)] =
          message;
      ++immediateCount_;
      return 0;
    }
    transmit(message);
    return 0;
  }
  if (timedCount_ == kOutputQueueEvents) return 1;
  doneSent_ = false;  // fed again: it tells again when the queue runs dry
  ++timedTaken_;
  timedSum_ += record.time;
  if (filterBlocks(output_.filter, record.status)) return 0;
  MidiEvent event = record;
  if (event.status >= 0x80 && event.status < 0xF0) event.data3 = 0;
  if (running_ && timedCount_ == 0 && timedSum_ <= tick_) {
    transmit(event);  // already due: it leaves now
    return 0;
  }
  timed_[static_cast<std::size_t>((timedHead_ + timedCount_) % kOutputQueueEvents)] = {timedSum_,
                                                                                       event};
  ++timedCount_;
  return 0;
}

std::int32_t VirtualMidiKit::MIDIOUTAT(Handle port, const MidiEvent& given,
                                       std::uint64_t /*arrival*/, std::uint64_t /*cause*/) {
  const MidiEvent record = onTheWire(given);
  if (!outputIs(port)) return -1;
  if (output_.gone) return 0;
  if (!running_ || record.time <= tick_) {
    MidiEvent now = record;
    now.time = kSendNow;
    return MIDIOUT(port, now);
  }
  if (atTick_.size() == atTick_.capacity()) return 1;
  if (filterBlocks(output_.filter, record.status) || record.status == kSysexStatus) return 0;
  MidiEvent message = record;
  message.data3 = 0;
  const auto after =
      std::upper_bound(atTick_.begin(), atTick_.end(), record.time,
                       [](std::uint32_t tick, const Timed& waiting) { return tick < waiting.due; });
  atTick_.insert(after, {record.time, message});
  return 0;
}

bool VirtualMidiKit::waitOutputSpace(Handle port, int /*timeoutMs*/) {
  if (!outputIs(port)) return false;
  if (output_.gone) return true;
  if (waitHook_) waitHook_();
  return !stalled_ || immediateCount_ < kImmediateSlots;
}

void VirtualMidiKit::stallOutput(bool stalled) {
  stalled_ = stalled;
  if (!stalled_) flushImmediate();
}

void VirtualMidiKit::flushImmediate() {
  for (; immediateCount_ > 0; --immediateCount_) {
    transmit(immediate_[static_cast<std::size_t>(immediateHead_)]);
    immediateHead_ = (immediateHead_ + 1) % kImmediateSlots;
  }
  immediateHead_ = 0;
}

void VirtualMidiKit::deliver(const MidiEvent& message) {
  if (output_.handle == 0 || output_.gone || filterBlocks(output_.filter, message.status)) return;
  transmit(message);
}

void VirtualMidiKit::transmit(const MidiEvent& message) {
  if (output_.handle == 0 || output_.gone) return;
  const int kind = message.status & 0xF0;
  const int channel = message.status & 0x0F;
  if (kind == 0x90 && message.data2 > 0) {
    held_[channel][message.data1 & 0x7F] = 1;
  } else if (kind == 0x80 || kind == 0x90) {
    held_[channel][message.data1 & 0x7F] = 0;
  }
  log(message);
}

void VirtualMidiKit::resetOutput() {
  timedCount_ = 0;
  timedHead_ = 0;
  atTick_.clear();
  immediateCount_ = 0;
  immediateHead_ = 0;
  for (int channel = 0; channel < 16; ++channel)
    for (int key = 0; key < 128; ++key)
      if (held_[channel][key] != 0)
        transmit(
            {0, static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(key), 0, 0});
}

void VirtualMidiKit::log(const MidiEvent& message) {
  MidiEvent entry = message;
  entry.time = tick_;
  if (sendHook_) sendHook_(entry);
  if (sent_.size() == sent_.capacity()) {
    ++lostFromLog_;
    return;
  }
  sent_.push_back(entry);
}

void VirtualMidiKit::clearSent() {
  sent_.clear();
  answers_.clear();
  lostFromLog_ = 0;
}

}  // namespace quavette::kit

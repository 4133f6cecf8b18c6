/*
 * Connects the kit's MIDI input, output and clock calls to one ALSA sequencer client with an input
 * port, an output port and a queue that serves as the clock. Outgoing events are either sent
 * directly or scheduled at queue ticks, each scheduled one followed by an echo to the client's own
 * input port. A reader thread takes in device input, echoes and system announcements: input goes
 * into a ring that the program empties, while echoes count what has played, drive the beats and
 * trigger refill and end-of-play messages. Program and reader share atomics for settings and
 * counts, and a mutex guards the buffered output. Handles are compared with the open one before a
 * call acts, and 0 stands for closed.
 */
#include "kit/alsa/alsa_kit.hpp"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/clock.hpp"
#include "kit/detail/held_notes.hpp"
#include "kit/detail/spsc_ring.hpp"
#include "ui/message_queue.hpp"

namespace quavette::kit::alsa {

namespace {

using detail::HeldNotes;
using detail::shortMessageSize;
using detail::SpscRing;

// Capacity of the input ring and also the upper bound of the limit that OPENMIDIIN takes from its
// options.
constexpr std::size_t kInputRing = 8192;
// Input messages that may be posted before MIDIIN finds the ring empty; wake() posts nothing
// beyond this number, so heavy input cannot flood the program's message queue.
constexpr std::size_t kMaxInputWakeUps = 32;
// The echo kinds travel in the first data byte of an echo event, where receive() reads them back
// to tell a beat, a played event and the idle check apart.
constexpr unsigned char kEchoBeat = 1;
constexpr unsigned char kEchoPlayed = 2;
constexpr unsigned char kEchoIdle = 3;

// libasound prints its errors on standard error unless told otherwise.
void silent(const char*, int, const char*, int, const char*, ...) {}

// The sequencer address of a port together with its display name. The address is kept in inDevice
// or outDevice after opening, because closing must disconnect the same pair even if the lists have
// been renewed since.
struct Device {
  int client = 0;
  int port = 0;
  char name[kDeviceNameSize] = {};
};

// Addresses the event to whoever is subscribed to the port instead of to a fixed client, so the
// connection made in OPENMIDIOUT decides where it goes.
void toSubscribers(snd_seq_event_t& ev, int port) {
  ev.source.port = static_cast<unsigned char>(port);
  ev.dest.client = SND_SEQ_ADDRESS_SUBSCRIBERS;
  ev.dest.port = SND_SEQ_ADDRESS_UNKNOWN;
}

// Bypasses the queue, so the event is delivered when the buffer is flushed, whether or not the
// clock is running.
void direct(snd_seq_event_t& ev) {
  ev.queue = SND_SEQ_QUEUE_DIRECT;
}

void atTick(snd_seq_event_t& ev, int queue, unsigned int tick) {
  ev.queue = static_cast<unsigned char>(queue);
  // Clears just the time stamp and time mode bits before setting absolute ticks. The other flags,
  // such as the length type that the encoder set, must survive.
  ev.flags =
      static_cast<unsigned char>((ev.flags & ~(SND_SEQ_TIME_STAMP_MASK | SND_SEQ_TIME_MODE_MASK)) |
                                 SND_SEQ_TIME_STAMP_TICK | SND_SEQ_TIME_MODE_ABS);
  ev.time.tick = tick;
}

}  // namespace

// The atomics carry settings and counts between the program thread and the reader thread; the two
// groups marked below belong to one thread each. The object lives on the heap behind a unique_ptr,
// so the reference held by the reader stays valid when ownership moves to the AlsaKit.
struct AlsaKit::Impl {
  snd_seq_t* seq = nullptr;
  int client = -1;
  int inPort = -1;
  int outPort = -1;
  int queue = -1;
  int stopFd = -1;
  snd_midi_event_t* encoder = nullptr;  // program-thread output, under outMutex
  snd_midi_event_t* decoder = nullptr;  // reader thread only
  std::mutex outMutex;                  // every output call on seq
  std::thread reader;

  SpscRing<MidiEvent> input{kInputRing};
  // A window pointer is null while its port or clock is closed, and post() then drops the message.
  std::atomic<ui::MessageQueue*> clockWindow{nullptr};
  std::atomic<ui::MessageQueue*> inputWindow{nullptr};
  std::atomic<ui::MessageQueue*> outputWindow{nullptr};
  std::atomic<bool> inputOpen{false};
  std::atomic<bool> inputStarted{false};
  std::atomic<bool> inputSysex{true};
  // Records that may wait in the ring before new ones are dropped; it can be lower than the ring's
  // own capacity.
  std::atomic<std::size_t> inputLimit{512};
  std::atomic<std::uint32_t> inputFilter{0};
  std::atomic<std::uint32_t> outputFilter{0};
  std::atomic<bool> outputOpen{false};
  std::atomic<bool> outputSync{false};
  std::atomic<bool> outputGone{false};
  std::atomic<int> outClient{-1};
  std::atomic<bool> running{false};
  std::atomic<std::uint32_t> startCount{0};  // the reader restarts its deltas on a change
  // pushed minus played is the number of timed events still waiting in the queue. Neither count
  // returns to 0 on a start; dropScheduled() makes them equal instead.
  std::atomic<std::uint64_t> pushed{0};      // timed events scheduled
  std::atomic<std::uint64_t> played{0};      // their echoes back
  // Makes the end-of-play message a single shot: STARTSYNC and each timed event taken by MIDIOUT
  // arm it, and posting the message disarms it.
  std::atomic<bool> doneArmed{false};
  std::atomic<std::uint64_t> refillAsked{0};  // `played` when the last refill was asked
  std::atomic<std::uint64_t> timedTaken{0};   // timed events MIDIOUT took since STARTSYNC
  std::atomic<std::uint32_t> tempo{TempoClock::kDefaultTempo};
  std::atomic<std::uint16_t> resolution{TempoClock::kDefaultResolution};
  std::atomic<std::uint64_t> inputDropped{0};
  std::atomic<std::size_t> inputWakeUps{0};
  HeldNotes held;

  // Program thread only.
  Handle nextHandle = 1;
  Handle clockHandle = 0;
  Handle inHandle = 0;
  Handle outHandle = 0;
  // Running sum of the delta times given to MIDIOUT since STARTSYNC, which is the absolute tick of
  // the latest timed event.
  std::uint64_t timedSum = 0;
  std::uint32_t startFrame = 0;
  Device inDevice;
  Device outDevice;
  std::vector<Device> inputs;
  std::vector<Device> outputs;
  // False makes the next lookup ask the sequencer again; while it is true an index keeps naming
  // the same device.
  bool inputsListed = false;
  bool outputsListed = false;

  // Reader thread only.
  std::uint32_t readerStart = 0;
  unsigned int lastInputTick = 0;

  // ---------- output (any thread, under outMutex) ----------

  void emit(snd_seq_event_t& ev) {
    // The event stays in libasound's output buffer until flush(), so callers can put several
    // events together and send them in one go.
    ev.source.port = static_cast<unsigned char>(outPort);
    snd_seq_event_output(seq, &ev);
  }

  void flush() { snd_seq_drain_output(seq); }

  // One short message to the subscribers of midi_out, at once or at a tick.
  void sendBytes(const std::uint8_t* bytes, int size, bool timedAt, unsigned int tick) {
    snd_seq_event_t ev{};
    // Without the reset, a message left incomplete by an earlier call could run into this one.
    snd_midi_event_reset_encode(encoder);
    for (int i = 0; i < size; ++i) {
      if (snd_midi_event_encode_byte(encoder, bytes[i], &ev) == 1) break;
    }
    if (ev.type == SND_SEQ_EVENT_NONE) return;
    toSubscribers(ev, outPort);
    if (timedAt) {
      atTick(ev, queue, tick);
    } else {
      direct(ev);
    }
    emit(ev);
  }

  // Schedules an event from the client to itself; its arrival in receive() tells that the queue
  // has reached the tick. When bytes is given it must point to three bytes, which come back behind
  // the kind.
  void echo(unsigned char kind, unsigned int tick, const std::uint8_t* bytes = nullptr) {
    snd_seq_event_t ev{};
    ev.type = SND_SEQ_EVENT_ECHO;
    ev.source.port = static_cast<unsigned char>(outPort);
    ev.dest.client = static_cast<unsigned char>(client);
    ev.dest.port = static_cast<unsigned char>(inPort);
    ev.data.raw8.d[0] = kind;
    if (bytes != nullptr) std::memcpy(&ev.data.raw8.d[1], bytes, 3);
    atTick(ev, queue, tick);
    snd_seq_event_output(seq, &ev);
  }

  // Sends a clock, start or stop byte, but only to an open output that was opened with the clock
  // and whose filter lets the status pass.
  void syncByte(std::uint8_t status, bool timedAt, unsigned int tick) {
    if (!outputOpen.load() || !outputSync.load() || filterBlocks(outputFilter.load(), status))
      return;
    sendBytes(&status, 1, timedAt, tick);
  }

  // The beat echo at `beat` quarter notes and the Timing Clocks up to it.
  void scheduleBeat(std::uint64_t beat) {
    // A resolution of 0 schedules neither clocks nor an echo. Since each beat is scheduled from
    // the echo of the one before, the chain ends there.
    const unsigned int res = resolution.load();
    if (res == 0) return;
    // Multiplying before dividing keeps rounding errors from adding up. With 480 ticks per
    // quarter, beat 1 puts clocks at 0, 20, 40 up to 460 and its echo at 480; with 100 ticks they
    // fall at 0, 4, 8, 12, 16, 20, 25 and so on up to 95.
    for (unsigned int i = 0; i < 24; ++i)
      syncByte(0xF8, true, static_cast<unsigned int>((beat - 1) * res + i * res / 24));
    echo(kEchoBeat, static_cast<unsigned int>(beat * res));
  }

  // Turns each held note into a Note Off with velocity 0, sent at once; channel 2, key 60 gives
  // the bytes 82 3C 00. The caller holds outMutex and flushes.
  void releaseHeld() {
    held.releaseAll([&](int channel, int key) {
      const std::uint8_t off[3] = {static_cast<std::uint8_t>(0x80 | channel),
                                   static_cast<std::uint8_t>(key), 0};
      sendBytes(off, 3, false, 0);
    });
  }

  // Takes back the client's scheduled events from the sequencer and empties the local output
  // buffer. The caller holds outMutex, and anything it wants delivered afterwards must be written
  // after this call.
  void dropScheduled() {
    snd_seq_remove_events_t* remove = nullptr;
    if (snd_seq_remove_events_malloc(&remove) != 0) return;
    snd_seq_remove_events_set_condition(remove, SND_SEQ_REMOVE_OUTPUT);
    snd_seq_remove_events_set_queue(remove, queue);
    snd_seq_remove_events(seq, remove);
    snd_seq_remove_events_free(remove);
    snd_seq_drop_output(seq);
    // The echoes of removed events will not come back, so the queue is declared empty here;
    // otherwise MIDIOUT would go on counting them as waiting and report a full queue.
    played.store(pushed.load());
  }

  // ---------- reader thread ----------

  static void post(std::atomic<ui::MessageQueue*>& window, std::uint32_t id) {
    // The pointer is loaded once into a local, so a close on the other thread cannot turn it null
    // between the test and the call.
    if (ui::MessageQueue* queue = window.load()) queue->post(ui::Message{id, 0, 0});
  }

  // Tells the program that input is waiting. After kMaxInputWakeUps messages it stays quiet until
  // MIDIIN has emptied the ring and set the count back to 0.
  void wake() {
    if (inputWakeUps.load() >= kMaxInputWakeUps) return;
    inputWakeUps.fetch_add(1);
    post(inputWindow, kMidiInputMessage);
  }

  // When the ring is at its limit the newest record is lost and counted, while the records already
  // waiting are kept.
  void pushInput(const MidiEvent& record) {
    if (input.size() >= inputLimit.load() || !input.push(record)) inputDropped.fetch_add(1);
  }

  // Turns a queue tick into the time since the previous record. Ticks 100 and 340 give 100 and
  // 240; after a restart the queue counts from 0 again, so tick 50 gives 50 and not a difference
  // against 340.
  std::uint32_t deltaTo(unsigned int tick) {
    if (readerStart != startCount.load()) {
      readerStart = startCount.load();
      lastInputTick = 0;
    }
    const std::uint32_t delta = tick - lastInputTick;
    lastInputTick = tick;
    return delta;
  }

  // The refill request while the queue drains (at most once per 16 events
  // played, so that the program's queue is not flooded near the end).
  void onPlayed() {
    const std::uint64_t done = played.fetch_add(1) + 1;
    const std::uint64_t total = pushed.load();
    // Both conditions must hold: at most a quarter of the queue is left, and 16 events have played
    // since the last request. If that request was made at 100, the next comes at 116 at the
    // earliest.
    if (total - done <= static_cast<std::uint64_t>(kOutputQueueEvents / 4) &&
        done - refillAsked.load() >= 16) {
      refillAsked.store(done);
      post(outputWindow, kRefillMessage);
    }
    onIdle();
  }

  // The end of play, with the count of timed events taken (read first, so
  // that one taken meanwhile makes the message stale for the program).
  void onIdle() {
    const std::uint64_t taken = timedTaken.load();
    // The exchange stands last so that the flag is used up only when the clock runs and nothing is
    // waiting; an earlier position would disarm the message without posting it.
    if (running.load() && pushed.load() == played.load() && doneArmed.exchange(false)) {
      if (ui::MessageQueue* window = clockWindow.load())
        window->post(ui::Message{kOutputDoneMessage, 0, static_cast<std::int64_t>(taken)});
    }
  }

  // Sorts what reaches the input port: announcements first, then the client's own events, then
  // device input. The event belongs to libasound and must be used up before the next one is
  // fetched.
  void receive(snd_seq_event_t* ev) {
    if (ev->type == SND_SEQ_EVENT_CLIENT_EXIT || ev->type == SND_SEQ_EVENT_PORT_EXIT) {
      // From here on MIDIOUT returns -1, until OPENMIDIOUT clears the flag.
      if (ev->data.addr.client == outClient.load()) outputGone.store(true);
      return;
    }
    // Events from this client are echoes or tempo records and must not reach the decoder as if a
    // device had played them.
    if (ev->source.client == client) {
      if (ev->type == SND_SEQ_EVENT_ECHO) {
        const unsigned char kind = ev->data.raw8.d[0];
        // An echo that was already on its way when the clock stopped is ignored, so it cannot
        // start a new chain of beats.
        if (kind == kEchoBeat && running.load()) {
          post(clockWindow, kBeatMessage);
          std::lock_guard<std::mutex> lock(outMutex);
          // The echo's tick gives the next beat: at 480 ticks per quarter the echo at 960 yields
          // 960 / 480 + 1 = 3, whose clocks start at 960. The maximum avoids a division by zero
          // when the resolution is 0.
          scheduleBeat(ev->time.tick / std::max<unsigned int>(1, resolution.load()) + 1);
          flush();
        } else if (kind == kEchoPlayed) {
          // Scheduled notes are recorded when their echo arrives, not when they are queued, so
          // releaseHeld() works from what has been played.
          held.apply(ev->data.raw8.d[1], ev->data.raw8.d[2], ev->data.raw8.d[3]);
          onPlayed();
        } else if (kind == kEchoIdle) {
          onIdle();
        }
      } else if (ev->type == SND_SEQ_EVENT_USR0 && inputOpen.load() && inputStarted.load()) {
        MidiEvent record;
        record.time = deltaTo(ev->time.tick);
        record.status = kTempoStatus;
        record.data1 = ev->data.raw8.d[0];
        record.data2 = ev->data.raw8.d[1];
        record.data3 = ev->data.raw8.d[2];
        pushInput(record);
        wake();
      }
      return;
    }
    if (!inputOpen.load() || !inputStarted.load()) return;
    unsigned char bytes[256];
    snd_midi_event_reset_decode(decoder);
    const long size = snd_midi_event_decode(decoder, bytes, sizeof bytes, ev);
    // A failed decode, data without a leading status byte and blocked messages end here. As
    // deltaTo() has not run yet, the time of a blocked message is carried over into the delta of
    // the next record.
    if (size <= 0 || bytes[0] < 0x80 || filterBlocks(inputFilter.load(), bytes[0])) return;
    MidiEvent record;
    record.time = deltaTo(ev->time.tick);
    if (bytes[0] == kSysexStatus) {
      if (!inputSysex.load()) return;
      record.status = kSysexStatus;
      // A system exclusive message becomes one record per byte, with the delta on the first alone:
      // six bytes at delta 30 give six records with the times 30, 0, 0, 0, 0, 0.
      for (long i = 0; i < size; ++i) {
        record.data1 = bytes[i];
        pushInput(record);
        record.time = 0;
      }
    } else {
      record.status = bytes[0];
      if (size > 1) record.data1 = bytes[1];
      if (size > 2) record.data2 = bytes[2];
      pushInput(record);
    }
    // One wake-up covers the whole message, however many records it took.
    wake();
  }

  // The reader thread's loop. It sleeps without a timeout on the sequencer's descriptors and on
  // stopFd, which sits in the last slot, and returns once the destructor has written to stopFd.
  void read() {
    const int count = snd_seq_poll_descriptors_count(seq, POLLIN);
    std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
    snd_seq_poll_descriptors(seq, fds.data(), static_cast<unsigned int>(count), POLLIN);
    fds[static_cast<std::size_t>(count)] = pollfd{stopFd, POLLIN, 0};
    for (;;) {
      if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
      if ((fds[static_cast<std::size_t>(count)].revents & POLLIN) != 0) return;
      snd_seq_event_t* ev = nullptr;
      while (snd_seq_event_input(seq, &ev) >= 0 && ev != nullptr) {
        receive(ev);
        // The sequencer is open in blocking mode, so asking for another event with none buffered
        // would block where stopFd is not watched. The loop goes back to poll() instead.
        if (snd_seq_event_input_pending(seq, 0) == 0) break;
      }
    }
  }

  // ---------- program thread ----------

  void setQueueTempo() {
    snd_seq_queue_tempo_t* q = nullptr;
    snd_seq_queue_tempo_alloca(&q);
    snd_seq_queue_tempo_set_tempo(q, tempo.load());
    // SETRESOLUTION accepts 0, which is no usable queue resolution, so the queue gets at least 1.
    snd_seq_queue_tempo_set_ppq(q, std::max<int>(1, resolution.load()));
    snd_seq_set_queue_tempo(seq, queue, q);
  }

  // Collects the ports that have all the wanted capabilities, hardware ports ahead of software
  // ones, so that low indexes name real devices where there are any. Names too long for the field
  // are cut.
  std::vector<Device> list(unsigned int caps) {
    std::vector<Device> hardware, others;
    snd_seq_client_info_t* ci = nullptr;
    snd_seq_port_info_t* pi = nullptr;
    snd_seq_client_info_alloca(&ci);
    snd_seq_port_info_alloca(&pi);
    // Starting from -1 makes the query return the first client; the same holds for the port number
    // below.
    snd_seq_client_info_set_client(ci, -1);
    while (snd_seq_query_next_client(seq, ci) >= 0) {
      const int c = snd_seq_client_info_get_client(ci);
      // Leaves out the kit's own ports and the system client, whose timer and announce ports are
      // not MIDI devices.
      if (c == client || c == SND_SEQ_CLIENT_SYSTEM) continue;
      snd_seq_port_info_set_client(pi, c);
      snd_seq_port_info_set_port(pi, -1);
      while (snd_seq_query_next_port(seq, pi) >= 0) {
        if ((snd_seq_port_info_get_capability(pi) & caps) != caps ||
            (snd_seq_port_info_get_capability(pi) & SND_SEQ_PORT_CAP_NO_EXPORT) != 0)
          continue;
        Device d;
        d.client = c;
        d.port = snd_seq_port_info_get_port(pi);
        std::snprintf(d.name, sizeof d.name, "%s: %s", snd_seq_client_info_get_name(ci),
                      snd_seq_port_info_get_name(pi));
        ((snd_seq_port_info_get_type(pi) & SND_SEQ_PORT_TYPE_HARDWARE) != 0 ? hardware : others)
            .push_back(d);
      }
    }
    hardware.insert(hardware.end(), others.begin(), others.end());
    return hardware;
  }

  // Looks up an index in the stored list, reading the list first if needed, and gives null for an
  // index outside it. The pointer is good until the list is read again, so callers copy what they
  // keep.
  const Device* device(std::vector<Device>& devices, bool& listed, unsigned int caps, int index) {
    if (!listed) {
      devices = list(caps);
      listed = true;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= devices.size()) return nullptr;
    return &devices[static_cast<std::size_t>(index)];
  }

  int describe(std::vector<Device>& devices, bool& listed, unsigned int caps, int index,
               char (&text)[kDeviceNameSize]) {
    // Asking for index 0 starts a new enumeration with a fresh list. Later indexes and the open
    // calls use that same list, so a number shown to the user still names the same device.
    if (index == 0) listed = false;
    const Device* d = device(devices, listed, caps, index);
    if (d == nullptr) return 0;
    std::memcpy(text, d->name, kDeviceNameSize);
    return 1;
  }

  // Drops what is scheduled and silences held notes; with stopClock it also ends a running clock.
  void reset(bool stopClock) {
    std::lock_guard<std::mutex> lock(outMutex);
    if (stopClock && running.exchange(false)) {
      syncByte(0xFC, false, 0);
      snd_seq_stop_queue(seq, queue, nullptr);
    }
    dropScheduled();
    // Must follow dropScheduled(), which empties the output buffer and would take the Note Offs
    // with it.
    releaseHeld();
    flush();
  }
};

// Tests whether a sequencer is there by opening it and closing it again, leaving no client behind.
bool sequencerOpens() {
  snd_lib_error_set_handler(silent);
  snd_seq_t* seq = nullptr;
  if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) return false;
  snd_seq_close(seq);
  return true;
}

std::unique_ptr<MidiKit> openAlsaKit(std::string* error) {
  return AlsaKit::open(error);
}

// Builds the client, its ports, queue and converters, and starts the reader last, when all it uses
// exists. On failure it releases what was created, fills error if given and returns null.
std::unique_ptr<AlsaKit> AlsaKit::open(std::string* error) {
  snd_lib_error_set_handler(silent);
  auto impl = std::make_unique<Impl>();
  Impl& s = *impl;
  const int opened = snd_seq_open(&s.seq, "default", SND_SEQ_OPEN_DUPLEX, 0);
  if (opened < 0) {
    if (error != nullptr)
      *error = std::string("the ALSA sequencer does not open: ") + snd_strerror(opened);
    return nullptr;
  }
  snd_seq_set_client_name(s.seq, "Quavette");
  s.client = snd_seq_client_id(s.seq);
  s.inPort = snd_seq_create_simple_port(
      s.seq, "midi_in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
      SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  s.outPort = snd_seq_create_simple_port(
      s.seq, "midi_out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
      SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  s.queue = snd_seq_alloc_named_queue(s.seq, "Quavette");
  s.stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // The converters are created only if the steps before succeeded; their pointers otherwise stay
  // null, which the cleanup below checks.
  if (s.inPort < 0 || s.outPort < 0 || s.queue < 0 || s.stopFd < 0 ||
      snd_midi_event_new(256, &s.encoder) < 0 || snd_midi_event_new(256, &s.decoder) < 0) {
    if (error != nullptr) *error = "cannot set up the ALSA sequencer client";
    if (s.encoder != nullptr) snd_midi_event_free(s.encoder);
    if (s.decoder != nullptr) snd_midi_event_free(s.decoder);
    if (s.stopFd >= 0) ::close(s.stopFd);
    snd_seq_close(s.seq);
    return nullptr;
  }
  // Turns off running status, so each decoded channel message begins with its status byte, as
  // receive() expects.
  snd_midi_event_no_status(s.decoder, 1);
  // Input stamped with the queue's ticks; announcements of clients leaving.
  snd_seq_port_info_t* pi = nullptr;
  snd_seq_port_info_alloca(&pi);
  if (snd_seq_get_port_info(s.seq, s.inPort, pi) == 0) {
    snd_seq_port_info_set_timestamping(pi, 1);
    snd_seq_port_info_set_timestamp_queue(pi, s.queue);
    // Stamps are wanted in ticks, not real time, because deltaTo() subtracts tick values.
    snd_seq_port_info_set_timestamp_real(pi, 0);
    snd_seq_set_port_info(s.seq, s.inPort, pi);
  }
  snd_seq_connect_from(s.seq, s.inPort, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
  s.setQueueTempo();
  s.reader = std::thread([&s] { s.read(); });
  return std::unique_ptr<AlsaKit>(new AlsaKit(std::move(impl)));
}

AlsaKit::AlsaKit(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Closes the ports while the sequencer still works, so held notes are released, then wakes and
// joins the reader. Only after the join may the decoder, stopFd and seq go, since the reader uses
// them.
AlsaKit::~AlsaKit() {
  // The close calls set the handle they are given to 0, so each works on a local copy; a handle
  // that is already 0 makes the call do nothing.
  Handle out = impl_->outHandle;
  CLOSEMIDIOUT(&out);
  Handle in = impl_->inHandle;
  CLOSEMIDIIN(&in);
  Handle clock = impl_->clockHandle;
  CLOSESYNC(&clock);
  // An eventfd takes exactly eight bytes; the nonzero value makes stopFd readable and ends the
  // reader's poll.
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(impl_->stopFd, &one, sizeof one);
  impl_->reader.join();
  snd_midi_event_free(impl_->encoder);
  snd_midi_event_free(impl_->decoder);
  ::close(impl_->stopFd);
  snd_seq_close(impl_->seq);
}

// An input device is a port that others may read from and subscribe to, hence the read
// capabilities here and the write ones for outputs.
int AlsaKit::GETMIDIINDESCRIPTION(int index, char (&name)[kDeviceNameSize]) {
  return impl_->describe(impl_->inputs, impl_->inputsListed,
                         SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, index, name);
}

int AlsaKit::GETMIDIOUTDESCRIPTION(int index, char (&name)[kDeviceNameSize]) {
  return impl_->describe(impl_->outputs, impl_->outputsListed,
                         SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, index, name);
}

std::string AlsaKit::errorText(std::int32_t code) const {
  switch (code) {
    case 0:
      return "No error.";
    case kNoSuchDevice:
    case kDeviceInUse:
    case kNoMemory:
      return openErrorText(code);
    case kConnectFailed:
      return "The MIDI device could not be connected.";
    default:
      return openErrorText(code);
  }
}

// Allows one clock at a time and puts tempo and resolution back to their defaults, so settings of
// an earlier clock do not carry over.
std::int32_t AlsaKit::OPENSYNC(Handle* clock, ui::MessageQueue& window, int, int) {
  Impl& s = *impl_;
  if (s.clockHandle != 0) return kDeviceInUse;
  s.clockWindow.store(&window);
  s.tempo.store(TempoClock::kDefaultTempo);
  s.resolution.store(TempoClock::kDefaultResolution);
  {
    std::lock_guard<std::mutex> lock(s.outMutex);
    s.setQueueTempo();
  }
  s.clockHandle = s.nextHandle++;
  *clock = s.clockHandle;
  return 0;
}

void AlsaKit::CLOSESYNC(Handle* clock) {
  Impl& s = *impl_;
  if (*clock == 0) return;
  if (*clock == s.clockHandle) {
    // Has to come before clockHandle is cleared, because STOPSYNC ignores a handle that is not the
    // current one.
    if (s.running.load()) STOPSYNC(s.clockHandle);
    s.clockWindow.store(nullptr);
    // The output may stay open without the clock, but it no longer sends clock, start or stop
    // bytes.
    s.outputSync.store(false);
    s.clockHandle = 0;
  }
  *clock = 0;
}

// Starts play from tick 0, also when the clock is already running: scheduled events are dropped
// and the sums for timed output begin anew.
void AlsaKit::STARTSYNC(Handle clock) {
  Impl& s = *impl_;
  if (clock == 0 || clock != s.clockHandle) return;
  std::lock_guard<std::mutex> lock(s.outMutex);
  snd_seq_stop_queue(s.seq, s.queue, nullptr);
  s.dropScheduled();
  s.setQueueTempo();
  snd_seq_event_t pos{};
  pos.type = SND_SEQ_EVENT_SETPOS_TICK;
  pos.data.queue.queue = static_cast<unsigned char>(s.queue);
  pos.data.queue.param.time.tick = 0;
  snd_seq_control_queue(s.seq, s.queue, SND_SEQ_EVENT_SETPOS_TICK, 0, &pos);
  s.timedSum = 0;
  s.timedTaken.store(0);
  // played keeps counting across starts, so the refill distance is measured from its present value
  // and not from 0.
  s.refillAsked.store(s.played.load());
  // Tells the reader that ticks begin at 0 again; deltaTo() compares this count with the one it
  // saw last.
  s.startCount.fetch_add(1);
  s.doneArmed.store(true);
  s.running.store(true);
  s.syncByte(0xFA, false, 0);
  snd_seq_start_queue(s.seq, s.queue, nullptr);
  s.syncByte(0xF8, true, 0);
  s.scheduleBeat(1);
  // Nothing timed after a short while: the end of play (a real-time echo).
  snd_seq_event_t idle{};
  idle.type = SND_SEQ_EVENT_ECHO;
  idle.dest.client = static_cast<unsigned char>(s.client);
  idle.dest.port = static_cast<unsigned char>(s.inPort);
  idle.data.raw8.d[0] = kEchoIdle;
  idle.queue = static_cast<unsigned char>(s.queue);
  // Relative real time makes this 10 ms at whatever tempo is set; a tick value would stretch or
  // shrink with it.
  idle.flags = SND_SEQ_TIME_STAMP_REAL | SND_SEQ_TIME_MODE_REL;
  idle.time.time.tv_sec = 0;
  idle.time.time.tv_nsec = 10'000'000;
  s.emit(idle);
  s.flush();
}

void AlsaKit::STOPSYNC(Handle clock) {
  Impl& s = *impl_;
  if (clock == 0 || clock != s.clockHandle) return;
  s.reset(true);
}

// Ignores a tempo of 0 and clamps the rest. A running queue changes speed at once, and input
// receives a tempo record so that a recording can follow the change.
void AlsaKit::SETTEMPO(Handle clock, std::uint32_t microsPerQuarter) {
  Impl& s = *impl_;
  if (clock == 0 || clock != s.clockHandle || microsPerQuarter == 0) return;
  microsPerQuarter = TempoClock::clampTempo(microsPerQuarter);
  s.tempo.store(microsPerQuarter);
  std::lock_guard<std::mutex> lock(s.outMutex);
  snd_seq_change_queue_tempo(s.seq, s.queue, static_cast<int>(microsPerQuarter), nullptr);
  if (s.running.load()) {
    // The reader stamps and inserts the tempo record in the input's order.
    snd_seq_event_t ev{};
    ev.type = SND_SEQ_EVENT_USR0;
    ev.dest.client = static_cast<unsigned char>(s.client);
    ev.dest.port = static_cast<unsigned char>(s.inPort);
    // Highest byte first: 500000 microseconds is 07 A1 20 in hex and travels as those three bytes.
    ev.data.raw8.d[0] = static_cast<unsigned char>(microsPerQuarter >> 16);
    ev.data.raw8.d[1] = static_cast<unsigned char>(microsPerQuarter >> 8);
    ev.data.raw8.d[2] = static_cast<unsigned char>(microsPerQuarter);
    direct(ev);
    s.emit(ev);
  }
  s.flush();
}

std::uint32_t AlsaKit::GETTEMPO(Handle clock) const {
  return clock != 0 && clock == impl_->clockHandle ? impl_->tempo.load() : 0;
}

// Rejects values above the maximum but accepts 0, with which scheduleBeat() sends no clocks or
// beats.
void AlsaKit::SETRESOLUTION(Handle clock, std::uint16_t ticksPerQuarter) {
  Impl& s = *impl_;
  if (clock == 0 || clock != s.clockHandle || ticksPerQuarter > TempoClock::kMaxResolution) return;
  s.resolution.store(ticksPerQuarter);
  if (!s.running.load()) {  // the queue takes a new resolution only while stopped
    std::lock_guard<std::mutex> lock(s.outMutex);
    s.setQueueTempo();
  }
}

std::uint16_t AlsaKit::GETRESOLUTION(Handle clock) const {
  return clock != 0 && clock == impl_->clockHandle ? impl_->resolution.load() : 0;
}

void AlsaKit::SETSTARTFRAME(Handle clock, std::uint32_t frame) {
  if (clock != 0 && clock == impl_->clockHandle) impl_->startFrame = frame;
}

// Opens one input at a time. The port handle stays 0 on failure, and records arrive only after
// STARTMIDIIN.
std::int32_t AlsaKit::OPENMIDIIN(Handle* port, ui::MessageQueue& window, int device, Handle,
                                 std::uint32_t options) {
  Impl& s = *impl_;
  *port = 0;
  if (s.inHandle != 0) return kDeviceInUse;
  const Device* d = s.device(s.inputs, s.inputsListed,
                             SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, device);
  if (d == nullptr) return kNoSuchDevice;
  if (snd_seq_connect_from(s.seq, s.inPort, d->client, d->port) < 0) return kConnectFailed;
  s.inDevice = *d;
  // Bits 12 to 15 of the options choose the limit as 64 shifted left: 3 gives 512, 7 gives 8192,
  // and larger values are capped at the ring's size.
  s.inputLimit.store(
      std::min<std::size_t>(std::size_t{64} << ((options >> 12) & 0xFu), kInputRing));
  s.inputSysex.store((options & 0x10000u) != 0);
  s.inputFilter.store(0);
  s.inputStarted.store(false);
  while (s.input.front() != nullptr) s.input.pop();
  s.inputWakeUps.store(0);
  s.inputWindow.store(&window);
  // Set after the limit, filter and window, because receive() takes device input only once this is
  // true.
  s.inputOpen.store(true);
  s.inHandle = s.nextHandle++;
  *port = s.inHandle;
  return 0;
}

std::int32_t AlsaKit::OPENMIDIOUT(Handle* port, ui::MessageQueue& window, int device, Handle clock,
                                  std::uint32_t options) {
  Impl& s = *impl_;
  *port = 0;
  if (s.outHandle != 0) return kDeviceInUse;
  const Device* d = s.device(s.outputs, s.outputsListed,
                             SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, device);
  if (d == nullptr) return kNoSuchDevice;
  if (snd_seq_connect_to(s.seq, s.outPort, d->client, d->port) < 0) return kConnectFailed;
  s.outDevice = *d;
  s.outClient.store(d->client);
  s.outputGone.store(false);
  s.outputFilter.store(0);
  // Clock bytes go to this output only if the caller names the open clock and sets this option
  // bit.
  s.outputSync.store(clock != 0 && clock == s.clockHandle && (options & 0x20000u) != 0);
  s.outputWindow.store(&window);
  s.outputOpen.store(true);
  s.outHandle = s.nextHandle++;
  *port = s.outHandle;
  return 0;
}

void AlsaKit::CLOSEMIDIIN(Handle* port) {
  Impl& s = *impl_;
  if (*port == 0) return;
  if (*port == s.inHandle) {
    // Cleared before the ring is emptied, so that input arriving from now on is turned away by
    // receive().
    s.inputOpen.store(false);
    s.inputStarted.store(false);
    snd_seq_disconnect_from(s.seq, s.inPort, s.inDevice.client, s.inDevice.port);
    while (s.input.front() != nullptr) s.input.pop();
    s.inputWindow.store(nullptr);
    s.inHandle = 0;
  }
  *port = 0;
}

void AlsaKit::CLOSEMIDIOUT(Handle* port) {
  Impl& s = *impl_;
  if (*port == 0) return;
  if (*port == s.outHandle) {
    // Comes before the disconnect, since the Note Offs reach the device through the subscription.
    s.reset(false);
    s.outputOpen.store(false);
    snd_seq_disconnect_to(s.seq, s.outPort, s.outDevice.client, s.outDevice.port);
    s.outClient.store(-1);
    s.outputWindow.store(nullptr);
    s.outHandle = 0;
  }
  *port = 0;
}

void AlsaKit::STARTMIDIIN(Handle port) {
  if (port != 0 && port == impl_->inHandle) impl_->inputStarted.store(true);
}

void AlsaKit::STOPMIDIIN(Handle port) {
  if (port != 0 && port == impl_->inHandle) impl_->inputStarted.store(false);
}

void AlsaKit::RESETMIDIOUT(Handle port) {
  if (port != 0 && port == impl_->outHandle) impl_->reset(false);
}

void AlsaKit::SETMIDIINFILTERS(Handle port, std::uint32_t word) {
  if (port != 0 && port == impl_->inHandle) impl_->inputFilter.store(word);
}

void AlsaKit::SETMIDIOUTFILTERS(Handle port, std::uint32_t word) {
  if (port != 0 && port == impl_->outHandle) impl_->outputFilter.store(word);
}

std::uint32_t AlsaKit::GETMIDIINFILTERS(Handle port) const {
  return port != 0 && port == impl_->inHandle ? impl_->inputFilter.load() : 0;
}

std::uint32_t AlsaKit::GETMIDIOUTFILTERS(Handle port) const {
  return port != 0 && port == impl_->outHandle ? impl_->outputFilter.load() : 0;
}

// Takes one record from the ring. The program should call it until it returns false, because only
// an empty ring lets wake() count from 0 again.
bool AlsaKit::MIDIIN(Handle port, MidiEvent* record) {
  Impl& s = *impl_;
  if (port == 0 || port != s.inHandle) return false;
  const MidiEvent* waiting = s.input.front();
  if (waiting == nullptr) {
    s.inputWakeUps.store(0);
    return false;
  }
  *record = *waiting;
  s.input.pop();
  return true;
}

// Returns 0 when the event is taken, 1 when the queue is full and the same event should be offered
// again, and -1 for a wrong handle or a device that has gone. Filtered events count as taken.
std::int32_t AlsaKit::MIDIOUT(Handle port, const MidiEvent& given) {
  const MidiEvent record = onTheWire(given);
  Impl& s = *impl_;
  if (port == 0 || port != s.outHandle || s.outputGone.load()) return -1;
  const bool filtered = filterBlocks(s.outputFilter.load(), record.status);
  std::lock_guard<std::mutex> lock(s.outMutex);
  if (record.time != kSendNow) {
    if (filtered) {
      // A filtered event still moves the time forward, so the events after it keep their places.
      s.timedSum += record.time;
      s.timedTaken.fetch_add(1);
      s.doneArmed.store(true);
      return 0;
    }
    // Checked before timedSum changes; otherwise an event offered again after a 1 would add its
    // delta twice.
    if (s.pushed.load() - s.played.load() >= static_cast<std::uint64_t>(kOutputQueueEvents))
      return 1;
    s.timedSum += record.time;
    // Deltas of 0, 480 and 240 become the ticks 0, 480 and 720.
    const auto tick = static_cast<unsigned int>(s.timedSum);
    const std::uint8_t bytes[3] = {record.status, record.data1, record.data2};
    if (record.status == kTempoStatus) {
      snd_seq_event_t ev{};
      // A timed tempo change goes to the system timer port as a scheduled event, so the queue
      // itself changes speed when it reaches the tick.
      ev.type = SND_SEQ_EVENT_TEMPO;
      ev.dest.client = SND_SEQ_CLIENT_SYSTEM;
      ev.dest.port = SND_SEQ_PORT_SYSTEM_TIMER;
      ev.data.queue.queue = static_cast<unsigned char>(s.queue);
      ev.data.queue.param.value = static_cast<int>(
          TempoClock::clampTempo(static_cast<std::uint32_t>(record.data1) << 16 |
                                 static_cast<std::uint32_t>(record.data2) << 8 | record.data3));
      atTick(ev, s.queue, tick);
      s.emit(ev);
    } else if (shortMessageSize(record.status) > 0) {
      s.sendBytes(bytes, shortMessageSize(record.status), true, tick);
    }
    // Sent even when the record produced no MIDI bytes, because pushed is raised for it too and
    // the two counts must meet for play to end.
    s.echo(kEchoPlayed, tick, bytes);
    // Raised before flush() hands the echo to the sequencer, so the reader does not count an event
    // as played before it counts as pushed.
    s.pushed.fetch_add(1);
    s.timedTaken.fetch_add(1);
    s.doneArmed.store(true);
    s.flush();
    return 0;
  }
  if (filtered || record.status == kSysexStatus) return 0;
  if (record.status == kTempoStatus) {
    const std::uint32_t us = static_cast<std::uint32_t>(record.data1) << 16 |
                             static_cast<std::uint32_t>(record.data2) << 8 | record.data3;
    // A tempo of 0 is ignored but still reported as taken.
    if (us != 0) {
      const std::uint32_t held = TempoClock::clampTempo(us);
      s.tempo.store(held);
      snd_seq_change_queue_tempo(s.seq, s.queue, static_cast<int>(held), nullptr);
      s.flush();
    }
    return 0;
  }
  const int size = shortMessageSize(record.status);
  if (size == 0) return 0;
  const std::uint8_t bytes[3] = {record.status, record.data1, record.data2};
  // A message sent now has no echo, so its effect on the held notes is recorded here.
  s.held.apply(bytes[0], bytes[1], bytes[2]);
  s.sendBytes(bytes, size, false, 0);
  s.flush();
  return 0;
}

bool AlsaKit::waitOutputSpace(Handle port, int) {
  // Output at once goes straight to the sequencer: it is never busy.
  return port != 0 && port == impl_->outHandle && !impl_->outputGone.load();
}

std::uint64_t AlsaKit::droppedInput() const {
  return impl_->inputDropped.load();
}

int AlsaKit::clientId() const {
  return impl_->client;
}

}  // namespace quavette::kit::alsa

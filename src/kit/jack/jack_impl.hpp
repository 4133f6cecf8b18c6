#pragma once
// The JACK kit's shared room: the Impl that JackKit's three threads meet in,
// with its fields grouped by the thread that owns them.
//
//   jack_cycle.cpp    the process callback (real-time): reads the command and
//                     timed rings, writes midi_out, fills the input ring, posts.
//   jack_devices.cpp  the device lists, connections and the client watch (the
//                     program thread and libjack's notification thread).
//   jack_kit.cpp      the kit contract's calls on the program thread, and the
//                     client's open and close.
//
// The fields under "shared" are atomics or single-producer single-consumer
// rings; each of the other groups is touched by its own thread only.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/jack/cycle.hpp"
#include "kit/jack/jack_kit.hpp"
#include "ui/message_queue.hpp"

namespace quavette::kit::jack {

constexpr int kCommandWaitMs = 200;  // the longest a control call waits for room

struct Device {
  std::string port;  // full JACK port name
  char name[kDeviceNameSize] = {};
};

// libjack prints its own lines on standard error (when no server answers,
// when the server stops); the program says what happened once, in its own
// words (JackKit::fault). Quiet while a probe or a kit holds a client.
class QuietJack {
 public:
  QuietJack() { jack_set_error_function(silent); }
  ~QuietJack() { jack_set_error_function(nullptr); }  // libjack's own again
  QuietJack(const QuietJack&) = delete;
  QuietJack& operator=(const QuietJack&) = delete;

 private:
  static void silent(const char*) {}
};

struct JackKit::Impl : Cycle {
  jack_client_t* client = nullptr;
  jack_port_t* inPort = nullptr;
  jack_port_t* outPort = nullptr;
  std::string name;
  std::unique_ptr<QuietJack> quiet;  // from before the open to after the close

  // ---- shared with the callback, beyond the Cycle's ----
  std::atomic<std::uint32_t> periodFrames{128};
  std::atomic<std::uint32_t> rate{48000};
  std::atomic<bool> gone{false};        // server stopped or client kicked out
  std::atomic<std::uint64_t> xruns{0};  // the server's xrun notices
  std::atomic<bool> inputDeviceGone{false};
  std::atomic<bool> outputDeviceGone{false};
  // A port under the gone device's full name has registered: deviceBack
  // reconnects it on the program thread (the notification thread may not).
  std::atomic<bool> inputBack{false};
  std::atomic<bool> outputBack{false};

  // The device clients the notification thread watches for (not real-time).
  std::mutex watchMutex;
  std::string watchedInputClient;
  std::string watchedOutputClient;
  std::string watchedInputPort;  // full names of the devices' ports
  std::string watchedOutputPort;

  // ---- program thread only ----
  JackKitOptions options;   // what the client was opened with, to join again
  int memoryLockError = 0;  // Cycle::lockInMemory's refusal (0: all locked)
  Handle nextHandle = 1;
  Handle clockHandle = 0;
  Handle inHandle = 0;
  Handle outHandle = 0;
  std::uint16_t resolution = 480;
  std::uint32_t startFrame = 0;
  bool running = false;
  std::uint32_t programGeneration = 0;
  std::uint32_t programAtGeneration = 0;  // of MIDIOUTAT's events
  std::uint64_t atTaken = 0;              // MIDIOUTAT events taken
  std::uint64_t timedSum = 0;             // ticks since STARTSYNC of the last timed event
  bool haveArrival = false;               // lastArrival holds a MIDI message's frame
  std::uint32_t lastArrival = 0;          // of the last MIDI message MIDIIN handed out
  std::uint64_t handedArrival = 0;        // MIDIINARRIVAL: stampOf the record; 0: none
  std::uint32_t handedFrame = 0;          // the frame of the record MIDIIN handed out last
  std::string inDevice;                   // port we connected midi_in to
  std::string outDevice;
  std::vector<Device> inputs;
  std::vector<Device> outputs;
  bool inputsListed = false;
  bool outputsListed = false;
  // After a rejoin the return is told only once the new server runs our
  // cycle: a server can take a client and never run it (a client of the
  // stopped server, still running under the same name, holds the cycle up).
  bool awaitingCycles = false;
  bool cycleStalled = false;  // awaited for kStallTime in vain
  std::uint64_t cyclesAtSample = 0;
  std::chrono::steady_clock::time_point sampledAt;
  std::chrono::steady_clock::time_point joinedAt;

  // ---- the callback (jack_cycle.cpp) ----
  int process(jack_nframes_t frames);
  static int processCallback(jack_nframes_t frames, void* arg);
  static int bufferSizeCallback(jack_nframes_t frames, void* arg);
  static void shutdownCallback(jack_status_t, const char*, void* arg);
  static int xrunCallback(void* arg);

  // ---- devices, connections, the client watch (jack_devices.cpp) ----
  int connect(const char* from, const char* to);
  std::vector<Device> list(unsigned long flags);
  int describe(std::vector<Device>& devices, bool& listed, unsigned long flags, int index,
               char (&text)[kDeviceNameSize]);
  const Device* device(std::vector<Device>& devices, bool& listed, unsigned long flags, int index);
  void clientRegistration(const char* clientName, int registered);
  static void clientRegistrationCallback(const char* name, int registered, void* arg);
  // A device's port can go while its client stays (a USB keyboard behind a
  // bridge): told as its client's quitting is.
  void portRegistration(jack_port_id_t port, int registered);
  static void portRegistrationCallback(jack_port_id_t port, int registered, void* arg);

  // ---- program thread (jack_kit.cpp) ----
  bool alive() const { return !gone.load(std::memory_order_acquire); }
  // Opens the client with `options`, registers the ports and the callbacks
  // and activates it; false with *error set (and no client) when it cannot.
  bool join(std::string* error);
  // After the server stopped: joins a server that answers again, at the same
  // sample rate, and connects the chosen devices that are there again.
  bool rejoin();
  // Connects our port to the chosen device's port (its full name, in
  // *device; empty when none is watched) again: true when connected.
  bool connectWatched(bool output, std::string* device);
  // After a rejoin: true once the cycle runs steadily again; sets
  // cycleStalled when it has not for a while.
  bool cycleRunsAgain();
  bool waitCycles(std::uint32_t count, int timeoutMs) const;
  void command(const Command& command);
  // withoutStop: the clock stops without a MIDI Stop (CLOSESYNC).
  void resetOutput(bool stopClock, bool wait, bool withoutStop = false);
  std::int32_t output(Handle port, const MidiEvent& record, bool answers, std::uint32_t arrival);
};

}  // namespace quavette::kit::jack

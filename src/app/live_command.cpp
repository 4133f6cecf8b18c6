// quavette devices and quavette live: the live path without the window.
//
// live opens the backend and the devices as window creation does (the
// devices named on the command line take the place of the settings file's),
// loads the effect as "&Open Effect..." does, prints its display, and runs
// Record Start. The program thread then waits on the message queue's fd and
// on a signalfd for SIGINT and SIGTERM: the signals are blocked before the
// backend starts its threads, so no handler runs anywhere and a second signal
// during the save changes nothing. On the signal: Record Stop, then Save MIDI
// of the take when --record names a file (written whole or not at all).
//
// The take's file is checked before anything starts, as offline checks its
// output. A take longer than the song buffer rolls over: the full buffer is
// saved as TAKE.mid (its sounding notes ended), the take goes on in the empty
// buffer (those notes sounded again at its start, after the clock's tempo) and
// is saved as TAKE-2.mid, and so on. A save that fails keeps the take in a
// rescue file (take_files.hpp) and says where.
//
// Exact timing is on unless --timing input: the kit wakes the program at
// every Timing Clock interval and plays the effect's later events on their
// own tick (Application::setExactTiming).
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/command_boxes.hpp"
#include "app/commands.hpp"
#include "app/device_choice.hpp"
#include "app/effect_watch.hpp"
#include "app/take_files.hpp"
#include "app/traffic_monitor.hpp"
#include "language/effect_display.hpp"
#include "shell/application.hpp"
#include "shell/status.hpp"
#include "ui/headless/scripted_file_dialogs.hpp"
#include "ui/message_queue.hpp"

namespace quavette::app {

namespace {

constexpr Option kDevicesOptions[] = {
    {.name = "--midi",
     .value = "BACKEND",
     .help = "jack, alsa or virtual (default: QUAVETTE_MIDI, else the first that answers)"},
};

constexpr std::string_view kLiveOperands[] = {"EFFECT.mpl"};
constexpr Option kLiveOptions[] = {
    {.name = "--in",
     .value = "DEV",
     .help = "the input device: its index or a unique part of its name"},
    {.name = "--out",
     .value = "DEV",
     .help = "the output device: its index or a unique part of its name"},
    {.name = "--record", .value = "TAKE.mid", .help = "save the take to this file at the end"},
    {.name = "--monitor",
     .help = "print each message that comes in and goes out, one line each, on standard output"},
    {.name = "--timing",
     .value = "MODE",
     .help = "exact (default): later events on their own tick; input: with the next input"},
    {.name = "--midi",
     .value = "BACKEND",
     .help = "jack, alsa or virtual (default: QUAVETTE_MIDI, else the first that answers)"},
    {.name = "--watch", .help = "reload the effect whenever its file is saved"},
};

void print(std::FILE* out, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out);
}

// Text that holds names from peers (device names): escaped on a terminal.
void printNames(std::FILE* out, std::string_view text) {
  print(out, isatty(fileno(out)) == 1 ? visibleText(text) : std::string(text));
}

// Blocks SIGINT and SIGTERM for this thread and every thread it starts, and
// returns a descriptor that reads them; -1 on failure.
int blockStopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return -1;
  return signalfd(-1, &signals, SFD_CLOEXEC);
}

class KitMessages final : public ui::MessageHandler {
 public:
  explicit KitMessages(shell::Application& app) : app_(&app) {}
  void handle(const ui::Message& message) override { app_->handleKitMessage(message); }

 private:
  shell::Application* app_;
};

// Waits on the program's messages until SIGINT or SIGTERM; false when the
// wait itself fails. A fault of the backend (a server that stops sends no
// message) is looked for twice a second and told once. With a watch (live
// --watch), its descriptor is waited on too and each event handed to
// reloadOnSave.
bool runUntilStopped(shell::Application& app, int signals, shell::SaveWatch* watch,
                     const std::string& path) {
  KitMessages handler(app);
  pollfd fds[3] = {{app.messages().fd(), POLLIN, 0},
                   {signals, POLLIN, 0},
                   {watch != nullptr ? watch->fd() : -1, POLLIN, 0}};
  std::string toldFault;
  for (;;) {
    app.messages().dispatchPending(handler);
    std::fflush(stdout);
    if (std::string fault = app.midiKit().fault(); fault != toldFault) {
      if (!fault.empty()) printError(fault);
      toldFault = std::move(fault);
    }
    if (std::string back = app.midiKit().deviceBack(); !back.empty()) printError(back);
    // A keyboard that went with keys down leaves nothing sounding.
    app.endGoneInput();
    // Every message handled: the audio cycle may run the live path again.
    app.lendLive();
    if (poll(fds, 3, 500) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      signalfd_siginfo info;
      if (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) return true;
    }
    if (watch != nullptr && (fds[2].revents & POLLIN) != 0) reloadOnSave(app, *watch, path);
  }
}

// How long the devices named by --in and --out have to join a server that
// live waited for, before they count as missing.
constexpr int kDevicesJoinMs = 10000;

// Waits up to timeoutMs (forever when negative) for `ready`, trying it every
// 100 ms; false as soon as SIGINT or SIGTERM arrives (taken from `signals`).
template <typename Ready>
bool waitUnlessStopped(int signals, int timeoutMs, Ready ready) {
  for (int waited = 0; !ready(); waited += 100) {
    if (timeoutMs >= 0 && waited >= timeoutMs) return true;
    pollfd fd = {signals, POLLIN, 0};
    if (poll(&fd, 1, 100) > 0 && (fd.revents & POLLIN) != 0) {
      signalfd_siginfo info;
      if (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) return false;
    }
  }
  return true;
}

// "input device: 0 NAME (client:port)", or "input device: none".
std::string deviceLine(kit::MidiKit& kit, bool output, int index) {
  std::string line = output ? "output device: " : "input device: ";
  const auto names = deviceNamesFull(kit, output);
  if (index < 0 || static_cast<std::size_t>(index) >= names.size()) return line + "none";
  return line + std::to_string(index) + " " + deviceLabel(names[static_cast<std::size_t>(index)]);
}

}  // namespace

constexpr Syntax kDevicesSyntax = {
    .command = "devices",
    .options = kDevicesOptions,
    .summary =
        "Lists the MIDI input and output devices of the backend with their\n"
        "indices, as --in and --out of 'quavette live' take them.\n",
};

constexpr Syntax kLiveSyntax = {
    .command = "live",
    .operands = kLiveOperands,
    .options = kLiveOptions,
    .summary =
        "Plays the effect live: loads it, prints its display, and records from the\n"
        "input device, the effect answering on the output device, until SIGINT\n"
        "(Ctrl-C) or SIGTERM; then stops the take and saves it when --record is\n"
        "given. A line is printed for each key definition chosen by command notes.\n"
        "With exact timing (the default), what the effect plays later than a note\n"
        "(an echo) sounds on its own tick; with --timing input it leaves only when\n"
        "more input arrives, as in the window unless Settings > Exact Timing is on.\n"
        "With --watch, each save of the effect file (.mpl or .xpl) reloads it during\n"
        "the take: the notes sounding end, the new INIT runs and its display is\n"
        "printed; a file that does not load leaves the effect as it was.\n",
};

// --timing: true for exact, false for input; nullopt (with *error) for
// anything else.
std::optional<bool> exactTimingOf(const char* mode, std::string* error) {
  if (mode == nullptr || std::string_view(mode) == "exact") return true;
  if (std::string_view(mode) == "input") return false;
  *error = "--timing takes exact or input, not '" + std::string(mode) + "'";
  return std::nullopt;
}

int devicesCommand(int argc, char** argv) {
  int status = 0;
  const auto args = parseArguments(kDevicesSyntax, argc, argv, status);
  if (!args) return status;
  if (const std::string wrong = midiOptionError(args->value("--midi")); !wrong.empty())
    return usageError(kDevicesSyntax, wrong);
  std::string error;
  const std::unique_ptr<kit::MidiKit> kit = openCommandLineKit(args->value("--midi"), &error);
  if (kit == nullptr) {
    printError(error);
    return kExitFailure;
  }
  print(stdout, "MIDI backend: " + std::string(kit->backendName()) + "\n");
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  print(stdout, deviceList(*kit, false, terminal));
  print(stdout, deviceList(*kit, true, terminal));
  return 0;
}

int liveCommand(int argc, char** argv) {
  int status = 0;
  const auto args = parseArguments(kLiveSyntax, argc, argv, status);
  if (!args) return status;
  const int signals = blockStopSignals();
  if (signals < 0) {
    printError(std::string("cannot watch for SIGINT and SIGTERM: ") + std::strerror(errno));
    return kExitFailure;
  }
  std::string error;
  const std::optional<bool> exact = exactTimingOf(args->value("--timing"), &error);
  if (!exact) return usageError(kLiveSyntax, error);
  if (const std::string wrong = midiOptionError(args->value("--midi")); !wrong.empty())
    return usageError(kLiveSyntax, wrong);
  // A take that could not be saved is found now, not after the performance.
  const char* take = args->value("--record");
  if (take != nullptr) {
    if (const kit::SmfProblem p = kit::checkSmfTarget(take); p != kit::SmfProblem::None) {
      printError("cannot write " + std::string(take) + ": " + problemText(p));
      return kExitFailure;
    }
  }
  // JACK named and no server yet: wait for one (it may start after us), and
  // give its devices a moment to join it.
  const bool waitForServer =
      std::string_view(commandLineBackend(args->value("--midi"))) == "jack" &&
      !kit::backendAnswers("jack");
  if (waitForServer) {
    printError("no JACK server is running: waiting for one to start");
    if (!waitUnlessStopped(signals, -1, [] { return kit::backendAnswers("jack"); })) {
      if (take != nullptr) printError("stopped before a JACK server started: nothing was recorded");
      return 0;
    }
  }
  bool virtualByDefault = false;
  std::unique_ptr<kit::MidiKit> kit =
      openCommandLineKit(args->value("--midi"), &error, &virtualByDefault);
  if (kit == nullptr) {
    printError(error);
    return kExitFailure;
  }
  if (virtualByDefault) {
    printError("live does not start on it unless --midi virtual is given");
    return kExitFailure;
  }
  if (waitForServer) {
    const auto found = [&kit](bool output, const char* given) {
      std::string ignored;
      return given == nullptr || chooseDevice(*kit, output, given, &ignored) >= 0;
    };
    if (!waitUnlessStopped(signals, kDevicesJoinMs, [&] {
          return found(false, args->value("--in")) && found(true, args->value("--out"));
        })) {
      if (take != nullptr) printError("stopped before the devices joined: nothing was recorded");
      return 0;
    }
  }
  int inputIndex = -1;
  int outputIndex = -1;
  if (const char* in = args->value("--in")) {
    inputIndex = chooseDevice(*kit, false, in, &error);
    if (inputIndex < 0) return usageError(kLiveSyntax, error);
  }
  if (const char* out = args->value("--out")) {
    outputIndex = chooseDevice(*kit, true, out, &error);
    if (outputIndex < 0) return usageError(kLiveSyntax, error);
  }

  // --monitor: the live path's traffic is copied to the monitor's thread.
  view::TrafficTap* tap = nullptr;
  if (args->given("--monitor")) {
    auto tapped = std::make_unique<view::TrafficTap>(std::move(kit));
    tap = tapped.get();
    kit = std::move(tapped);
  }

  CommandLineBoxes boxes;
  shell::Application app(boxes, nullptr, std::move(kit));
  app.openDevices(nullptr, static_cast<std::int16_t>(inputIndex),
                  static_cast<std::int16_t>(outputIndex));
  const live::Devices& devices = app.devices();
  printNames(stderr, "quavette: " + std::string(app.midiKit().backendName()) + ", " +
                         deviceLine(app.midiKit(), false, devices.inputOpened) + ", " +
                         deviceLine(app.midiKit(), true, devices.outputOpened) + "\n");
  if (!app.setExactTiming(*exact) && devices.inputPort != 0)
    printError("the " + std::string(app.midiKit().backendName()) +
               " backend cannot time exactly: the effect's later events leave with the next input");

  if (!app.openEffect(args->operand(0))) return kExitFailure;
  for (const std::string& line : language::effectDisplayLines(app.engine(), app.effectFileName))
    print(stdout, line + "\n");
  app.setSelectionObserver([&app](int keyDef) {
    print(stdout,
          "selected: " + language::keyDefLine(app.engine(), keyDef, app.shownValues()) + "\n");
  });
  std::fflush(stdout);

  std::optional<TakeFiles> takeFiles;
  if (take != nullptr) {
    takeFiles.emplace(app, take);
    app.setTakeFullObserver([&](const shell::TakeFull& full) { takeFiles->rollOver(full); });
  }
  std::optional<TrafficMonitor> monitor;
  if (tap != nullptr) {
    const kit::Handle clock = app.devices().tempoClock;
    monitor.emplace(*tap, STDOUT_FILENO, app.midiKit().GETRESOLUTION(clock),
                    app.midiKit().GETTEMPO(clock));
  }
  std::optional<shell::SaveWatch> watch;
  if (args->given("--watch")) {
    watch.emplace(args->operand(0));
    if (watch->fd() < 0) {
      printError("cannot watch " + std::string(args->operand(0)) + ": " + watch->error());
      return kExitFailure;
    }
  }
  app.recordStart();
  app.runLiveInCycle();
  if (const int refused = app.liveLockError(); refused != 0)
    printError(shell::memoryLockText(refused));
  const bool waited =
      runUntilStopped(app, signals, watch ? &*watch : nullptr, std::string(args->operand(0)));
  app.recordStop();
  monitor.reset();
  close(signals);
  if (!waited) {
    printError(std::string("waiting for MIDI failed: ") + std::strerror(errno));
    status = kExitFailure;
  }

  if (takeFiles && !takeFiles->saveLast()) status = kExitFailure;
  RunCounts counts;
  counts.droppedInput = app.midiKit().droppedInput();
  counts.droppedSysex = app.midiKit().droppedSysex();
  counts.lateAnswers = app.midiKit().lateAnswers();
  counts.xruns = app.midiKit().xruns();
  counts.skippedPulses = app.midiKit().skippedPulses();
  counts.skippedBeats = app.midiKit().skippedBeats();
  counts.busyOutput = app.outputQueue().lostOutput();
  counts.overflowed = app.outputQueue().overflowed();
  counts.malformed = app.livePath().malformedInput;
  counts.stale = app.livePath().staleInput;
  counts.lateInCycle = app.lateInCycle();
  for (const std::string& line : runReport(counts)) printError(line);
  return status;
}

}  // namespace quavette::app

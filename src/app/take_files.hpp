#pragma once
// Where quavette live keeps a take, and what it says at the end of a run.
//
//   problemText     why a Standard MIDI File cannot be read or written, as
//                   "cannot write TAKE.mid: <problem>" says it
//   partFileName    the files a long take rolls over into: TAKE.mid, then
//                   TAKE-2.mid, TAKE-3.mid, ... (a name without ".mid" gets
//                   the number at its end)
//   rescueFolder    $XDG_STATE_HOME/quavette/takes (XDG_STATE_HOME unset or
//                   relative: ~/.local/state), made when missing; empty when it
//                   cannot be made (then the current folder is used)
//   rescueFileName  take-YYYYMMDD-HHMMSS.mid in that folder (or the current
//                   one), with -2, -3, ... when that name is taken
//   countText       "1 answer" / "2 answers"
//   runReport       the end-of-run lines of the live path's counts, in order
//   TakeFiles       the take of quavette live --record: the file each part
//                   goes to, the rollover when the song buffer fills (the full
//                   buffer saved as this part with its sounding notes ended;
//                   the next part opens with the clock's tempo and those notes
//                   sounded again), and the rescue file of a save that fails
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "kit/midi_event.hpp"
#include "kit/smf.hpp"
#include "shell/application.hpp"

namespace quavette::app {

const char* problemText(kit::SmfProblem problem);

std::string partFileName(const std::string& take, int part);

std::string rescueFolder();
std::string rescueFileName(std::time_t when);

std::string countText(std::uint64_t n, const char* one, const char* many);

// What the live path counted during a run, for the lines after it.
struct RunCounts {
  std::uint64_t droppedInput = 0;   // input messages the kit's queue had no room for
  std::uint64_t droppedSysex = 0;   // system-exclusive messages dropped whole
  std::uint64_t lateAnswers = 0;    // answers that left later than the constant latency
  std::uint64_t xruns = 0;          // cycles the audio server reported as missed
  std::uint64_t busyOutput = 0;     // output messages a busy device did not take in time
  std::uint64_t overflowed = 0;     // events the effect played while the output queue was full
  std::uint64_t malformed = 0;      // input messages with a data byte above 127
  std::uint64_t stale = 0;          // input messages that waited too long for the program
  std::uint64_t lateInCycle = 0;    // records the audio cycle gave back for want of time
  std::uint64_t skippedPulses = 0;  // Timing Clock pulses the kit's real-time side skipped
  std::uint64_t skippedBeats = 0;   // beats the kit's real-time side skipped
};

std::vector<std::string> runReport(const RunCounts& counts);

// Messages go to standard error in the command line's style.
class TakeFiles {
 public:
  TakeFiles(shell::Application& app, std::string take) : app_(&app), take_(std::move(take)) {}

  // The part the take goes on in now.
  const std::string& current() const { return current_; }

  // The last part, at the end of the take. True when it is kept under its own
  // name and every earlier part was too.
  bool saveLast() { return save(current_, {}) && !failed_; }

  // Writes the buffer, with `tail` after it, to `path` ("saved N events to
  // PATH"); on failure says why and writes a rescue file instead ("the take
  // was saved to RESCUE instead"). True when it is kept under its own name.
  bool save(const std::string& path, const std::vector<kit::MidiEvent>& tail);

  // The application's take-full observer.
  void rollOver(const shell::TakeFull& full);

 private:
  bool write(const std::string& path, const std::vector<kit::MidiEvent>& tail,
             kit::SmfProblem* why);

  shell::Application* app_;
  std::string take_;
  std::string current_ = take_;
  int parts_ = 1;
  bool failed_ = false;
};

}  // namespace quavette::app

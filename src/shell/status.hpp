#pragma once
// What the main window tells at all times, beyond the effect display: the
// status line below the client area and the title bar.
//
// The status line reads, left to right: the activity lights (input, output;
// lit for about 100 ms when a message passed), the devices ("Pads → Synth",
// "no input"/"no output"), the tempo, the command channel, the timing mode,
// the state ("Recording 0:12 · 48 events", "Playing 0:30 / 1:12",
// "Stopped · buffer 276 events · melody.mid"), the caption of the key
// definition last selected, and the last note said (a one-off text such as
// "Compiled NAME.mpl" or a kit fault), which stays until the next one.
//
// The shell composes the facts from what it already has after each message
// (commands, the kit's messages, the window's 10 Hz timer); nothing here asks
// the kit. Everything is a pure function of the facts, so tests can call it.
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/drawing.hpp"

namespace quavette::shell {

enum class TransportState { Stopped, Recording, Playing };

struct StatusFacts {
  std::string input;             // the open input device's name; empty: none
  std::string output;            // the open output device's name; empty: none
  std::uint32_t tempo = 500000;  // microseconds per quarter note
  int commandChannel = 3;
  bool exactTiming = false;
  TransportState state = TransportState::Stopped;
  std::int64_t elapsedMs = 0;  // since Record or Play start
  std::int64_t totalMs = -1;   // what Play plays; -1: not known (a file read window by window)
  std::uint32_t events = 0;    // in the song buffer
  std::string midiFile;        // the last MIDI file opened or saved; empty: none
  std::string caption;         // the key definition last selected; empty: none
};

// "0:07", "12:30", "1:02:03"
std::string clockText(std::int64_t ms);
// "120 BPM", "92.31 BPM"
std::string tempoText(std::uint32_t microsPerQuarter);
std::string statusText(const StatusFacts& facts, std::string_view note);
// statusText cut to `room` pixels of `measure`'s system font, so that what
// matters most stays readable: first the device names give way in their
// middle (down to 16 characters each), then the settings that their menus
// show too (the timing mode, the command channel, the tempo), then the
// devices, then what is left from its start a part at a time ("… buffer 276
// events · melody.mid · Saved take.mid"), and at the very last the middle of
// the last part ("Compiled some…name.mpl").
std::string fitStatusText(const StatusFacts& facts, std::string_view note, int room,
                          const ui::Surface& measure);
// "Quavette 1.4", "Quavette 1.4 — echo.mpl", "● Quavette 1.4 — echo.mpl" while recording.
std::string titleText(std::string_view effectFileName, bool recording);
// "1 answer left a period late (the effect needed more time than the cycle
// had)", "N answers ..."; empty for 0: what the window's status line and
// `quavette live` say of the answers the audio cycle gave to the program.
std::string lateInCycleText(std::uint64_t answers);
// "1 clock pulse was skipped (the tempo was faster than the cycle could
// keep)", "N beats were skipped (...)"; empty for 0: the same for the Timing
// Clock pulses and the beats the kit's real-time side skipped.
std::string skippedPulsesText(std::uint64_t pulses);
std::string skippedBeatsText(std::uint64_t beats);
// "cannot lock the live state in memory (REASON): a page fault may make an
// answer late; raise the memory lock limit (ulimit -l)", REASON the text of
// the errno `error`; empty for 0: what the status line and `quavette live`
// say once when the audio cycle's state could not be locked.
std::string memoryLockText(int error);
// The part of a path after its last '/'.
std::string_view baseName(std::string_view path);

// The one-off note of the status line. Anything in the program that wants to
// tell the user something in passing says it here.
class StatusNote {
 public:
  void say(std::string_view text) { text_.assign(text); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// A count the kit keeps from its start (late answers, skipped pulses), told
// in passing during a take: counted from the take's start, and said once
// per new value, in the words of `text` (lateInCycleText and the like).
class TakeCount {
 public:
  using Text = std::string (*)(std::uint64_t);
  explicit TakeCount(Text text) : text_(text) {}

  // At Record or Play start: the kit's count now.
  void start(std::uint64_t kitCount) {
    atStart_ = kitCount;
    told_ = 0;
  }
  // The count since start into `note` when it is not the one last told.
  void tell(std::uint64_t kitCount, StatusNote& note) {
    if (const std::uint64_t count = kitCount - atStart_; count != told_) {
      told_ = count;
      note.say(text_(count));
    }
  }

 private:
  Text text_;
  std::uint64_t atStart_ = 0;
  std::uint64_t told_ = 0;
};

}  // namespace quavette::shell

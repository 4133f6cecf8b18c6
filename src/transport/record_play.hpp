#pragma once
// Record, Play and Stop: the transport runs the tempo clock and the input for
// a take or a playback, feeds the song (or the loaded file, window by window)
// to the output's timed queue, and grays the menus that must not be used
// meanwhile (setRunMenus: Record grays "&Play", Play grays "&Record"; both gray
// "&File" and the device menus).
//
//   recordStart  close the loaded file; menus; recording; BEAT and beatCount 0;
//                save input; empty song; STARTMIDIIN; STARTSYNC; currentTime,
//                lastStoredTime, lastClockTime 0 and lookAhead 100; clear the
//                harmony; draw the effect; drop what the output queue still
//                holds; INIT; send and store what INIT plays at tick 0 (so
//                it opens the take, as in the offline run). Not guarded: again while recording
//                starts the take over (RESETMIDIOUT first, as the dropped note-offs of the
//                abandoned take would leave its notes on).
//   recordStop   menus; not recording; STOPSYNC; STOPMIDIIN.
//   playStart    ignored while playing; playing; menus; BEAT, beatCount and
//                the cursor 0; a loaded file is read from its start (a failed
//                re-open ends here, idle again); STARTMIDIIN; the running
//                values as at Record; STARTSYNC; the refill loop.
//   refill       (the kit's 20823) the next window of the file once every
//                buffered event is queued, then the refill loop. Ignored when
//                not playing, so a request that waited behind Stop feeds
//                nothing into a stopped clock's queue.
//   endOfPlay    (20827) ignored while recording; else as playStop. Also
//                ignored while playing when the kit posted it before taking
//                every event fed since Play start (its count in the message):
//                the queue ran dry just before a refill was answered (the
//                next window of a long file), and the kit tells again.
//   playStop     menus; not playing; STOPSYNC; STOPMIDIIN; RESETMIDIOUT.
//
// The refill loop hands the song's events from playCursor to MIDIOUT until one
// is refused (it is offered again at the next refill) or the song ends.
//
// refillBelow is the refill while another thread may append to the song (the
// audio cycle, during Play: what the effect plays along is stored at the
// song's end). The refill's own state, playCursor, the loaded file and the
// count of events fed, is the program's; of the song it reads only the
// events below the count the appender last published, which are written and
// stay while the appender never fills the song. Reading the loaded file's
// next window rewrites the song from slot 0, so that refill is left to the
// caller (false), who must own the song for it; but once a read found the
// track exhausted and nothing was stored since, another read would change
// nothing (the track reads nothing more, the song stays empty), and none is
// made.
#include <cstdint>

#include "engine/engine.hpp"
#include "kit/midi_kit.hpp"
#include "kit/smf.hpp"
#include "live/devices.hpp"
#include "live/live_path.hpp"
#include "live/output_queue.hpp"
#include "transport/song_buffer.hpp"
#include "ui/menu.hpp"

namespace quavette::transport {

// Top-level menu positions the transport grays.
inline constexpr int kFileMenu = 0;
inline constexpr int kRecordMenu = 2;
inline constexpr int kPlayMenu = 3;

// Grays (or enables) the menu at `position` and "&File" and both device menus,
// then redraws the bar. Nothing without menus.
void setRunMenus(ui::Menus* menus, int position, bool gray);

// The step of Record start that turns on the storing of incoming notes.
class SaveInputSwitch {
 public:
  virtual ~SaveInputSwitch() = default;
  virtual void startSavingInput() = 0;
};

// What the transport works with; owned by the application object.
struct TransportParts {
  engine::Engine& engine;
  SongBuffer& song;
  kit::SmfFiles& smf;
  kit::MidiKit& kit;
  live::Devices& devices;
  live::LivePath& live;
  live::OutputQueue& queue;
  SaveInputSwitch& saveInput;
  ui::Menus* menus;  // null: no menus
};

class Transport {
 public:
  void recordStart(const TransportParts& parts);
  void recordStop(const TransportParts& parts);
  void playStart(const TransportParts& parts);
  void playStop(const TransportParts& parts);
  void refill(const TransportParts& parts);
  // The refill with the song's events below `published` only; false (and
  // nothing done) when it must read the loaded file's next window.
  bool refillBelow(const TransportParts& parts, std::uint32_t published);
  // takenByKit: the message's count of timed events the kit had taken.
  void endOfPlay(const TransportParts& parts, std::int64_t takenByKit);

  bool recording() const { return recording_ != 0; }
  bool playing() const { return playing_ != 0; }

 private:
  static void startRunningValues(const TransportParts& parts);
  void refillLoop(const TransportParts& parts, std::uint32_t count);

  std::int16_t recording_ = 0;
  std::int16_t playing_ = 0;
  std::int64_t fed_ = 0;     // events the kit took from the refill loop since Play start
  bool trackEnded_ = false;  // a read of the loaded file's next window gave nothing
};

}  // namespace quavette::transport

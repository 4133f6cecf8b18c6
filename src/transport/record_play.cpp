#include "transport/record_play.hpp"

#include "transport/midi_commands.hpp"

namespace quavette::transport {

void setRunMenus(ui::Menus* menus, int position, bool gray) {
  if (menus == nullptr) return;
  menus->setGrayed(position, gray);
  menus->setGrayed(live::kInputDeviceMenu, gray);
  menus->setGrayed(live::kOutputDeviceMenu, gray);
  menus->setGrayed(kFileMenu, gray);
  menus->redrawBar();
}

void Transport::startRunningValues(const TransportParts& parts) {
  parts.live.startAtZero();
  parts.song.lastStoredTime = 0;
  parts.live.lookAhead = 100;
}

void Transport::recordStart(const TransportParts& parts) {
  parts.smf.CLOSESMF(&parts.song.loadedFile);
  if (recording_ == 1) parts.kit.RESETMIDIOUT(parts.devices.outputPort);
  setRunMenus(parts.menus, kPlayMenu, true);
  recording_ = 1;
  parts.engine.machine.beat = 0;
  parts.live.beatCount = 0;
  parts.saveInput.startSavingInput();
  parts.song.playCursor = 0;
  parts.song.count = 0;
  parts.kit.STARTMIDIIN(parts.devices.inputPort);
  parts.kit.STARTSYNC(parts.devices.tempoClock);
  startRunningValues(parts);
  parts.engine.clearHarmony();
  parts.engine.host().drawEffect();
  // The take is a timeline of its own from tick 0: what is still pending (the
  // INIT of Open Effect, the tail of an earlier take) would come out again
  // beside this INIT's events, or at a time of the old timeline.
  parts.queue.discardPending();
  if (parts.engine.program.initLabel != -1) parts.engine.initEntry();
  // What INIT plays at tick 0 opens the take, before the first note played.
  parts.queue.sendDue(parts.kit, parts.devices.outputPort, parts.live.currentTime, 0, parts.song,
                      parts.live.exactTiming);
}

void Transport::recordStop(const TransportParts& parts) {
  setRunMenus(parts.menus, kPlayMenu, false);
  recording_ = 0;
  parts.kit.STOPSYNC(parts.devices.tempoClock);
  parts.kit.STOPMIDIIN(parts.devices.inputPort);
}

void Transport::playStart(const TransportParts& parts) {
  if (playing_ == 1) return;
  playing_ = 1;
  setRunMenus(parts.menus, kRecordMenu, true);
  parts.engine.machine.beat = 0;
  parts.live.beatCount = 0;
  parts.song.playCursor = 0;
  if (parts.song.loadedFile != 0 && !readChunk(parts.song, parts.smf, true)) {
    setRunMenus(parts.menus, kRecordMenu, false);
    playing_ = 0;
    return;
  }
  parts.kit.STARTMIDIIN(parts.devices.inputPort);
  startRunningValues(parts);
  parts.kit.STARTSYNC(parts.devices.tempoClock);
  fed_ = 0;
  trackEnded_ = false;
  refillLoop(parts, parts.song.count);
}

void Transport::refillLoop(const TransportParts& parts, std::uint32_t count) {
  SongBuffer& song = parts.song;
  while (song.playCursor < count) {
    if (parts.kit.MIDIOUT(parts.devices.outputPort, song.events()[song.playCursor]) != 0) return;
    ++song.playCursor;
    ++fed_;
  }
}

void Transport::refill(const TransportParts& parts) {
  if (playing_ != 1) return;
  if (parts.song.loadedFile != 0 && parts.song.playCursor == parts.song.count) {
    if (!readChunk(parts.song, parts.smf, false)) return;
    trackEnded_ = parts.song.count == 0;
  }
  refillLoop(parts, parts.song.count);
}

bool Transport::refillBelow(const TransportParts& parts, std::uint32_t published) {
  if (playing_ != 1) return true;
  if (parts.song.loadedFile != 0 && parts.song.playCursor == published)
    return trackEnded_ && published == 0;
  refillLoop(parts, published);
  return true;
}

void Transport::endOfPlay(const TransportParts& parts, std::int64_t takenByKit) {
  if (recording_ == 1) return;
  // Posted before the kit took the events of the last refill: the queue is
  // not dry any more, and the kit tells again when it is.
  if (playing_ == 1 && takenByKit < fed_) return;
  playing_ = 0;
  setRunMenus(parts.menus, kRecordMenu, false);
  parts.kit.STOPSYNC(parts.devices.tempoClock);
  parts.kit.STOPMIDIIN(parts.devices.inputPort);
  parts.kit.RESETMIDIOUT(parts.devices.outputPort);
}

void Transport::playStop(const TransportParts& parts) {
  setRunMenus(parts.menus, kRecordMenu, false);
  playing_ = 0;
  parts.kit.STOPSYNC(parts.devices.tempoClock);
  parts.kit.STOPMIDIIN(parts.devices.inputPort);
  parts.kit.RESETMIDIOUT(parts.devices.outputPort);
}

}  // namespace quavette::transport

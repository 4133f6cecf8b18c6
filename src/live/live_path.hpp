#pragma once
// The running values of the live path, one instance for the program's life
// (owned by the application object). Record Start, Play Start and the offline
// run set them; the input dispatch advances them; the output flushes read them.
#include <cstdint>

namespace quavette::live {

struct LivePath {
  // Absolute time of the input stream in ticks: the sum of the input deltas
  // since the last start. Wraps modulo 2^32; compared as signed.
  std::uint32_t currentTime = 0;
  // Ticks beyond currentTime that the output flush releases; an incoming
  // clock moves it, never beyond kMaxClockLookAhead.
  std::uint32_t lookAhead = 0;
  static constexpr std::uint32_t kMaxClockLookAhead = 100;
  // currentTime at the previous incoming Timing Clock message.
  std::uint32_t lastClockTime = 0;
  // Beat messages since the last start; the argument of the BEATS entry.
  std::int16_t beatCount = 0;

  // Exact timing: the kit wakes the program with time-only records at every
  // Timing Clock interval, each advancing currentTime and releasing what is
  // due, and later output is handed to the kit with its tick. Off: currentTime
  // moves only with real input, as the kit's records of MIDI messages come.
  bool exactTiming = false;
  // Ticks of time-only records since the last real record: the MAPPER's TIME
  // is the delta since the previous real record, whatever the mode.
  std::uint32_t timeOnlyTicks = 0;
  // Ticks of time-only records not yet added to currentTime (while exact
  // timing is off, they wait for the next real record).
  std::uint32_t heldTicks = 0;
  // Records dropped by the input dispatch because a data byte had its high
  // bit set (a peer's malformed message), since the program started.
  std::uint64_t malformedInput = 0;
  // Records dropped because they had waited longer than kMaxInputWait in the
  // kit's queue (the program fell behind), since the program started.
  std::uint64_t staleInput = 0;
  static constexpr std::uint64_t kMaxInputWaitMicros = 100000;
  // Notes the input delivered and did not end yet, per channel and key: what
  // a keyboard that goes away leaves held (endHeldInput).
  std::uint8_t heldInput[16][128] = {};
  // The running values a start resets (Record, Play, the offline run).
  void startAtZero() {
    currentTime = 0;
    lastClockTime = 0;
    timeOnlyTicks = 0;
    heldTicks = 0;
  }
};

}  // namespace quavette::live

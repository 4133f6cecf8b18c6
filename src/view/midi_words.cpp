/*
 * Turns a record into words in two steps: the high half of the status picks the channel messages,
 * whatever their channel, and what is left is matched on the whole status. Both steps read only
 * the record, and a status that neither knows is shown as hex bytes.
 */
#include "view/midi_words.hpp"

#include <cmath>
#include <cstdio>

#include "view/song_time.hpp"

namespace quavette::view {

namespace {

// Null for a controller without a name here; messageWords then shows the number alone.
const char* controllerName(int number) {
  switch (number) {
    case 0:
      return "Bank Select";
    case 1:
      return "Modulation";
    case 7:
      return "Volume";
    case 10:
      return "Pan";
    case 11:
      return "Expression";
    case 64:
      return "Sustain";
    case 120:
      return "All Sound Off";
    case 121:
      return "Reset Controllers";
    case 123:
      return "All Notes Off";
    default:
      return nullptr;
  }
}

std::string hex(std::uint8_t b) {
  // Room for two digits and the terminating null.
  char text[4];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

}  // namespace

int channelNumber(std::uint8_t status) {
  // The low four bits hold the channel from 0, shown from 1: status 0x93 is channel 4.
  return status >= 0x80 && status < 0xF0 ? (status & 0x0F) + 1 : 0;
}

std::string messageWords(const kit::MidiEvent& e) {
  const std::string d1 = std::to_string(e.data1);
  const std::string d2 = std::to_string(e.data2);
  switch (e.status & 0xF0) {
    case 0x80:
      return "Note Off " + noteName(e.data1 & 0x7F) + " vel " + d2;
    case 0x90:
      // By MIDI convention a Note On with velocity 0 releases the key, hence the remark.
      return "Note On " + noteName(e.data1 & 0x7F) + " vel " + d2 + (e.data2 == 0 ? " (off)" : "");
    case 0xA0:
      return "Key Pressure " + noteName(e.data1 & 0x7F) + " " + d2;
    case 0xB0: {
      const char* name = controllerName(e.data1);
      return "Control " + d1 + (name != nullptr ? std::string(" (") + name + ")" : "") + " " + d2;
    }
    case 0xC0:
      return "Program " + d1;
    case 0xD0:
      return "Channel Pressure " + d1;
    case 0xE0: {
      // Two seven-bit halves, the low one first, make 0..16383 with the rest position at 8192.
      // Data 0 and 64 give 0; 127 and 127 give +8191.
      const int bend = (((e.data2 & 0x7F) << 7) | (e.data1 & 0x7F)) - 8192;
      return "Pitch Bend " + std::string(bend > 0 ? "+" : "") + std::to_string(bend);
    }
    default:
      break;
  }
  switch (e.status) {
    case kit::kTempoStatus: {
      // Three bytes, highest first, hold the microseconds per quarter note: 07 A1 20 is 500000,
      // which reads as 120 bpm. Zero is answered before the division.
      const std::uint32_t micros =
          (std::uint32_t{e.data1} << 16) | (std::uint32_t{e.data2} << 8) | e.data3;
      if (micros == 0) return "Tempo 0";
      return "Tempo " + std::to_string(std::lround(60e6 / micros)) + " bpm";
    }
    case kit::kSysexStatus:
      return "SysEx byte " + hex(e.data1);
    case 0xF1:
      return "Time Code " + d1;
    case 0xF2:
      // Joined from two seven-bit halves like the pitch bend, but without a centre to subtract.
      return "Song Position " + std::to_string(((e.data2 & 0x7F) << 7) | (e.data1 & 0x7F));
    case 0xF3:
      return "Song Select " + d1;
    case 0xF6:
      return "Tune Request";
    case 0xF8:
      return "Clock";
    case 0xFA:
      return "Start";
    case 0xFB:
      return "Continue";
    case 0xFC:
      return "Stop";
    case 0xFE:
      return "Active Sensing";
    case 0xFF:
      return "Reset";
    default:
      return "Status " + hex(e.status) + " " + hex(e.data1) + " " + hex(e.data2);
  }
}

}  // namespace quavette::view

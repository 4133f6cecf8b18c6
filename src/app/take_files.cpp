/*
 * Stores the parts of a recorded take as Standard MIDI Files and words the messages about them.
 * save checks the target and writes the song buffer through write; if either fails, it prints the
 * reason and tries a dated file in the rescue folder. rollOver runs when the buffer is full: it
 * saves the part under the current name, then empties the buffer and seeds it for the next part.
 * Both work on the application's one song buffer, so it must stay filled until the save has read
 * it. A part that misses its own name is remembered in failed_, which decides the result at the
 * end of the take.
 */
#include "app/take_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "app/command_line.hpp"
#include "shell/status.hpp"
#include "transport/midi_commands.hpp"
#include "transport/take_notes.hpp"

namespace quavette::app {

// Returns literals, so the caller frees nothing. The switch has no default: None, Other and values
// without a case all reach the general text at the end.
const char* problemText(kit::SmfProblem p) {
  switch (p) {
    case kit::SmfProblem::NotFound:
      return "no such file";
    case kit::SmfProblem::NotRegular:
      return "not a regular file";
    case kit::SmfProblem::NoAccess:
      return "permission denied";
    case kit::SmfProblem::NotSmf:
      return "not a Standard MIDI File";
    case kit::SmfProblem::Format:
      return "its format is not supported (0, 1 and 2 are)";
    case kit::SmfProblem::Division:
      return "its division is not supported";
    case kit::SmfProblem::NoTrack:
      return "it has no track to load";
    case kit::SmfProblem::FolderMissing:
      return "its folder does not exist";
    case kit::SmfProblem::FolderNotWritable:
      return "its folder is not writable";
    case kit::SmfProblem::IsFolder:
      return "it is a folder";
    case kit::SmfProblem::NotRegularTarget:
      return "it is not a regular file";
    case kit::SmfProblem::LinkLoop:
      return "too many levels of symbolic links";
    case kit::SmfProblem::WriteFailed:
      return "the file could not be written";
    case kit::SmfProblem::None:
    case kit::SmfProblem::Other:
      break;
  }
  return "the file could not be opened";
}

// The number goes before the last dot: part 2 of "TAKE.mid" is cut at index 4 and becomes
// "TAKE-2.mid". Part 1 keeps the plain name.
std::string partFileName(const std::string& take, int part) {
  if (part <= 1) return take;
  std::string number = "-";
  number += std::to_string(part);
  const std::size_t slash = take.rfind('/');
  const std::size_t dot = take.rfind('.');
  // A dot counts as an extension only inside the last path component and not as its first
  // character. "a.b/take" becomes "a.b/take-2" and "dir/.take" becomes "dir/.take-2"; cutting at
  // those dots would change the folder or split a hidden file's name.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1))
    return take + number;
  return take.substr(0, dot) + number + take.substr(dot);
}

namespace {

// mkdir -p with mode 0700 for the folders it makes; false when the path is
// not a folder afterwards.
bool makeFolders(const std::string& path) {
  // Makes each prefix that ends before a slash, then the whole path: "/home/u" gives "/home" at 5
  // and "/home/u" at 7. Starting at 1 skips the empty prefix of an absolute path.
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also what mkdir reports for a plain file of that name, so only this check proves
  // that the path is a folder. stat follows links, so a link to a folder passes.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat doesn't follow links, so a dangling symbolic link counts as a taken name too.
bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string rescueFolder() {
  std::string base;
  // Looking for a leading '/' turns down an empty value as well as a relative one; both go on to
  // HOME. Without an absolute HOME the result is empty and no folder is made.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    base = state;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::string(home) + "/.local/state";
  } else {
    return {};
  }
  const std::string folder = base + "/quavette/takes";
  return makeFolders(folder) ? folder : std::string();
}

std::string rescueFileName(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  // The stamp is 20 characters for a four-digit year, as in "take-20300131-235959", and fits with
  // its terminator.
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "take-%Y%m%d-%H%M%S", &local);
  const std::string folder = rescueFolder();
  const std::string stem = (folder.empty() ? std::string() : folder + "/") + stamp;
  std::string name = stem + ".mid";
  // Numbering starts at 2 because the bare name counts as the first. Each round rebuilds the name
  // from stem, so the suffixes don't pile up.
  for (int n = 2; exists(name); ++n) {
    name = stem;
    name += '-';
    name += std::to_string(n);
    name += ".mid";
  }
  return name;
}

// Zero takes the plural. Callers may put the verb into both forms, so that "was" and "were" agree
// with the number.
std::string countText(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A count of zero adds no line, so a run without incidents gives an empty list. The order of the
// tests is the order of the lines.
std::vector<std::string> runReport(const RunCounts& counts) {
  std::vector<std::string> lines;
  if (counts.droppedInput > 0)
    lines.push_back(countText(counts.droppedInput, "input message was", "input messages were") +
                    " dropped (the input queue was full)");
  if (counts.droppedSysex > 0)
    lines.push_back(countText(counts.droppedSysex, "system exclusive message was",
                              "system exclusive messages were") +
                    " dropped (the input queue was full)");
  if (counts.stale > 0)
    lines.push_back(countText(counts.stale, "input message was", "input messages were") +
                    " dropped after waiting more than 100 ms (the program did not keep up "
                    "with the input)");
  if (counts.lateAnswers > 0)
    lines.push_back(countText(counts.lateAnswers, "answer", "answers") +
                    " left late (the program did not keep up with the input)");
  if (counts.lateInCycle > 0) lines.push_back(shell::lateInCycleText(counts.lateInCycle));
  if (counts.xruns > 0)
    lines.push_back(countText(counts.xruns, "xrun", "xruns") +
                    " (the audio server's cycle missed its deadline)");
  if (counts.skippedPulses > 0) lines.push_back(shell::skippedPulsesText(counts.skippedPulses));
  if (counts.skippedBeats > 0) lines.push_back(shell::skippedBeatsText(counts.skippedBeats));
  if (counts.overflowed > 0)
    lines.push_back(countText(counts.overflowed, "event", "events") +
                    " the effect played did not fit the output queue (it holds " +
                    std::to_string(live::OutputQueue::kPoolSize) + ")");
  if (counts.malformed > 0)
    lines.push_back(countText(counts.malformed, "malformed input message was",
                              "malformed input messages were") +
                    " dropped (a data byte above 127)");
  if (counts.busyOutput > 0)
    lines.push_back(countText(counts.busyOutput, "output message was", "output messages were") +
                    " lost (the output device was busy)");
  return lines;
}

bool TakeFiles::save(const std::string& path, const std::vector<kit::MidiEvent>& tail) {
  // The write is tried only when the target check finds no problem; either step leaves its reason
  // in why.
  kit::SmfProblem why = kit::checkSmfTarget(path);
  if (why == kit::SmfProblem::None && write(path, tail, &why)) {
    const std::string line = "quavette: saved " +
                             countText(app_->song().count + tail.size(), "event", "events") +
                             " to " + path + "\n";
    std::fputs(line.c_str(), stderr);
    return true;
  }
  // This has to be printed before the rescue attempt, which passes the same why to write again.
  printError("cannot write " + path + ": " + problemText(why));
  const std::string rescue = rescueFileName(std::time(nullptr));
  if (write(rescue, tail, &why)) {
    printError("the take was saved to " + rescue + " instead");
  } else {
    printError("the take could not be saved to " + rescue + " either: " + problemText(why));
  }
  // A successful rescue still returns false, because the take isn't under the name that was asked
  // for.
  return false;
}

void TakeFiles::rollOver(const shell::TakeFull& full) {
  transport::SongBuffer& song = app_->song();
  transport::NoteTally tally;
  // The notes still sounding are gathered before the buffer is emptied; the tally serves twice, to
  // end them in this part and to sound them again in the next.
  tally.follow(song);
  std::vector<kit::MidiEvent> offs;
  tally.forEach([&](int channel, int key, int) {
    // The channel goes into the low bits of the status: channel 2 gives 0x82, a Note Off.
    offs.push_back(
        {0, static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(key), 0, 0});
  });
  // Copied because current_ moves on before the save, so that the message can name the next file.
  // That name is built from take_, not from the last part, which gives TAKE-3.mid and not
  // TAKE-2-3.mid.
  const std::string part = current_;
  current_ = partFileName(take_, ++parts_);
  printError(shell::takeFullText(full, "it goes on in " + current_));
  if (!save(part, offs)) failed_ = true;
  // Only after save, which reads the events through this count.
  song.count = 0;
  const std::uint32_t tempo = app_->midiKit().GETTEMPO(app_->devices().tempoClock);
  // The tempo takes the first slot, ahead of the notes, split into three bytes from the highest
  // down: 500000 is 0x07A120 and is stored as 0x07, 0xA1, 0x20. A tempo of 0 adds no event.
  if (tempo != 0)
    song.events()[song.count++] = {0, 0, static_cast<std::uint8_t>(tempo >> 16),
                                   static_cast<std::uint8_t>(tempo >> 8),
                                   static_cast<std::uint8_t>(tempo)};
  // Each note starts again with the velocity the tally kept for it.
  tally.forEach([&](int channel, int key, int velocity) {
    song.events()[song.count++] = {0, static_cast<std::uint8_t>(0x90 | channel),
                                   static_cast<std::uint8_t>(key),
                                   static_cast<std::uint8_t>(velocity), 0};
  });
}

bool TakeFiles::write(const std::string& path, const std::vector<kit::MidiEvent>& tail,
                      kit::SmfProblem* why) {
  return transport::writeSong(app_->song(), app_->smfFiles(), app_->midiKit(),
                              app_->devices().tempoClock, path, tail.data(),
                              static_cast<std::uint32_t>(tail.size()), why);
}

}  // namespace quavette::app

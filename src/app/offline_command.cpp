// quavette offline: the window program's own command sequence without the
// window. Open Effect, Open MIDI, Run Effect on loaded Notes and Save MIDI run
// as the menu commands do, with the file dialogs answered from the command
// line. The Run Status text goes to standard output, every other box to
// standard error, and a progress bar to standard error when it is a terminal.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/command_boxes.hpp"
#include "app/commands.hpp"
#include "app/roll_output.hpp"
#include "app/take_files.hpp"
#include "engine/effect.hpp"
#include "kit/clock.hpp"
#include "kit/smf.hpp"
#include "shell/application.hpp"
#include "transport/offline_run.hpp"
#include "transport/take_notes.hpp"
#include "ui/headless/scripted_file_dialogs.hpp"

namespace quavette::app {

namespace {

constexpr std::string_view kOfflineOperands[] = {"EFFECT.mpl", "INPUT.mid"};
constexpr Option kOfflineOptions[] = {
    {.name = "-o",
     .value = "OUTPUT.mid",
     .required = true,
     .help = "the file the result is saved to"},
    {.name = "--save-input",
     .help = "keep the input notes in the result as well as the effect's output"},
    {.name = "--png",
     .value = "ROLL.png",
     .help = "also draw the result's piano roll (the input in blue, the effect's answer in "
             "orange; without --save-input the input faintly behind)"},
};

// The run's progress as a text bar on a terminal, as full as the window's
// bar would be: (k + 1) / (n + 1) after event k of n.
class TerminalProgress final : public transport::RunProgress {
 public:
  void fed(std::uint32_t k, std::uint32_t n) override {
    show(static_cast<int>((static_cast<std::uint64_t>(k) + 1) * 100 / (std::uint64_t{n} + 1)));
  }
  void complete() override {
    show(100);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }

 private:
  void show(int percent) {
    if (percent == shown_) return;
    shown_ = percent;
    const int filled = percent * kColumns / 100;
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, kHashes, kColumns - filled, "", percent);
    std::fflush(stderr);
  }

  static constexpr int kColumns = 40;
  static constexpr const char* kHashes = "########################################";
  int shown_ = -1;
};

struct InputFacts {
  std::string problem;  // empty: the file can be loaded
  std::uint16_t format = 0;
  std::int32_t tracks = 0;
};

// Opens the input once on its own to say why it cannot be loaded, where the
// window's Open MIDI fails silently.
InputFacts probeInput(const std::string& path) {
  kit::SmfFiles files;
  kit::SmfHandle handle = 0;
  InputFacts facts;
  facts.tracks = files.OPENSMF(&handle, path.c_str(), &facts.format, 'r');
  if (facts.tracks == -1) {
    facts.problem = problemText(files.lastProblem());
    return facts;
  }
  const std::uint16_t division = files.GETSMFRESOLUTION(handle);
  files.CLOSESMF(&handle);
  if (division > kit::TempoClock::kMaxResolution) {
    facts.problem = "its division (" + std::to_string(division) +
                    " ticks per quarter note) is not supported: the clock takes at most " +
                    std::to_string(kit::TempoClock::kMaxResolution);
  }
  return facts;
}

// A result longer than the buffer loses its end, note-offs included: say how
// much was cut and which notes the kept part leaves sounding.
void reportCut(const transport::SongBuffer& song, std::uint64_t cut) {
  printError("warning: the result is longer than the song buffer: " + std::to_string(cut) +
             " events after the first " + std::to_string(song.count) + " were cut");
  std::array<std::array<int, 128>, 16> sounding{};
  for (std::uint32_t i = 0; i < song.count; ++i) {
    const kit::MidiEvent& e = song[i];
    const int kind = e.status & 0xF0;
    if ((kind != 0x80 && kind != 0x90) || e.data1 > 127) continue;
    int& n = sounding[e.status & 0x0Fu][e.data1];
    if (kind == 0x90 && e.data2 > 0) {
      ++n;
    } else if (n > 0) {
      --n;
    }
  }
  constexpr int kListed = 16;
  std::string list;
  int hanging = 0;
  for (int channel = 0; channel < 16; ++channel) {
    for (int note = 0; note < 128; ++note) {
      if (sounding[static_cast<std::size_t>(channel)][static_cast<std::size_t>(note)] == 0)
        continue;
      if (hanging < kListed)
        list += (hanging == 0 ? "" : ", ") + transport::noteName(channel, note);
      ++hanging;
    }
  }
  if (hanging == 0) return;
  if (hanging > kListed) list += " and " + std::to_string(hanging - kListed) + " more";
  printError("warning: notes left sounding without a note-off: " + list);
}

// The result's piano roll: with the input kept in it, its notes are told
// from the effect's by the input file's; without, the input lies behind.
bool saveResultRoll(shell::Application& app, const std::string& input, bool inputKept,
                    const std::string& png) {
  const std::uint16_t resolution = app.midiKit().GETRESOLUTION(app.devices().tempoClock);
  view::Score result = view::readScore({app.song().events(), app.song().count}, resolution);
  view::Score played;
  std::string problem;
  if (!readMidiScore(input, played, problem)) {
    printError("cannot read " + input + ": " + problem);
    return false;
  }
  if (inputKept) {
    view::markOrigins(result, played);
  } else {
    for (view::Note& n : result.notes) n.origin = view::NoteOrigin::Effect;
  }
  return saveRoll(result, inputKept ? nullptr : &played, view::RollOptions{}, png);
}

}  // namespace

constexpr Syntax kOfflineSyntax = {
    .command = "offline",
    .operands = kOfflineOperands,
    .options = kOfflineOptions,
    .summary =
        "Runs the effect over a Standard MIDI File as fast as possible and saves\n"
        "the result: Open Effect, Open MIDI, Run Effect on loaded Notes and Save\n"
        "MIDI, as in the window. The run's status goes to standard output.\n",
};

int offlineCommand(int argc, char** argv) {
  int status = 0;
  const auto parsed = parseArguments(kOfflineSyntax, argc, argv, status);
  if (!parsed) return status;
  const std::string effect = parsed->operand(0);
  const std::string input = parsed->operand(1);
  const std::string output = parsed->value("-o");
  const char* png = parsed->value("--png");

  CommandLineBoxes boxes;
  TerminalProgress progress;
  shell::Application app(boxes, nullptr);
  ui::ScriptedFileDialogs dialogs;
  // As at window creation: the tempo clock (whose resolution is the song's
  // ticks per quarter note) and the ports, of the virtual kit: nothing is
  // sent anywhere.
  app.openDevices(nullptr, -1, -1);

  // Everything that can be known fails before the run: the effect, the
  // input, the output.
  if (parsed->given("--save-input")) app.startSavingInput();
  if (!app.openEffect(effect)) return kExitFailure;
  const InputFacts facts = probeInput(input);
  if (!facts.problem.empty()) {
    printError("cannot read " + input + ": " + facts.problem);
    return kExitFailure;
  }
  if (const kit::SmfProblem p = kit::checkSmfTarget(output); p != kit::SmfProblem::None) {
    printError("cannot write " + output + ": " + problemText(p));
    return kExitFailure;
  }
  if (png != nullptr) {
    if (const kit::SmfProblem p = kit::checkSmfTarget(png); p != kit::SmfProblem::None) {
      printError("cannot write " + std::string(png) + ": " + problemText(p));
      return kExitFailure;
    }
  }
  if (app.engine().program.beatsLabel != -1) {
    printError("warning: " + effect +
               " has a BEATS label: beats come only from the running clock, so an offline "
               "run plays no beats");
  }
  if (facts.format == 1 && facts.tracks < 2) {
    printError("warning: " + input +
               " has one track but is not a format-0 file: its second track is read, so nothing "
               "is loaded");
  }

  dialogs.answer(input);
  if (!app.openMidi(dialogs)) {
    printError("cannot read " + input + ": " + problemText(app.smfFiles().lastProblem()));
    return kExitFailure;
  }
  const transport::OfflineRunResult run =
      app.runEffectOnLoadedNotes(isatty(STDERR_FILENO) == 1 ? &progress : nullptr);
  if (!run.completed) {
    printError("cannot read " + input + ": it could not be opened again");
    return kExitFailure;
  }
  if (run.initial == 0 && !(facts.format == 1 && facts.tracks < 2)) {
    printError("warning: nothing was loaded from " + input + ": its track holds no MIDI events");
  }
  if (run.cut > 0) reportCut(app.song(), run.cut);
  if (const std::uint64_t overflowed = app.outputQueue().overflowed(); overflowed > 0)
    printError("warning: " + countText(overflowed, "event", "events") +
               " the effect played did not fit the output queue (it holds " +
               std::to_string(live::OutputQueue::kPoolSize) + ")");

  dialogs.answer(output);
  if (!app.saveMidi(dialogs)) return kExitFailure;
  if (png != nullptr && !saveResultRoll(app, input, parsed->given("--save-input"), png)) {
    return kExitFailure;
  }
  return 0;
}

}  // namespace quavette::app

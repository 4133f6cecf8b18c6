/*
 * Turns file problems into the command line's words and takes a score through layout, painting and
 * PNG writing, ending with a one-line report of the picture.
 */
#include "app/roll_output.hpp"

#include <cstdio>
#include <vector>

#include "app/command_line.hpp"
#include "app/take_files.hpp"
#include "kit/smf.hpp"
#include "view/roll_png.hpp"

namespace quavette::app {

bool readMidiScore(const std::string& path, view::Score& score, std::string& problem) {
  const kit::SmfProblem p = view::readScoreFile(path, score);
  // On success problem keeps whatever it held, so callers should go by the return value.
  if (p != kit::SmfProblem::None) problem = problemText(p);
  return p == kit::SmfProblem::None;
}

bool saveRoll(const view::Score& score, const view::Score* behind, const view::RollOptions& options,
              const std::string& path) {
  const view::RollPicture picture = view::layoutRoll(score, behind, options);
  const view::Image image = view::paintRoll(picture);
  if (const kit::SmfProblem p = view::writePng(image, path); p != kit::SmfProblem::None) {
    printError("cannot write " + path + ": " + problemText(p));
    return false;
  }
  std::size_t played = 0, effect = 0;
  for (const view::Note& n : score.notes) {
    // Each comparison adds 0 or 1. Notes with neither origin are in neither sum, and if no note is
    // marked the bracketed counts are left out.
    played += n.origin == view::NoteOrigin::Played;
    effect += n.origin == view::NoteOrigin::Effect;
  }
  std::string line = path + ": " + std::to_string(image.width) + " x " +
                     std::to_string(image.height) + " pixels, bars " +
                     std::to_string(picture.firstBar) + " to " + std::to_string(picture.lastBar) +
                     ", " + std::to_string(score.notes.size()) +
                     (score.notes.size() == 1 ? " note" : " notes");
  if (played + effect > 0) {
    line +=
        " (" + std::to_string(played) + " played, " + std::to_string(effect) + " from the effect)";
  }
  if (behind != nullptr) {
    line += ", the input's " + std::to_string(behind->notes.size()) + " behind";
  }
  // Applied to the finished line, so the path in it is covered too; the file itself was written
  // under the unchanged path.
  line = visibleText(line);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return true;
}

}  // namespace quavette::app

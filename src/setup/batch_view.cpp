/*
 * Turns the dialogue's calls into lines of text, each flushed as it is written, so that a question
 * is visible before the read that waits for its answer. The target path and drive are normalised
 * on the way in and kept for the dialogue to read back.
 */
#include "setup/batch_view.hpp"

#include <istream>
#include <ostream>

#include "setup/dos_text.hpp"

namespace setup {

std::string typedPath(std::string_view text) {
  return dosUpper(text.substr(0, kPathLength));
}

void BatchView::appendLine(std::string_view line) {
  out_ << line << '\n' << std::flush;
}

void BatchView::setTargetPath(std::string_view path) {
  path_ = typedPath(path);
}

void BatchView::setTargetDrive(char letter) {
  // An unmapped letter leaves the earlier drive in place.
  if (drives_.isMapped(letter)) drive_ = dosUpper(letter);
}

MsgAnswer BatchView::messageBox(std::string_view text, MsgIcon icon, MsgButtons buttons) {
  err_ << (icon == MsgIcon::Error ? "Error: " : "") << text;
  if (buttons == MsgButtons::Ok) {
    err_ << '\n' << std::flush;
    return MsgAnswer::Ok;
  }
  err_ << " [OK/cancel]\n" << std::flush;
  std::string answer;
  if (!std::getline(in_, answer)) return MsgAnswer::Cancel;
  // Input with CR LF line ends keeps the CR after getline.
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  return dosEqual(answer, "cancel") ? MsgAnswer::Cancel : MsgAnswer::Ok;
}

void BatchView::showInfo(const InfoTexts& info) {
  err_ << info.titre << '\n'
       << info.sousTitre << '\n'
       << info.versionF << '\n'
       << info.copyrightAuteur << '\n'
       << "Installation successfull\n"
       << std::flush;
}

}  // namespace setup

// The top level and the statements of xpl, compiled as they are read.
#include <algorithm>
#include <cmath>

#include "xpl/compiler.hpp"

namespace quavette::xpl::detail {
namespace {

// Words that cannot name a variable or a procedure. Words with a meaning in one place only, such
// as each, event, input, key and root, are not listed and stay free as names.
constexpr std::string_view kReserved[] = {
    "var",         "array",   "const", "setting", "harmony", "on",       "proc",     "preset",
    "description", "end",     "if",    "then",    "elif",    "else",     "while",    "do",
    "for",         "play",    "call",  "stop",    "return",  "break",    "rescreen", "and",
    "or",          "not",     "mod",   "at",      "getharm", "calcharm", "oldharm",  "initharm",
    "time",        "channel", "chan",  "status",  "note",    "velocity", "vel",      "data",
    "data1",       "data2",   "data3", "beat",    "save"};

// An exact comparison is enough, because the lexer has already lower-cased names.
bool isReserved(const std::string& name) {
  return std::find(std::begin(kReserved), std::end(kReserved), name) != std::end(kReserved);
}

// Makes labels and harmony instructions from names. Names arrive in lower case, so two different
// names cannot give the same label.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Only spaces and tabs are cut. A blank line gives an empty view.
std::string_view trim(std::string_view s) {
  const std::size_t a = s.find_first_not_of(" \t");
  if (a == std::string_view::npos) return {};
  const std::size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// Source text for a comment of the effect file: no control character (a
// Ctrl-Z would end the file for the loader), and cut short.
std::string commentText(std::string_view s) {
  std::string out;
  for (char c : trim(s)) {
    const auto u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7F) ? '?' : c;
    // At most 160 bytes are copied, 163 with the dots, which keeps these comments far below the
    // line limit that assemble checks.
    if (out.size() >= 160) {
      out += "...";
      break;
    }
  }
  return out;
}

// The index in both tables is the pitch class, 0 for C up to 11 for B, so they must keep the same
// order. This one matches the lexer's lower-case names; kShownNotes is what a KEYDEF line gets.
constexpr std::string_view kNoteNames[] = {"c",  "c#", "d",  "d#", "e",  "f",
                                           "f#", "g",  "g#", "a",  "a#", "b"};
constexpr std::string_view kShownNotes[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                            "F#", "G",  "G#", "A",  "A#", "B"};

// "f#" gives 6. Any other name gives -1, which presetLine reports as a wrong command note.
int pitchClass(const std::string& name) {
  for (std::size_t i = 0; i < 12; ++i)
    if (kNoteNames[i] == name) return static_cast<int>(i);
  return -1;
}

}  // namespace

// Looks at the last two lines that are not comments. The last must be END or a GOTO, and the one
// before it must not be a comparison, because a comparison may skip the instruction after it and
// let control run on. Empty code and code ending in a label give false: a label can be jumped to,
// so something must follow. Callers use this to leave out an END or GOTO that could not be
// reached.
bool endsUnconditionally(const Code& code) {
  const Line* last = nullptr;
  const Line* before = nullptr;
  for (auto it = code.rbegin(); it != code.rend(); ++it) {
    if (it->k == Line::K::Comment) continue;
    if (last == nullptr) {
      last = &*it;
    } else {
      before = &*it;
      break;
    }
  }
  if (last == nullptr || last->k != Line::K::Instruction) return false;
  if (last->text != "END" && last->text.rfind("GOTO ", 0) != 0) return false;
  return before == nullptr || !before->comparison;
}

namespace {

// ifStatement takes the short form only for a count of exactly 1, so the -1 for a label rules it
// out.
int instructionCount(const Code& code) {
  int n = 0;
  for (const Line& l : code) {
    if (l.k == Line::K::Label) return -1;  // a jump target inside: no skip form
    if (l.k == Line::K::Instruction) ++n;
  }
  return n;
}

}  // namespace

Compiler::Compiler(std::string_view source, std::string_view sourceName,
                   std::string_view targetName)
    : sourceName_(sourceName), targetName_(targetName) {
  std::size_t start = 0;
  // A final line break produces one empty last line, which is dropped after the loop: "a\nb\n" is
  // split into "a", "b" and "", and two lines remain. An empty source ends with no lines at all.
  // The carriage return of a CR LF ending is taken off each line.
  while (start <= source.size()) {
    std::size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    std::string_view line = source.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines_.push_back(line);
    if (end == source.size()) break;
    start = end + 1;
  }
  if (!lines_.empty() && lines_.back().empty()) lines_.pop_back();
}

// --- diagnostics ---

void Compiler::errorAt(int line, int column, std::string message) {
  for (const Diagnostic& d : diags_)
    if (d.line == line) return;  // one error per line: what follows it is mostly its echo
  if (full()) return;
  diags_.push_back(Diagnostic{line, column, std::move(message)});
}

void Compiler::error(int column, std::string message) {
  errorAt(lineNo_, column, std::move(message));
}

// --- lines and tokens ---

bool Compiler::nextLine() {
  // At the end of the source the token list becomes a lone End token, so peek still has something
  // to return, and lineNo_ stays on the last line.
  if (lineNo_ >= static_cast<int>(lines_.size())) {
    toks_.assign(1, Token{});
    pos_ = 0;
    return false;
  }
  // lineNo_ counts from 1 and moves before lexing, so an error found by the lexer is reported on
  // the line it belongs to.
  ++lineNo_;
  LexError lexError;
  toks_ = lexLine(lines_[static_cast<std::size_t>(lineNo_ - 1)], lexError);
  pos_ = 0;
  if (!lexError.message.empty()) {
    error(lexError.column, lexError.message);
    toks_.assign(1, Token{});  // the line is passed over
  }
  return true;
}

// Looking past the end gives the last token, which is End. toks_ must not be empty here; nextLine
// keeps it so.
const Token& Compiler::peek(std::size_t ahead) const {
  const std::size_t i = std::min(pos_ + ahead, toks_.size() - 1);
  return toks_[i];
}

// The position stops on the End token, so taking at the line end returns End again and again. The
// copy stays valid when nextLine replaces toks_.
Token Compiler::take() {
  Token t = peek();
  if (pos_ + 1 < toks_.size()) ++pos_;
  return t;
}

bool Compiler::atName(std::string_view name, std::size_t ahead) const {
  const Token& t = peek(ahead);
  return t.kind == Tok::Name && t.text == name;
}

bool Compiler::atSymbol(std::string_view symbol) const {
  return peek().kind == Tok::Symbol && peek().text == symbol;
}

bool Compiler::acceptName(std::string_view name) {
  if (!atName(name)) return false;
  take();
  return true;
}

bool Compiler::acceptSymbol(std::string_view symbol) {
  if (!atSymbol(symbol)) return false;
  take();
  return true;
}

// `what` completes the message, as in "expected '=' and the constant's value". On failure the
// token is left in place.
bool Compiler::expectSymbol(std::string_view symbol, std::string_view what) {
  if (acceptSymbol(symbol)) return true;
  error(peek().column, std::string("expected '") + std::string(symbol) + "' " + std::string(what));
  return false;
}

// Many callers ignore the result because their code is already emitted: a single diagnostic is
// enough for run to give no effect text.
bool Compiler::expectLineEnd() {
  if (peek().kind == Tok::End) return true;
  error(peek().column,
        std::string("unexpected '") + peek().text + "' after the end of the statement");
  return false;
}

// Takes the name and checks that it can be declared; it does not declare it. The caller enters the
// symbol in a scope once the rest of its declaration is read.
std::optional<std::string> Compiler::expectNewName(std::string_view what) {
  const Token t = peek();
  if (t.kind != Tok::Name) {
    error(t.column, std::string("expected the name of ") + std::string(what));
    return std::nullopt;
  }
  take();
  if (isReserved(t.text)) {
    error(t.column, std::string("'") + t.text + "' is a word of the language; choose another name");
    return std::nullopt;
  }
  // The lexer reads a note letter with its sharp, such as c#, as one name. That spelling is for
  // the command notes of presets.
  if (t.text.back() == '#') {
    error(t.column, "a name cannot end in #");
    return std::nullopt;
  }
  const Symbol* old = lookup(t.text);
  if (old != nullptr) {
    error(t.column,
          std::string("'") + t.text + "' is already declared on line " + std::to_string(old->line));
    return std::nullopt;
  }
  return t.text;
}

// --- the whole source ---

CompileResult Compiler::run() {
  // Compiles line by line into body_, then makes the checks that need the whole source, then
  // assembles. assemble can add errors of its own, so the diagnostics are tested again before the
  // text is handed out.
  out_ = &body_;
  while (!full() && nextLine()) topLevel();
  if (!full()) {
    // A procedure may be called before it is defined, so an unknown one shows only at the end; it
    // is reported at its first call. When reading stopped early because of too many errors this is
    // skipped, since the definition may stand further down.
    for (const auto& [name, proc] : procs_)
      if (!proc.defined)
        errorAt(
            proc.callLine, proc.callColumn,
            std::string("unknown procedure '") + name + "' (define it with 'proc " + name + "')");
    if (handlerLine_[0] == 0)
      errorAt(1, 1, "the effect has no 'on note' handler; every effect needs one");
  }
  std::string text;
  if (diags_.empty()) text = assemble();
  // Errors are not found in line order: a missing 'end' is reported on the line of the opener,
  // after errors inside the block.
  std::stable_sort(diags_.begin(), diags_.end(), [](const Diagnostic& a, const Diagnostic& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  if (diags_.size() > static_cast<std::size_t>(kMaxErrors))
    diags_.resize(static_cast<std::size_t>(kMaxErrors));
  CompileResult result;
  if (diags_.empty()) result.mpl = std::move(text);
  result.diagnostics = std::move(diags_);
  return result;
}

// Sees the first line of a construct; handler, procedure, preset and description then read on to
// their own 'end' before control comes back here. Blank and comment lines hold just the End token.
void Compiler::topLevel() {
  const Token& t = peek();
  if (t.kind == Tok::End) return;
  if (t.kind == Tok::Name) {
    if (t.text == "var" || t.text == "array" || t.text == "const" || t.text == "setting" ||
        t.text == "harmony")
      return declaration(false);
    if (t.text == "on") return handler();
    if (t.text == "proc") return procedure();
    if (t.text == "preset") return preset();
    if (t.text == "description") return description();
    if (t.text == "end") return error(t.column, "'end' without a block to close");
  }
  error(t.column,
        "a statement outside any handler: statements go between 'on note' (or 'on init', "
        "'on beat', 'on other', 'proc NAME') and 'end'");
}

// One line can declare several names. Each is entered in the scope before the next one is read.
// Top-level first values are collected for INIT, while a local one is compiled in place, at the
// point where the statement stands.
void Compiler::declaration(bool local) {
  const Token kw = take();
  if (local && kw.text == "setting") {
    error(kw.column, "settings are declared at the top level, outside handlers");
    return;
  }
  auto& scope = local ? scopes_.back() : globals_;
  do {
    const int column = peek().column;
    const auto name = expectNewName(kw.text == "array" ? "an array" : "a variable");
    if (!name) {
      // The other names of the line are still declared: fewer errors that
      // only repeat this one.
      while (peek().kind != Tok::End && !atSymbol(",")) take();
      // In a do-while, continue goes to the test at the bottom, which takes the comma and starts
      // the next name, or ends the loop at the line end.
      continue;
    }
    Symbol s;
    s.line = lineNo_;
    // The token is in lower case, so the spelling of the declaration is cut from the source line:
    // for "var Speed" the key is "speed" and shown is "Speed". Columns count from 1, hence the -
    // 1.
    s.shown = std::string(lines_[static_cast<std::size_t>(lineNo_ - 1)].substr(
        static_cast<std::size_t>(column - 1), name->size()));
    if (kw.text == "const") {
      if (!expectSymbol("=", "and the constant's value")) return;
      const auto v = constantExpression("a constant");
      if (!v) return;
      s.k = Symbol::K::Const;
      s.value = *v;
    } else if (kw.text == "array") {
      if (!expectSymbol("[", "and the array's length")) return;
      const int lengthColumn = peek().column;
      const auto v = constantExpression("an array's length");
      if (!v) return;
      if (!expectSymbol("]", "after the array's length")) return;
      // Tested before the conversion to int, so a fraction such as 2.5 or a huge value is refused
      // instead of being cut.
      if (*v < 1 || *v > 4999 || std::floor(*v) != *v) {
        error(lengthColumn, "an array's length is a whole number from 1 to 4999");
        return;
      }
      s.k = Symbol::K::Array;
      s.size = static_cast<int>(*v);
      s.var = allocate(s.size, column, std::string("array ") + s.shown);
    } else if (kw.text == "harmony") {
      // The two parts are neighbours: .key at var and .root at var + 1. assignment relies on this
      // order.
      s.k = Symbol::K::Harmony;
      s.size = 2;
      s.var = allocate(2, column, std::string("harmony ") + s.shown + " (.key, then .root)");
    } else {
      s.k = kw.text == "setting" ? Symbol::K::Setting : Symbol::K::Var;
      s.var = allocate(
          1, column,
          (kw.text == "setting" ? "setting " : "") + s.shown +
              (local ? std::string(" (in the handler of line ") + std::to_string(scopeLine_) + ")"
                     : ""));
      if (acceptSymbol("=")) {
        if (local) {
          // The expression is parsed before the name enters the scope, so in "var x = x + 1" the x
          // on the right cannot be the new one. A local without '=' gets no instruction here that
          // would clear it.
          ExprPtr e = expression();
          if (!e) return;
          scope.emplace(*name, s);
          evalInto(s.var, *e);
          continue;
        }
        const auto v = constantExpression("a variable's first value (a constant)");
        if (!v) return;
        s.value = *v;
        // assemble writes these as V= instructions at the start of INIT, in the order of the
        // declarations.
        initValues_.emplace_back(s.var, *v);
      }
      if (s.k == Symbol::K::Setting) settingsOrder_.push_back(*name);
    }
    scope.emplace(*name, s);
  } while (acceptSymbol(","));
  expectLineEnd();
}

// Puts an empty line and the opening source line, such as "# 12: on note", before a unit. Both go
// straight to body_, whatever out_ points to, so this is for units written there.
void Compiler::unitComment() {
  Line blank;
  blank.source = lineNo_;
  body_.push_back(blank);
  Line comment;
  comment.text = std::string("# ") + std::to_string(lineNo_) + ": " +
                 commentText(lines_[static_cast<std::size_t>(lineNo_ - 1)]);
  comment.source = lineNo_;
  body_.push_back(std::move(comment));
}

// Compiles one handler into its entry point. The position in kKinds also selects the label and the
// slot of handlerLine_: 'on beat' is 2, so it gives BEATS. The init code is kept apart in init_
// without a label, because assemble writes the label and puts first values and preset copies ahead
// of it.
void Compiler::handler() {
  const Token on = take();
  static constexpr std::string_view kKinds[] = {"note", "init", "beat", "other"};
  static constexpr std::string_view kLabels[] = {"MAIN", "INIT", "BEATS", "MAPPER"};
  const Token kind = take();
  int which = -1;
  for (int i = 0; i < 4; ++i)
    if (kind.kind == Tok::Name && kind.text == kKinds[i]) which = i;
  if (which < 0) {
    error(kind.column, "unknown handler: write 'on note', 'on init', 'on beat' or 'on other'");
    // The body is still compiled, into a buffer that is thrown away. Its own errors are found, and
    // its statements and 'end' are not taken for top-level lines. out_ must point back to body_
    // before the buffer goes out of scope.
    Code discard;
    out_ = &discard;
    scopes_.emplace_back();
    block("on", lineNo_, false);
    scopes_.pop_back();
    out_ = &body_;
    return;
  }
  const int line = lineNo_;
  // A repeated handler is an error, yet its body is read like the first so that errors in it show
  // up as well.
  if (handlerLine_[which] != 0) {
    error(on.column, std::string("a second 'on ") + kind.text + "' handler (the first is on line " +
                         std::to_string(handlerLine_[which]) + ")");
  }
  handlerLine_[which] = line;
  expectLineEnd();
  out_ = which == 1 ? &init_ : &body_;
  if (which == 1)
    hasInitHandler_ = true;
  else {
    unitComment();
    emitLabel(std::string(kLabels[which]));
    out_->back().source = line;
  }
  inBeat_ = which == 2;
  scopes_.emplace_back();
  scopeLine_ = line;
  block(std::string("on ") + kind.text, line, false);
  // For init no END is added here: assemble decides that after joining init_ to the lines before
  // it. Subroutines left by 'for each event' are placed in either case.
  finishUnit(which != 1);
  scopes_.pop_back();
  inBeat_ = false;
  out_ = &body_;
}

void Compiler::procedure() {
  take();
  const Token t = take();
  if (t.kind != Tok::Name || isReserved(t.text)) {
    error(t.column, "expected the procedure's name");
    return;
  }
  const std::string label = upper(t.text);
  // The label is the name in upper case, so a procedure named main would define LABEL MAIN a
  // second time.
  if (label == "MAIN" || label == "INIT" || label == "BEATS" || label == "MAPPER") {
    error(t.column, std::string("'") + t.text +
                        "' is the name of an entry point of the effect file; "
                        "choose another name");
    return;
  }
  // An earlier call may already have made this entry with its place noted. Marking it defined
  // settles that call, which run would otherwise report as unknown.
  Proc& p = procs_[t.text];
  if (p.defined) {
    error(t.column, std::string("procedure '") + t.text + "' is already defined on line " +
                        std::to_string(p.line));
    return;
  }
  p.defined = true;
  p.line = lineNo_;
  const int line = lineNo_;
  expectLineEnd();
  out_ = &body_;
  emitLabel(label);
  scopes_.emplace_back();
  scopeLine_ = line;
  block(std::string("proc ") + t.text, line, false);
  finishUnit(true);
  scopes_.pop_back();
}

// The last token before End tells whether a body follows. This is looked up first, because
// presetLine can stop at any token of a wrong line.
void Compiler::preset() {
  const bool withBody = toks_.size() >= 2 && toks_[toks_.size() - 2].kind == Tok::Name &&
                        toks_[toks_.size() - 2].text == "do";
  const int line = lineNo_;
  // Set by presetLine when it starts on the body. If it is still false afterwards, the body is
  // read here and dropped; reading it twice would swallow the lines after its 'end'.
  presetBodyRead_ = false;
  presetLine();
  if (withBody && !presetBodyRead_) {
    // A wrong preset line: its statements are still read up to their end.
    Code discard;
    out_ = &discard;
    scopes_.emplace_back();
    block("preset", line, false);
    scopes_.pop_back();
    out_ = &body_;
  }
}

// Checks the whole line before it emits code. What it then writes is the unit comment, the label,
// one copy per setting, the body, END and last the KEYDEF line that ties the two notes to the
// label.
void Compiler::presetLine() {
  const Token kw = take();
  const int line = lineNo_;
  int notes[2] = {0, 0};
  for (int& n : notes) {
    const Token t = take();
    n = t.kind == Tok::Name ? pitchClass(t.text) : -1;
    if (n < 0) {
      error(t.column,
            "expected a command note: C, C#, D, D#, E, F, F#, G, G#, A, A# or B "
            "(no flats, no octaves)");
      return;
    }
  }
  if (notes[0] == notes[1]) {
    error(kw.column, "a preset's two command notes must differ");
    return;
  }
  const Token caption = take();
  if (caption.kind != Tok::Text) {
    error(caption.column, "expected the preset's caption as a text in quotes, such as \"Slow\"");
    return;
  }
  // The caption becomes one field of the KEYDEF line, whose fields are separated by spaces.
  if (caption.text.empty() || caption.text.find_first_of(" \t") != std::string::npos) {
    error(caption.column, "a caption is one word, without spaces (write Dotted-eighths)");
    return;
  }
  // setting is the read-only symbol that lookup found; key is its lower-case name, needed to reach
  // the same symbol in globals_ for changing it.
  struct Item {
    std::string key;
    const Symbol* setting;
    float value;
    int column;
  };
  std::vector<Item> items;
  // 'do' is a name to the lexer as well, so it has to be excluded or it would be looked up as a
  // setting.
  while (peek().kind == Tok::Name && !atName("do")) {
    const Token name = take();
    const Symbol* s = lookup(name.text);
    if (s == nullptr || s->k != Symbol::K::Setting) {
      error(name.column, std::string("'") + name.text +
                             "' is not a setting (declare it with 'setting " + name.text +
                             "' before the presets)");
      return;
    }
    if (!expectSymbol("=", "and the setting's value")) return;
    const auto v = constantExpression("a setting's value (a constant)");
    if (!v) return;
    items.push_back(Item{name.text, s, *v, name.column});
    if (!acceptSymbol(",")) break;
  }
  if (items.size() > 10) {
    error(items[10].column, "a preset sets at most 10 settings");
    return;
  }
  const bool hasBody = acceptName("do");
  if (!expectLineEnd()) return;
  for (const auto& [pair, at] : presetPairs_) {
    // Both classes are below 12, so each ordered pair has its own number: C D# is 0 * 12 + 3 = 3,
    // and D# C is 3 * 12 + 0 = 36. The same notes in the other order are therefore a different
    // preset.
    if (pair == notes[0] * 12 + notes[1]) {
      error(kw.column, std::string("the preset of line ") + std::to_string(at) +
                           " is already chosen by the same two notes");
      return;
    }
  }
  presetPairs_.emplace_back(notes[0] * 12 + notes[1], line);
  if (++keyDefs_ > 99) {
    error(kw.column, "an effect has at most 99 presets");
    return;
  }
  // The leading underscore keeps these labels apart from those of procedures, whose names start
  // with a letter.
  const std::string label = std::string("_PRESET") + std::to_string(++presetSerial_);
  out_ = &body_;
  unitComment();
  emitLabel(label);
  std::string keydef = std::string("KEYDEF ") + std::string(kShownNotes[notes[0]]) + " " +
                       std::string(kShownNotes[notes[1]]) + " " + label + " " + caption.text;
  for (const Item& item : items) {
    // A preset has its own variable for each setting it names. With the setting in V7, the new
    // variable V20 and the value 3, the code gets "V=V 7 20" and the KEYDEF line gets the
    // setting's name followed by "20 3".
    const int pv = allocate(1, item.column, item.setting->shown + " of preset " + caption.text);
    emit(std::string("V=V ") + std::to_string(item.setting->var) + " " + std::to_string(pv));
    keydef += std::string(" ") + item.setting->shown + " " + std::to_string(pv) + " " +
              numberText(item.value);
    Symbol& s = globals_[item.key];
    // A negative firstPresetVar means that no preset has named this setting yet. The first one
    // that does supplies the copy made in INIT; later presets leave it alone. Settings exist only
    // at the top level, so globals_ already has the entry.
    if (s.firstPresetVar < 0) {
      s.firstPresetVar = pv;
      initCopies_.emplace_back(s.var, pv);
    }
  }
  if (hasBody) {
    // Set before the body is read, so preset does not read it again even when the block ends with
    // an error.
    presetBodyRead_ = true;
    scopes_.emplace_back();
    scopeLine_ = line;
    block("preset", line, false);
    scopes_.pop_back();
  }
  finishUnit(true);
  // KEYDEF is of kind Other, so assemble counts it neither as an instruction nor as a label,
  // though its length is checked. It comes after finishUnit, behind the unit's code and its
  // subroutines.
  Line k;
  k.k = Line::K::Other;
  k.text = std::move(keydef);
  k.source = line;
  body_.push_back(std::move(k));
}

// Reads raw source lines past the lexer, so quotes, # and words of the language are plain text
// here. That is why lineNo_ is moved by hand; the token list is renewed when run next calls
// nextLine.
void Compiler::description() {
  const int line = lineNo_;
  take();
  expectLineEnd();
  descriptionLine_ = line;
  while (true) {
    if (lineNo_ >= static_cast<int>(lines_.size())) {
      errorAt(line, 1,
              std::string("missing 'end' for the description of line ") + std::to_string(line));
      return;
    }
    ++lineNo_;
    const std::string_view text = trim(lines_[static_cast<std::size_t>(lineNo_ - 1)]);
    // Only a line holding nothing but 'end', in any case and with blanks around it, closes the
    // description.
    if (text.size() == 3 && (text[0] | 0x20) == 'e' && (text[1] | 0x20) == 'n' &&
        (text[2] | 0x20) == 'd')
      return;
    for (char c : text) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7F) {
        error(1, "a description line cannot hold control characters");
        break;
      }
    }
    if (descriptions_.size() == 9) {
      error(1, "a description has at most 9 lines");
      continue;
    }
    // With "DESCRIPT " in front, 980 characters make a line of 989, within the 998 that assemble
    // allows.
    if (text.size() > 980) {
      error(1, "a description line has at most 980 characters");
      continue;
    }
    descriptions_.emplace_back(text);
  }
}

// Compiles statements into out_ until something ends the block. 'end' is taken together with its
// line. At 'elif' or 'else' the word is left unread and lineNo_ stays on that line, so ifStatement
// can go on from there. Eof stands for the end of the source, too many errors or a missing 'end',
// so at least one diagnostic exists whenever it is returned.
Compiler::BlockEnd Compiler::block(const std::string& opener, int openerLine, bool allowElse) {
  while (true) {
    if (full()) return BlockEnd::Eof;
    if (!nextLine()) {
      errorAt(openerLine, 1,
              std::string("missing 'end' for the '") + opener + "' of line " +
                  std::to_string(openerLine));
      return BlockEnd::Eof;
    }
    if (peek().kind == Tok::End) continue;
    if (atName("end")) {
      take();
      expectLineEnd();
      return BlockEnd::End;
    }
    if (atName("elif") || atName("else")) {
      if (allowElse) return atName("elif") ? BlockEnd::Elif : BlockEnd::Else;
      error(peek().column, std::string("'") + peek().text + "' without an 'if' in this block");
      continue;
    }
    // These words open top-level units, so meeting one inside a block means that an 'end' is
    // missing above it.
    if (atName("on") || atName("proc") || atName("preset") || atName("description")) {
      errorAt(openerLine, 1,
              std::string("missing 'end' for the '") + opener + "' of line " +
                  std::to_string(openerLine));
      // An enclosing block meets the same line next, reports its own opener and steps back too,
      // until topLevel gets the line.
      --lineNo_;  // the line is read again at the top level
      return BlockEnd::Eof;
    }
    statement();
  }
}

// Closes a unit. The subroutines collected by forEachStatement go to body_ even when out_ is
// init_, and after the END, so that control cannot run into them from the unit's code.
void Compiler::finishUnit(bool addEnd) {
  if (addEnd && !endsUnconditionally(*out_)) emit("END");
  for (Code& c : deferred_) body_.insert(body_.end(), c.begin(), c.end());
  deferred_.clear();
}

// Temporaries live for one statement, so their count starts again here. The source line goes in as
// a comment ahead of the code made from it.
void Compiler::statement() {
  tempsInUse_ = 0;
  Line comment;
  comment.text = std::string("# ") + std::to_string(lineNo_) + ": " +
                 commentText(lines_[static_cast<std::size_t>(lineNo_ - 1)]);
  comment.source = lineNo_;
  out_->push_back(std::move(comment));
  simpleOrBlockStatement();
}

// Kept apart from statement so that "if a > b then x = 1" can compile its inner statement without
// a second comment and without freeing temporaries. A first word that is not a keyword here is
// taken as the target of an assignment.
void Compiler::simpleOrBlockStatement() {
  const Token t = peek();
  if (t.kind != Tok::Name) {
    error(t.column, "expected a statement");
    return;
  }
  const std::string& w = t.text;
  if (w == "var" || w == "array" || w == "const" || w == "setting" || w == "harmony")
    return declaration(true);
  if (w == "if") return ifStatement();
  if (w == "while") return whileStatement();
  if (w == "for") return forEachStatement();
  if (w == "play") return playStatement();
  if (w == "call") {
    take();
    const Token name = take();
    if (name.kind != Tok::Name || isReserved(name.text)) {
      error(name.column, "expected the name of a procedure");
      return;
    }
    Proc& p = procs_[name.text];
    // Only the first call is noted, for the message about an unknown procedure at the end of run.
    if (p.callLine == 0) {
      p.callLine = lineNo_;
      p.callColumn = name.column;
    }
    emit(std::string("GOSUB ") + upper(name.text));
    expectLineEnd();
    return;
  }
  if (w == "stop" || w == "return") {
    take();
    emit("END");
    expectLineEnd();
    return;
  }
  if (w == "break") {
    take();
    // The last entry is the end label of the innermost while loop. forEachStatement empties the
    // list for its body, so a break there cannot reach a loop outside.
    if (loopEnds_.empty()) {
      error(t.column, "'break' outside a while loop");
      return;
    }
    emit(std::string("GOTO ") + loopEnds_.back());
    expectLineEnd();
    return;
  }
  if (w == "rescreen") {
    take();
    emit("RESCREEN");
    expectLineEnd();
    return;
  }
  if (w == "save") {
    take();
    if (!acceptName("input")) {
      error(peek().column, "expected 'save input on' or 'save input off'");
      return;
    }
    if (acceptName("on")) {
      emit("SAVEIN");
    } else if (acceptName("off")) {
      emit("UNSAVEIN");
    } else {
      error(peek().column, "expected 'on' or 'off' after 'save input'");
      return;
    }
    expectLineEnd();
    return;
  }
  if (w == "calcharm" || w == "oldharm" || w == "initharm") return harmonyStatement(w);
  if (w == "end" || w == "elif" || w == "else" || w == "then" || w == "do") {
    error(t.column, std::string("unexpected '") + w + "'");
    return;
  }
  assignment();
}

// The first body is compiled into a buffer before the condition's code, because its size decides
// the form: a single instruction under a single comparison needs no labels, anything else jumps
// around the body. Code for later branches goes straight to out_, in order.
void Compiler::ifStatement() {
  const int line = lineNo_;
  take();
  ExprPtr cond = expression();
  if (!cond) {
    // The block is still read, so that its end closes it and not an outer one.
    pos_ = toks_.size() - 1;
    // The conditions of elif lines are passed over here; just the blocks are read, for their
    // errors and the matching 'end'.
    Code discard;
    Code* outer = out_;
    out_ = &discard;
    BlockEnd e = block("if", line, true);
    while (e == BlockEnd::Elif || e == BlockEnd::Else) e = block("if", lineNo_, true);
    out_ = outer;
    return;
  }
  // 'then' may be left out when a block follows. With a statement behind it on the same line there
  // is no 'end' to read, so `end` keeps its starting value End.
  const bool then = acceptName("then");
  Code body;
  Code* outer = out_;
  BlockEnd end = BlockEnd::End;
  if (then && peek().kind != Tok::End) {
    out_ = &body;
    simpleOrBlockStatement();
    out_ = outer;
  } else {
    if (!expectLineEnd()) return;
    out_ = &body;
    end = block("if", line, true);
    out_ = outer;
    if (end == BlockEnd::Eof) return;
  }
  // One instruction under one comparison: the comparison's own skip.
  if (end == BlockEnd::End && isComparison(cond->op) && cond->k == Expr::K::Bin &&
      instructionCount(body) == 1) {
    // The body has already used temporaries. The condition's code runs before it and passes
    // nothing on to it in them, so the same numbers can be used again.
    tempsInUse_ = 0;
    const Val a = eval(*cond->a);
    const Val b = eval(*cond->b);
    // Two constants are compared now: the body is either inserted without a test or dropped.
    if (a.k == Val::K::Const && b.k == Val::K::Const) {
      if (foldComparison(cond->op, a.c, b.c)) out_->insert(out_->end(), body.begin(), body.end());
      return;
    }
    // The flag marks the line as a comparison, so endsUnconditionally knows that the next
    // instruction may be skipped. Comments of the body are left out, which puts the guarded
    // instruction right after it.
    emit(comparisonText(cond->op, a, b), true);
    for (Line& l : body)
      if (l.k != Line::K::Comment) out_->push_back(std::move(l));
    return;
  }
  // falseLabel is where a failed condition goes, endLabel where a finished branch goes. For if a,
  // elif b, else the code is: test a or go to the first ELSE, body, GOTO ENDIF; the first ELSE
  // label, test b or go to the second ELSE, body, GOTO ENDIF; the second ELSE label, body; the
  // ENDIF label. Without further branches the two labels are the same.
  const std::string endLabel = newLabel("ENDIF");
  std::string falseLabel = end == BlockEnd::End ? endLabel : newLabel("ELSE");
  tempsInUse_ = 0;
  condFalse(*cond, falseLabel);
  out_->insert(out_->end(), body.begin(), body.end());
  while (end == BlockEnd::Elif || end == BlockEnd::Else) {
    // A branch that already ends in END or a GOTO needs no jump over the next one.
    if (!endsUnconditionally(*out_)) emit(std::string("GOTO ") + endLabel);
    emitLabel(falseLabel);
    Line comment;
    comment.text = std::string("# ") + std::to_string(lineNo_) + ": " +
                   commentText(lines_[static_cast<std::size_t>(lineNo_ - 1)]);
    comment.source = lineNo_;
    out_->push_back(std::move(comment));
    // Saved because block moves lineNo_ on, while a missing 'end' is reported at the line where
    // this branch starts.
    const int branchLine = lineNo_;
    if (end == BlockEnd::Elif) {
      take();
      ExprPtr c = expression();
      if (!c) return;
      acceptName("then");
      if (!expectLineEnd()) return;
      falseLabel = newLabel("ELSE");
      tempsInUse_ = 0;
      condFalse(*c, falseLabel);
      end = block("elif", branchLine, true);
    } else {
      take();
      if (!expectLineEnd()) return;
      falseLabel = endLabel;
      end = block("else", branchLine, false);
    }
    if (end == BlockEnd::Eof) return;
  }
  // After a last 'elif' without 'else' its false label has not been placed yet; it falls together
  // with the end.
  if (falseLabel != endLabel) emitLabel(falseLabel);
  emitLabel(endLabel);
}

// The test stands at the top, so a loop whose condition is false at first does not run its body.
// The body ends with a jump back to the test, and both a failed test and 'break' go to the WEND
// label.
void Compiler::whileStatement() {
  const int line = lineNo_;
  take();
  ExprPtr cond = expression();
  if (!cond) {
    Code discard;
    Code* outer = out_;
    out_ = &discard;
    loopEnds_.push_back("_");
    block("while", line, false);
    loopEnds_.pop_back();
    out_ = outer;
    return;
  }
  acceptName("do");
  if (!expectLineEnd()) return;
  const std::string top = newLabel("WHILE");
  const std::string end = newLabel("WEND");
  emitLabel(top);
  condFalse(*cond, end);
  loopEnds_.push_back(end);
  const BlockEnd e = block("while", line, false);
  loopEnds_.pop_back();
  if (e == BlockEnd::Eof) return;
  emit(std::string("GOTO ") + top);
  emitLabel(end);
}

// The body becomes a subroutine with its own label, called by a GOSUB at this place. Its code is
// built in a separate buffer and waits in deferred_ until finishUnit puts it behind the unit.
void Compiler::forEachStatement() {
  const int line = lineNo_;
  take();
  if (!acceptName("each") || !acceptName("event")) {
    error(peek().column, "expected 'for each event'");
    return;
  }
  acceptName("do");
  if (!expectLineEnd()) return;
  const std::string label = newLabel("EACH");
  emit(std::string("GOSUB ") + label);
  Code sub;
  Code* outer = out_;
  out_ = &sub;
  emitLabel(label);
  std::vector<std::string> loops;
  // The enclosing loops are hidden while the body is read: a 'break' there would be a GOTO out of
  // the subroutine into its caller. They are put back right after the block.
  loops.swap(loopEnds_);
  const BlockEnd e = block("for each event", line, false);
  loopEnds_.swap(loops);
  if (!endsUnconditionally(sub)) emit("END");
  out_ = outer;
  if (e != BlockEnd::Eof) deferred_.push_back(std::move(sub));
}

// Sends the event with changed registers and then puts the registers back. It works in passes:
// parse all changes, compute their values, save and set the registers, OUTMIDI, undo. A plain
// 'play' has no changes and gives OUTMIDI alone.
void Compiler::playStatement() {
  take();
  struct Change {
    Reg reg;
    ExprPtr e;
    int column;
    bool step = false;  // reg += k, undone by reg -= k
    float k = 0;
    Val v;
    int saved = 0;
  };
  std::vector<Change> changes;
  while (peek().kind != Tok::End) {
    Change c;
    c.column = peek().column;
    if (acceptName("at")) {
      c.reg = Reg::Time;
    } else {
      const Token t = take();
      const auto r = t.kind == Tok::Name ? registerName(t.text) : std::nullopt;
      if (!r || *r == Reg::Beat) {
        error(t.column, "expected 'at TIME' or a change of a register such as 'note = note + 7'");
        return;
      }
      c.reg = *r;
      if (!expectSymbol("=", "after the register")) return;
    }
    c.e = expression();
    if (!c.e) return;
    // Channel and status count as one register here, because both are saved and restored through
    // CHAN; changing both in one play would save the value twice.
    for (const Change& o : changes)
      if ((o.reg == c.reg) || ((o.reg == Reg::Channel || o.reg == Reg::Status) &&
                               (c.reg == Reg::Channel || c.reg == Reg::Status))) {
        error(c.column, "this register is already changed by this play");
        return;
      }
    changes.push_back(std::move(c));
    if (!acceptSymbol(",")) break;
  }
  if (!expectLineEnd()) return;
  // Every value first, from the registers as they are; then the changes.
  for (Change& c : changes) {
    const Expr& e = *c.e;
    // "note = note + 7" becomes an addition of 7 before the output and of -7 after it, with no
    // saved copy. The step must be a whole number below 32768 in size; "time = time + 0.5" goes
    // through a saved copy instead.
    const bool plain = c.reg != Reg::Channel && c.reg != Reg::Status;
    if (plain && e.k == Expr::K::Bin && (e.op == Op::Add || e.op == Op::Sub) &&
        e.a->k == Expr::K::Reg && e.a->reg == c.reg && e.b->k == Expr::K::Num &&
        std::floor(e.b->num) == e.b->num && std::fabs(e.b->num) < 32768) {
      c.step = true;
      c.k = e.op == Op::Add ? e.b->num : -e.b->num;
      continue;
    }
    c.v = eval(e);
    // A value still standing in a register or an indirect element is copied to a variable now.
    // Without this, "play note = velocity, velocity = note" would give the second change the new
    // note and not the old one.
    if (c.v.k == Val::K::Reg || c.v.k == Val::K::Ind) c.v = Val{Val::K::Var, 0, materialize(c.v)};
  }
  for (Change& c : changes) {
    if (c.step) {
      applyToReg(c.reg, Op::Add, Val{Val::K::Const, c.k, 0}, c.column);
      continue;
    }
    c.saved = temp();
    if (c.reg == Reg::Channel || c.reg == Reg::Status) {
      emit(std::string("V=CHAN ") + std::to_string(c.saved));
    } else {
      Val r;
      r.k = Val::K::Reg;
      r.reg = c.reg;
      applyToVar(c.saved, Op::Assign, r);
    }
    applyToReg(c.reg, Op::Assign, c.v, c.column);
  }
  emit("OUTMIDI");
  // Undone from the last change to the first. A step is reversed by adding its negative; the
  // others take their saved value back.
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
    if (it->step) {
      applyToReg(it->reg, Op::Add, Val{Val::K::Const, -it->k, 0}, it->column);
    } else if (it->reg == Reg::Channel || it->reg == Reg::Status) {
      // Order matters: CHAN= sets the register outright and would wipe out an addition made before
      // it.
      emit("CHAN= 143");
      emit(std::string("CHAN+=V ") + std::to_string(it->saved));
    } else {
      applyToReg(it->reg, Op::Assign, Val{Val::K::Var, 0, it->saved}, it->column);
    }
  }
}

// The word itself, in upper case, is the instruction: calcharm with a harmony at V12 gives
// "CALCHARM 12", the number of its .key part. Parentheses are optional, but an opened one must be
// closed.
void Compiler::harmonyStatement(const std::string& which) {
  take();
  const bool paren = acceptSymbol("(");
  const Token t = take();
  const Symbol* s = t.kind == Tok::Name ? lookup(t.text) : nullptr;
  if (s == nullptr || s->k != Symbol::K::Harmony) {
    error(t.column, "expected the name of a harmony (declare it with 'harmony NAME')");
    return;
  }
  if (paren && !expectSymbol(")", "after the harmony")) return;
  emit(upper(which) + " " + std::to_string(s->var));
  expectLineEnd();
}

// Settles the target first, then the operator, then the right side. For an array element with a
// computed index, the index code is emitted before that of the right side, so it runs first.
void Compiler::assignment() {
  const Token t = take();
  // Var is a variable whose number is known now, Elem an element whose number is known only when
  // the effect runs, Reg an event register.
  enum class Target { Var, Elem, Reg } target = Target::Var;
  int var = 0;
  Val index;
  Reg reg = Reg::Time;
  if (const auto r = registerName(t.text)) {
    target = Target::Reg;
    reg = *r;
  } else {
    const Symbol* s = lookup(t.text);
    if (s == nullptr) {
      error(t.column,
            std::string("unknown name '") + t.text + "' (declare it with 'var " + t.text + "')");
      return;
    }
    switch (s->k) {
      case Symbol::K::Var:
      case Symbol::K::Setting:
        var = s->var;
        break;
      case Symbol::K::Const:
        error(t.column, std::string("'") + t.text + "' is a constant and cannot change");
        return;
      case Symbol::K::Harmony: {
        if (!expectSymbol(".", "and key or root after a harmony's name")) return;
        const Token f = take();
        if (f.text != "key" && f.text != "root") {
          error(f.column, "a harmony has two parts: .key and .root");
          return;
        }
        var = s->var + (f.text == "root" ? 1 : 0);
        break;
      }
      case Symbol::K::Array: {
        if (!expectSymbol("[", "and an index after an array's name")) return;
        ExprPtr i = expression();
        if (!i) return;
        if (!expectSymbol("]", "after the index")) return;
        if (i->k == Expr::K::Num) {
          // The index is cut toward zero: in an array of 8, index 7.9 is element 7, while 8 is
          // refused here. The element then becomes an ordinary variable.
          const double at = std::trunc(static_cast<double>(i->num));
          if (at < 0 || at >= s->size) {
            error(i->column, "index " + numberText(i->num) + " is outside " + s->shown + "[0.." +
                                 std::to_string(s->size - 1) + "]");
            return;
          }
          var = s->var + static_cast<int>(at);
          break;
        }
        // Wrapped as an element expression because elementIndex takes one. It has to carry the
        // array's first variable and its size along with the index.
        Expr elem;
        elem.k = Expr::K::Elem;
        elem.var = s->var;
        elem.size = s->size;
        elem.a = std::move(i);
        elem.column = t.column;
        index = elementIndex(elem);
        // A Var result already names the element, so it is handled like a plain variable; any
        // other result is passed on through index.var to applyToInd.
        if (index.k == Val::K::Var) {
          var = index.var;
        } else {
          target = Target::Elem;
        }
        break;
      }
    }
  }
  const Token opTok = take();
  Op op = Op::Assign;
  // The kind is tested before the spelling, since a quoted text can also hold just "=".
  if (opTok.kind != Tok::Symbol) {
    error(opTok.column,
          std::string("expected '=', '+=', '-=', '*=' or '/=' after '") + t.text + "'");
    return;
  }
  if (opTok.text == "+=")
    op = Op::Add;
  else if (opTok.text == "-=")
    op = Op::Sub;
  else if (opTok.text == "*=")
    op = Op::Mul;
  else if (opTok.text == "/=")
    op = Op::Div;
  else if (opTok.text != "=") {
    error(opTok.column,
          std::string("expected '=', '+=', '-=', '*=' or '/=' after '") + t.text + "'");
    return;
  }
  ExprPtr e = expression();
  if (!e) return;
  if (!expectLineEnd()) return;
  switch (target) {
    case Target::Var:
      if (op == Op::Assign) {
        evalInto(var, *e);
      } else {
        // The right side is evaluated as a whole before the operator is applied: with x at 4, "x
        // *= 2 + 3" gives 20.
        applyToVar(var, op, eval(*e));
      }
      return;
    case Target::Elem:
      applyToInd(index.var, op, eval(*e));
      return;
    case Target::Reg:
      break;
  }
  if (reg == Reg::Status && (op == Op::Mul || op == Op::Div)) {
    error(opTok.column, "status cannot be multiplied or divided (channel can)");
    return;
  }
  if (reg == Reg::Beat) {
    // A constant can go into the instruction itself; other values must first be in a variable,
    // because BEAT=V takes a variable number.
    if (op == Op::Assign) {
      const Val v = eval(*e);
      if (v.k == Val::K::Const) {
        emit(std::string("BEAT= ") + numberText(v.c));
      } else {
        emit(std::string("BEAT=V ") + std::to_string(materialize(v)));
      }
      return;
    }
    // Compound operators work on a copy: BEAT is read into a temporary, changed there and written
    // back. The read comes before the right side's code.
    const int t2 = temp();
    emit(std::string("V=BEAT ") + std::to_string(t2));
    applyToVar(t2, op, eval(*e));
    emit(std::string("BEAT=V ") + std::to_string(t2));
    return;
  }
  // reg = reg op x: one step on the register itself.
  const bool plain = reg != Reg::Channel && reg != Reg::Status;
  // "note = note - 5" subtracts 5 on the register directly. The register must be the left operand,
  // so "note = 5 - note" takes the general way below. The test e->op <= Op::Div relies on the
  // order of the Op values, so reordering them changes which operators get here.
  if (op == Op::Assign && plain && e->k == Expr::K::Bin && e->op <= Op::Div && e->op != Op::Mod &&
      e->a->k == Expr::K::Reg && e->a->reg == reg) {
    applyToReg(reg, e->op, eval(*e->b), opTok.column);
    return;
  }
  applyToReg(reg, op, eval(*e), opTok.column);
}

}  // namespace quavette::xpl::detail

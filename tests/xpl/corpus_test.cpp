// A corpus of generated sources: random declarations, expressions of every
// kind, nested blocks, plays with changes, procedures and presets. Every one
// the compiler accepts loads with the real loader without a message and runs;
// every damaged copy of it is either refused with errors in the GNU form or
// loads just as well.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/effect_fixture.hpp"
#include "xpl/xpl.hpp"

namespace quavette::xpl {
namespace {

// Builds random xpl sources and puts each through the compiler, the loader and a short run of the
// engine, then does the same with damaged copies. The generator writes its declarations first and
// its handlers and presets after them, with mutually recursive functions for values and statements
// whose depth argument falls until only simple forms are left. It is meant to produce valid
// sources only, so the test treats a refusal for anything but a size limit as a failure. Its
// counters record what has been declared so far, which makes the order of the steps in source()
// matter.
class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  std::string source() {
    std::string s = "# generated\n";
    if (pick(2) == 0) s += "description\n  generated " + std::to_string(pick(100)) + "\nend\n";
    const int vars = 1 + pick(6);
    for (int i = 0; i < vars; ++i) s += "var v" + std::to_string(i) + " = " + number() + "\n";
    s += "array a[" + std::to_string(100 + pick(100)) + "]\nconst k = " + number() + "\n";
    s += "setting s0, s1\nharmony h\n";
    // Has to be set before the first block is generated, since var() picks its names from v0 up to
    // this count.
    vars_ = vars;
    // The bound is drawn again on each pass, so there are at most two procedures, and fewer more
    // often.
    for (int p = 0; p < pick(3); ++p) {
      s += "proc p" + std::to_string(p) + "\n" + block(2) + "end\n";
      // Raised only after the body has been generated, so a procedure can call just those declared
      // before it and recursion cannot arise.
      procs_ = p + 1;
    }
    static const char* kHandlers[] = {"note", "init", "beat", "other"};
    for (int i = 0; i < 4; ++i)
      if (i == 0 || pick(2) == 0)
        s += std::string("on ") + kHandlers[i] + "\n" + block(3) + "end\n";
    static const char* kNotes[] = {"C", "C#", "D", "E", "F#", "G", "A", "B"};
    // Again the bound is redrawn, and i reaches 2 at most, so i + 4 stays inside the table and the
    // two command notes differ. The first preset, if there is one, is C with F#.
    for (int i = 0; i < pick(4); ++i)
      s += std::string("preset ") + kNotes[i] + " " + kNotes[i + 4] + " \"P" + std::to_string(i) +
           "\" s0 = " + number() + (pick(2) == 0 ? ", s1 = 2\n" : " do\n" + block(1) + "end\n");
    return s;
  }

 private:
  int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
  std::string number() {
    static const char* kNumbers[] = {"0",   "1",    "2",   "-3",  "0.5",
                                     "127", "0x90", "480", "1e3", ".25"};
    return kNumbers[pick(10)];
  }
  std::string var() { return "v" + std::to_string(pick(vars_)); }
  std::string value(int depth) {
    // At depth 0 only the four simple forms are left, which ends the recursion. Above that, 12 and
    // 13 fall to the default and make arithmetic likelier.
    switch (depth <= 0 ? pick(4) : pick(14)) {
      case 0:
        return number();
      case 1:
        return var();
      case 2: {
        static const char* kRegs[] = {"note",   "velocity", "time", "channel",
                                      "status", "data",     "beat"};
        return kRegs[pick(7)];
      }
      case 3:
        return pick(2) == 0 ? "k" : "s" + std::to_string(pick(2));
      case 4:
        // The array has at least 100 elements and mod gives no negative result, so the index is 0
        // to 99 whatever the value is.
        return "a[" + value(depth - 1) + " mod 100]";
      case 5:
        return "(" + value(depth - 1) + ")";
      case 6:
        return "-" + value(depth - 1);
      case 7:
        // mod accepts only a positive constant, hence a literal from 1 to 24 and not another
        // random value.
        return "(" + value(depth - 1) + " mod " + std::to_string(1 + pick(24)) + ")";
      case 8:
        return "getharm(h, " + value(depth - 1) + ")";
      case 9:
        return "(not " + value(depth - 1) + ")";
      case 10:
        return "(" + value(depth - 1) + (pick(2) == 0 ? ") and (" : ") or (") + value(depth - 1) +
               ")";
      case 11: {
        static const char* kCmp[] = {" == ", " != ", " < ", " > ", " <= ", " >= "};
        // The parentheses are needed: a comparison may itself hold comparisons, and the language
        // refuses a chain such as 1 < 2 < 3.
        return "(" + value(depth - 1) + kCmp[pick(6)] + value(depth - 1) + ")";
      }
      default: {
        static const char* kOps[] = {" + ", " - ", " * ", " / "};
        return "(" + value(depth - 1) + kOps[pick(4)] + value(depth - 1) + ")";
      }
    }
  }
  std::string target() {
    switch (pick(6)) {
      case 0:
        return "a[" + value(1) + " mod 100]";
      case 1: {
        // status is left out, though value() reads it, because statement() may put *= or /= after
        // any target and the compiler refuses both for status.
        static const char* kRegs[] = {"note", "velocity", "time", "channel", "data", "beat"};
        return kRegs[pick(6)];
      }
      case 2:
        return pick(2) == 0 ? "h.key" : "h.root";
      default:
        return var();
    }
  }
  std::string statement(int depth, const std::string& indent) {
    static const char* kAssign[] = {" = ", " += ", " -= ", " *= ", " /= "};
    // At depth 0 only assignments and plays remain, so blocks stop nesting.
    switch (depth <= 0 ? pick(3) : pick(12)) {
      case 0:
        return indent + target() + kAssign[pick(5)] + value(2) + "\n";
      case 1:
        return indent + "play\n";
      case 2:
        return indent + "play note = note + " + std::to_string(pick(12)) + ", at time + " +
               value(1) + "\n";
      case 3:
        return indent + "if " + value(2) + " then " + target() + " = " + value(1) + "\n";
      case 4:
        return indent + "if " + value(2) + "\n" + block(depth - 1, indent + "  ") + indent +
               "elif " + value(1) + "\n" + block(depth - 1, indent + "  ") + indent + "else\n" +
               block(depth - 1, indent + "  ") + indent + "end\n";
      case 5:
        return indent + "while " + var() + " < " + std::to_string(pick(5)) + "\n" + indent + "  " +
               var() + " += 1\n" + block(depth - 1, indent + "  ") + indent + "  if " + value(1) +
               " then break\n" + indent + "end\n";
      case 6:
        return indent + "for each event\n" + block(depth - 1, indent + "  ") + indent + "end\n";
      case 7:
        // Without a procedure to call yet, stop takes its place; this also keeps pick from being
        // given 0.
        return procs_ > 0 ? indent + "call p" + std::to_string(pick(procs_)) + "\n"
                          : indent + "stop\n";
      case 8:
        return indent + (pick(2) == 0 ? "calcharm(h)\n" : "oldharm h\n");
      case 9:
        return indent + (pick(2) == 0 ? "save input on\n" : "rescreen\n");
      case 10:
        return indent + "play channel = " + value(1) + ", velocity = " + value(1) + "\n";
      default:
        // The counter runs through the whole source, so no two of these names clash even when they
        // are declared in different blocks.
        return indent + "var local" + std::to_string(local_++) + " = " + value(2) + "\n";
    }
  }
  std::string block(int depth, const std::string& indent = "  ") {
    std::string s;
    // The count is drawn once here, unlike the loops in source(), and is at least 1, so no block
    // is empty.
    for (int i = 0, n = 1 + pick(4); i < n; ++i) s += statement(depth, indent);
    return s;
  }

  std::mt19937 random_;
  int vars_ = 1;
  int procs_ = 0;
  int local_ = 0;
};

// Loads compiled text with the real loader and runs notes, a mapper event,
// beats and a preset through it.
void loadAndRun(const std::string& mpl, const std::string& source) {
  testing::RecordingHost host;
  ui::RecordingMessageBoxes boxes;
  engine::Engine engine(host);
  engine.resetEngine();
  ASSERT_TRUE(language::loadEffectText(engine, "g.mpl", mpl, boxes))
      << (boxes.shown.empty() ? "" : boxes.shown.front().text) << "\n"
      << source << "\n"
      << mpl;
  ASSERT_TRUE(boxes.shown.empty());
  // This and the mapper and beat entries are called even when the source has no handler for them,
  // so the engine has to cope with their absence.
  engine.initEntry();
  for (int n = 40; n < 80; n += 7) engine.noteEntry(testing::note(n * 10, 0x90, n, n));
  engine.mapperEntry(testing::note(5, 0xB0, 1, 64));
  engine.beatsEntry(3);
  // 60 and 66 on the command channel are C and F#, the notes of the first generated preset. The
  // outputs are not looked at: the check is that the text loads without a message and the run
  // comes to its end.
  engine.noteEntry(testing::note(0, 0x92, 60, 100));
  engine.noteEntry(testing::note(0, 0x92, 66, 100));
  engine.noteEntry(testing::note(900, 0x80, 60, 0));
}

TEST(XplCorpus, EveryAcceptedSourceLoadsAndRuns) {
  int accepted = 0;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    const std::string source = Generator(seed).source();
    const CompileResult r = compile(source, "g.xpl", "g.mpl");
    if (!r.ok()) {
      // Only the limits may refuse a generated source.
      for (const Diagnostic& d : r.diagnostics)
        ASSERT_NE(d.message.find("the effect needs more than"), std::string::npos)
            << formatDiagnostic("g.xpl", d) << "\n"
            << source;
      continue;
    }
    ++accepted;
    loadAndRun(r.mpl, source);
    // A fatal assertion inside loadAndRun leaves only that function, so the test has to stop
    // itself here.
    if (::testing::Test::HasFatalFailure()) return;

    // Damaged copies: a line dropped, a character changed.
    std::mt19937 random(seed);
    for (int k = 0; k < 5; ++k) {
      std::string damaged = source;
      const std::size_t at = random() % damaged.size();
      if (k % 2 == 0) {
        const std::size_t end = damaged.find('\n', at);
        // Cuts from the random position to the end of the line but keeps the line break, so the
        // following lines keep their numbers. If the position is the line break itself, nothing is
        // removed.
        damaged.erase(at, end == std::string::npos ? std::string::npos : end - at);
      } else {
        // The divisor is the number of characters in the string and must change with it. The
        // character replaced can be a line break, which joins two lines.
        damaged[at] = "+-*/()[]=<>#\" ,.x1\t"[random() % 19];
      }
      const CompileResult d = compile(damaged, "g.xpl", "g.mpl");
      // Damage may leave a valid program, and that has to load and run as cleanly as an undamaged
      // one.
      if (d.ok()) {
        loadAndRun(d.mpl, damaged);
        if (::testing::Test::HasFatalFailure()) return;
      } else {
        EXPECT_LE(d.diagnostics.size(), static_cast<std::size_t>(kMaxErrors));
        for (const Diagnostic& e : d.diagnostics) {
          EXPECT_GE(e.line, 1);
          EXPECT_GE(e.column, 1);
          EXPECT_FALSE(e.message.empty());
        }
      }
    }
  }
  // Guards the test's own worth: if the size limits refused too many sources, the loop would pass
  // while checking little.
  EXPECT_GT(accepted, 200);
}

}  // namespace
}  // namespace quavette::xpl

#pragma once
// Inside the xpl compiler: one Compiler object per compile. The parser and
// the code generator are one pass: statements are compiled as they are read,
// into a list of effect-file lines, which output.cpp assembles behind the
// header comment, the description and the variable table.
//
// Variables: named ones are allocated upward from V1 (V0 is left alone, since
// key-definition parameters cannot use it), temporaries downward from V4999;
// a temporary lives only within the statement that took it.
// Labels made by the compiler begin with "_", which no name of the source can.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xpl/lexer.hpp"
#include "xpl/xpl.hpp"

namespace quavette::xpl::detail {

// The registers of the current event, and the beat counter.
enum class Reg { Time, Channel, Status, Note, Velocity, Data, Beat };

enum class Op { Assign, Add, Sub, Mul, Div, Mod, Eq, Ne, Lt, Gt, Le, Ge, And, Or };

struct Expr {
  enum class K { Num, Var, Reg, Elem, Bin, Neg, Not, GetHarm } k = K::Num;
  float num = 0;  // Num
  int var = 0;    // Var; Elem: the array's first variable; GetHarm: the pair
  int size = 0;   // Elem: the array's length
  Reg reg = Reg::Time;
  Op op = Op::Add;
  std::unique_ptr<Expr> a, b;
  int column = 0;
};
using ExprPtr = std::unique_ptr<Expr>;

// An operand as the instructions take it: a constant, a variable, a register
// (time, channel value, note, velocity, data) or a variable named by the
// variable `var` (V[V[var]]).
struct Val {
  enum class K { Const, Var, Reg, Ind } k = K::Const;
  float c = 0;
  int var = 0;
  Reg reg = Reg::Time;
};

struct Line {
  enum class K { Comment, Instruction, Label, Other } k = K::Comment;
  std::string text;
  int source = 0;           // the source line it comes from
  bool comparison = false;  // an instruction that skips the next one when it fails
};
using Code = std::vector<Line>;

struct Symbol {
  enum class K { Var, Array, Const, Setting, Harmony } k = K::Var;
  int var = 0;
  int size = 1;
  float value = 0;
  int line = 0;
  std::string shown;        // the name as declared
  int firstPresetVar = -1;  // settings: the variable of the first preset that names it
};

struct VarNote {  // one row of the variable table
  int first = 0;
  int count = 1;
  std::string text;
};

class Compiler {
 public:
  Compiler(std::string_view source, std::string_view sourceName, std::string_view targetName);
  CompileResult run();

  // --- diagnostics ---
  void error(int column, std::string message);
  void errorAt(int line, int column, std::string message);
  bool full() const { return static_cast<int>(diags_.size()) >= kMaxErrors; }

 private:
  // --- lines and tokens (statements.cpp) ---
  bool nextLine();  // false at the end of the source
  const Token& peek(std::size_t ahead = 0) const;
  Token take();
  bool atName(std::string_view name, std::size_t ahead = 0) const;
  bool atSymbol(std::string_view symbol) const;
  bool acceptName(std::string_view name);
  bool acceptSymbol(std::string_view symbol);
  bool expectSymbol(std::string_view symbol, std::string_view what);
  bool expectLineEnd();
  std::optional<std::string> expectNewName(std::string_view what);

  // --- top level and statements (statements.cpp) ---
  void topLevel();
  void declaration(bool local);
  void handler();
  void procedure();
  void preset();
  void presetLine();
  void description();
  enum class BlockEnd { End, Elif, Else, Eof };
  BlockEnd block(const std::string& opener, int openerLine, bool allowElse);
  void statement();
  void simpleOrBlockStatement();
  void ifStatement();
  void whileStatement();
  void forEachStatement();
  void playStatement();
  void assignment();
  void harmonyStatement(const std::string& which);
  void unitComment();  // a blank line and the source line of a handler, procedure or preset
  void finishUnit(bool addEnd);  // END of a handler, procedure or preset, then the deferred bodies

  // --- expressions (expressions.cpp) ---
  ExprPtr expression();
  ExprPtr orExpr();
  ExprPtr andExpr();
  ExprPtr notExpr();
  ExprPtr comparison();
  ExprPtr additive();
  ExprPtr term();
  ExprPtr unary();
  ExprPtr primary();
  std::optional<float> constantExpression(std::string_view what);
  const Symbol* lookup(const std::string& name) const;
  std::optional<Reg> registerName(const std::string& name) const;

  // --- code (expressions.cpp) ---
  Val eval(const Expr& e);
  void evalInto(int var, const Expr& e);
  int materialize(const Val& v);
  void applyToVar(int var, Op op, const Val& v);
  void applyToInd(int indexVar, Op op, const Val& v);
  void applyToReg(Reg r, Op op, const Val& v, int column);
  Val elementIndex(const Expr& e);  // Var or Ind for an array element
  std::string comparisonText(Op op, Val a, Val b);
  void condFalse(const Expr& e, const std::string& label);
  void condTrue(const Expr& e, const std::string& label);
  void branchOnComparison(const Expr& e, bool whenTrue, const std::string& label);
  int temp();
  void emit(std::string text, bool comparison = false);
  void emitLabel(const std::string& label);
  std::string newLabel(std::string_view kind);

  // --- allocation ---
  int allocate(int count, int column, std::string note);
  bool reads(const Expr& e, int var) const;

  // --- output (output.cpp) ---
  std::string assemble();
  void checkLimits();

  // source
  std::vector<std::string_view> lines_;
  std::string sourceName_, targetName_;
  int lineNo_ = 0;  // the current line, from 1
  std::vector<Token> toks_;
  std::size_t pos_ = 0;
  std::vector<Diagnostic> diags_;

  // symbols: globals, then one scope per handler or procedure
  std::unordered_map<std::string, Symbol> globals_;
  std::vector<std::unordered_map<std::string, Symbol>> scopes_;
  struct Proc {
    int line = 0;
    bool defined = false;
    int callLine = 0, callColumn = 0;
  };
  std::map<std::string, Proc> procs_;
  int handlerLine_[4] = {0, 0, 0, 0};  // note, init, beat, other
  bool presetBodyRead_ = false;
  int scopeLine_ = 0;  // the line of the handler or procedure being compiled
  std::vector<std::pair<int, int>> presetPairs_;   // 12 x note1 + note2, line
  std::vector<std::pair<int, float>> initValues_;  // top-level variables' first values
  bool inBeat_ = false;
  std::vector<std::string> loopEnds_;  // break targets, innermost last

  // allocation
  int nextVar_ = 1;
  int tempsInUse_ = 0;
  int tempsMax_ = 0;
  std::vector<VarNote> varNotes_;
  std::vector<std::string> settingsOrder_;

  // code
  Code* out_ = nullptr;
  Code body_;  // handlers, procedures and presets in source order
  Code init_;  // the INIT label's own statements (the source's on init)
  bool hasInitHandler_ = false;
  std::vector<Code> deferred_;  // for-each bodies of the current unit
  std::vector<std::string> descriptions_;
  int descriptionLine_ = 0;
  int keyDefs_ = 0;
  int labelSerial_ = 0;
  int presetSerial_ = 0;
  std::vector<std::pair<int, int>> initCopies_;  // setting, its first preset's variable
};

constexpr bool isComparison(Op op) {
  return op >= Op::Eq && op <= Op::Ge;
}
bool foldComparison(Op op, float a, float b);
// The code's last instruction is an END or GOTO that always runs.
bool endsUnconditionally(const Code& code);
float foldArithmetic(Op op, float a, float b);

// The shortest decimal text that parses back to exactly f.
std::string numberText(float f);

}  // namespace quavette::xpl::detail

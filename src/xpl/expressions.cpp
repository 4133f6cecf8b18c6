// Expressions of xpl: parsed into small trees (constants folded on the way),
// then compiled into instructions through temporaries.
#include <cfloat>
#include <cmath>

#include "xpl/compiler.hpp"

namespace quavette::xpl::detail {
namespace {

constexpr double kTolerance = 1e-7;  // the engine's tolerance of == and !=

// The text is pasted into instruction names. Mod, And and Or have none because evalInto spells mod
// out as a loop, and condFalse and condTrue turn the other two into jumps.
const char* opText(Op op) {
  switch (op) {
    case Op::Assign:
      return "=";
    case Op::Add:
      return "+=";
    case Op::Sub:
      return "-=";
    case Op::Mul:
      return "*=";
    case Op::Div:
      return "/=";
    case Op::Eq:
      return "==";
    case Op::Ne:
      return "!=";
    case Op::Lt:
      return "<";
    case Op::Gt:
      return ">";
    case Op::Le:
      return "<=";
    case Op::Ge:
      return ">=";
    case Op::Mod:
    case Op::And:
    case Op::Or:
      break;
  }
  return "?";
}

// Status shares CHAN with Channel; eval never passes it on as a register but reads the channel
// into a temporary and adds 143. Beat is read through V=BEAT.
const char* regText(Reg r) {
  switch (r) {
    case Reg::Time:
      return "TIME";
    case Reg::Channel:
    case Reg::Status:
      return "CHAN";
    case Reg::Note:
      return "NOTE";
    case Reg::Velocity:
      return "VEL";
    case Reg::Data:
      return "DATA";
    case Reg::Beat:
      break;
  }
  return "?";
}

// The opposite test, for jumping when a condition fails: a < b fails when a >= b holds. flip
// instead keeps the meaning and swaps the sides.
Op negate(Op op) {
  switch (op) {
    case Op::Eq:
      return Op::Ne;
    case Op::Ne:
      return Op::Eq;
    case Op::Lt:
      return Op::Ge;
    case Op::Ge:
      return Op::Lt;
    case Op::Gt:
      return Op::Le;
    case Op::Le:
      return Op::Gt;
    default:
      return op;
  }
}

// For operands that have changed places: 60 < note becomes note > 60. Equality reads the same both
// ways.
Op flip(Op op) {
  switch (op) {
    case Op::Lt:
      return Op::Gt;
    case Op::Gt:
      return Op::Lt;
    case Op::Le:
      return Op::Ge;
    case Op::Ge:
      return Op::Le;
    default:
      return op;
  }
}

ExprPtr number(float v, int column) {
  auto e = std::make_unique<Expr>();
  e->k = Expr::K::Num;
  e->num = v;
  e->column = column;
  return e;
}

bool truthy(float v) {
  return std::fabs(static_cast<double>(v)) > kTolerance;
}

std::string str(int v) {
  return std::to_string(v);
}

}  // namespace

// Only == and != use the tolerance; the ordered tests are exact. For 5e-8 against 0, == holds
// because the difference is below 1e-7, and > holds as well.
bool foldComparison(Op op, float fa, float fb) {
  const double a = static_cast<double>(fa), b = static_cast<double>(fb);
  switch (op) {
    case Op::Eq:
      return std::fabs(a - b) < kTolerance;
    case Op::Ne:
      return std::fabs(a - b) > kTolerance;
    case Op::Lt:
      return a < b;
    case Op::Gt:
      return a > b;
    case Op::Le:
      return a <= b;
    case Op::Ge:
      return a >= b;
    default:
      return false;
  }
}

// As the variable instructions compute: in double, stored as a float; a
// division by (nearly) nothing leaves the left side.
float foldArithmetic(Op op, float fa, float fb) {
  const double a = static_cast<double>(fa), b = static_cast<double>(fb);
  switch (op) {
    case Op::Add:
      return static_cast<float>(a + b);
    case Op::Sub:
      return static_cast<float>(a - b);
    case Op::Mul:
      return static_cast<float>(a * b);
    case Op::Div:
      return std::fabs(b) > kTolerance ? static_cast<float>(a / b) : fa;
    case Op::Mod: {
      // As the loop compiled for mod computes it, step by step, when that is short.
      if (!(b > 0) || !std::isfinite(a)) return fa;
      // The quotient bounds the number of rounds. 14 mod 12 subtracts once and gives 2; -5 mod 12
      // adds once and gives 7. Repeated float steps can round differently from the single formula
      // used for larger quotients.
      if (std::fabs(a / b) < 1e5) {
        float t = fa;
        while (t >= fb) t = static_cast<float>(static_cast<double>(t) - b);
        while (t < 0) t = static_cast<float>(static_cast<double>(t) + b);
        return t;
      }
      return static_cast<float>(a - b * std::floor(a / b));
    }
    case Op::And:
      return truthy(fa) && truthy(fb) ? 1.0f : 0.0f;
    case Op::Or:
      return truthy(fa) || truthy(fb) ? 1.0f : 0.0f;
    default:
      return foldComparison(op, fa, fb) ? 1.0f : 0.0f;
  }
}

// --- parsing ---

ExprPtr Compiler::expression() {
  // Each level calls the next tighter one: or, and, not, comparison, additive, term, unary,
  // primary. Callers pass a null result straight up without reporting a second error.
  return orExpr();
}

ExprPtr Compiler::orExpr() {
  ExprPtr a = andExpr();
  while (a && atName("or")) {
    take();
    ExprPtr b = andExpr();
    if (!b) return nullptr;
    auto e = std::make_unique<Expr>();
    e->k = Expr::K::Bin;
    e->op = Op::Or;
    e->column = a->column;
    // Only two constants fold. A constant beside a runtime value stays in the tree, and condFalse
    // or condTrue settles it when code is emitted.
    if (a->k == Expr::K::Num && b->k == Expr::K::Num) {
      a = number(foldArithmetic(Op::Or, a->num, b->num), a->column);
      continue;
    }
    e->a = std::move(a);
    e->b = std::move(b);
    a = std::move(e);
  }
  return a;
}

ExprPtr Compiler::andExpr() {
  ExprPtr a = notExpr();
  while (a && atName("and")) {
    take();
    ExprPtr b = notExpr();
    if (!b) return nullptr;
    if (a->k == Expr::K::Num && b->k == Expr::K::Num) {
      a = number(foldArithmetic(Op::And, a->num, b->num), a->column);
      continue;
    }
    auto e = std::make_unique<Expr>();
    e->k = Expr::K::Bin;
    e->op = Op::And;
    e->column = a->column;
    e->a = std::move(a);
    e->b = std::move(b);
    a = std::move(e);
  }
  return a;
}

ExprPtr Compiler::notExpr() {
  if (atName("not")) {
    const int column = take().column;
    // Recursion allows not before another not. The comparison is read further in, so not a == b
    // means not (a == b).
    ExprPtr a = notExpr();
    if (!a) return nullptr;
    if (a->k == Expr::K::Num) return number(truthy(a->num) ? 0.0f : 1.0f, column);
    auto e = std::make_unique<Expr>();
    e->k = Expr::K::Not;
    e->column = column;
    e->a = std::move(a);
    return e;
  }
  return comparison();
}

ExprPtr Compiler::comparison() {
  ExprPtr a = additive();
  if (!a) return nullptr;
  static constexpr std::pair<std::string_view, Op> kOps[] = {
      {"==", Op::Eq}, {"!=", Op::Ne}, {"<", Op::Lt}, {">", Op::Gt}, {"<=", Op::Le}, {">=", Op::Ge}};
  if (atSymbol("=")) {
    error(peek().column, "use == to compare ('=' assigns)");
    return nullptr;
  }
  for (const auto& [text, op] : kOps) {
    if (!atSymbol(text)) continue;
    take();
    ExprPtr b = additive();
    if (!b) return nullptr;
    // A second comparison operator right after the first is an error, not a test of the first
    // result, 1 or 0, against the next operand.
    for (const auto& [again, unused] : kOps) {
      (void)unused;
      if (atSymbol(again)) {
        error(peek().column, "comparisons do not chain: write a < b and b < c");
        return nullptr;
      }
    }
    if (a->k == Expr::K::Num && b->k == Expr::K::Num)
      return number(foldComparison(op, a->num, b->num) ? 1.0f : 0.0f, a->column);
    auto e = std::make_unique<Expr>();
    e->k = Expr::K::Bin;
    e->op = op;
    e->column = a->column;
    e->a = std::move(a);
    e->b = std::move(b);
    return e;
  }
  return a;
}

ExprPtr Compiler::additive() {
  ExprPtr a = term();
  while (a && (atSymbol("+") || atSymbol("-"))) {
    const Op op = take().text == "+" ? Op::Add : Op::Sub;
    ExprPtr b = term();
    if (!b) return nullptr;
    if (a->k == Expr::K::Num && b->k == Expr::K::Num) {
      a = number(foldArithmetic(op, a->num, b->num), a->column);
      continue;
    }
    auto e = std::make_unique<Expr>();
    e->k = Expr::K::Bin;
    e->op = op;
    e->column = a->column;
    e->a = std::move(a);
    e->b = std::move(b);
    a = std::move(e);
  }
  return a;
}

ExprPtr Compiler::term() {
  ExprPtr a = unary();
  while (a && (atSymbol("*") || atSymbol("/") || atName("mod"))) {
    const Token t = take();
    const Op op = t.text == "*" ? Op::Mul : t.text == "/" ? Op::Div : Op::Mod;
    ExprPtr b = unary();
    if (!b) return nullptr;
    // evalInto writes the divisor into its mod loop as a literal, and a step of zero could keep
    // that loop running for ever. The negated test also refuses NaN.
    if (op == Op::Mod && (b->k != Expr::K::Num || !(b->num > 0))) {
      error(b->column, "mod takes a positive constant on its right, such as 'note mod 12'");
      return nullptr;
    }
    if (a->k == Expr::K::Num && b->k == Expr::K::Num) {
      a = number(foldArithmetic(op, a->num, b->num), a->column);
      // Two numbers that fit a float can give a result that does not, such as 1e30 * 1e30.
      if (!std::isfinite(a->num)) {
        error(a->column, "this constant is too large for a 32-bit float");
        return nullptr;
      }
      continue;
    }
    auto e = std::make_unique<Expr>();
    e->k = Expr::K::Bin;
    e->op = op;
    e->column = a->column;
    e->a = std::move(a);
    e->b = std::move(b);
    a = std::move(e);
  }
  return a;
}

ExprPtr Compiler::unary() {
  if (atSymbol("-")) {
    const int column = take().column;
    ExprPtr a = unary();
    if (!a) return nullptr;
    if (a->k == Expr::K::Num) return number(-a->num, column);
    auto e = std::make_unique<Expr>();
    e->k = Expr::K::Neg;
    e->column = column;
    e->a = std::move(a);
    return e;
  }
  if (atSymbol("+")) take();
  return primary();
}

// primary asks here before it looks up symbols, so these names win over a variable called the
// same.
std::optional<Reg> Compiler::registerName(const std::string& n) const {
  if (n == "time") return Reg::Time;
  if (n == "channel" || n == "chan") return Reg::Channel;
  if (n == "status") return Reg::Status;
  if (n == "note" || n == "data1") return Reg::Note;
  if (n == "velocity" || n == "vel" || n == "data2") return Reg::Velocity;
  if (n == "data" || n == "data3") return Reg::Data;
  if (n == "beat") return Reg::Beat;
  return std::nullopt;
}

// Searches the last scope first and the globals at the end, so a later scope hides an earlier one.
// The pointer leads into the table and is good only while that entry exists.
const Symbol* Compiler::lookup(const std::string& name) const {
  for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
    const auto found = it->find(name);
    if (found != it->end()) return &found->second;
  }
  const auto found = globals_.find(name);
  return found == globals_.end() ? nullptr : &found->second;
}

ExprPtr Compiler::primary() {
  const Token t = take();
  auto e = std::make_unique<Expr>();
  e->column = t.column;
  switch (t.kind) {
    case Tok::Number:
      // Checked before the cast, since converting a double outside the float range is undefined.
      // The negated form makes NaN fail too.
      if (!(std::fabs(t.number) <= static_cast<double>(FLT_MAX))) {
        error(t.column, "this number is too large for a 32-bit float");
        return nullptr;
      }
      return number(static_cast<float>(t.number), t.column);
    case Tok::Text:
      error(t.column, "a text cannot stand in an expression");
      return nullptr;
    case Tok::End:
      error(t.column, "expected a value");
      return nullptr;
    case Tok::Symbol:
      if (t.text == "(") {
        ExprPtr inner = expression();
        if (!inner) return nullptr;
        if (!expectSymbol(")", "to close the parenthesis")) return nullptr;
        return inner;
      }
      error(t.column, std::string("expected a value, not '") + t.text + "'");
      return nullptr;
    case Tok::Name:
      break;
  }
  if (t.text == "not") {
    // Reached when not follows an operator. It takes only a unary, so 3 + not a == b means (3 +
    // not a) == b, whereas a leading not covers the whole comparison.
    ExprPtr a = unary();
    if (!a) return nullptr;
    if (a->k == Expr::K::Num) return number(truthy(a->num) ? 0.0f : 1.0f, t.column);
    e->k = Expr::K::Not;
    e->a = std::move(a);
    return e;
  }
  if (const auto r = registerName(t.text)) {
    e->k = Expr::K::Reg;
    e->reg = *r;
    return e;
  }
  if (t.text == "getharm") {
    if (!expectSymbol("(", "after getharm")) return nullptr;
    const Token h = take();
    const Symbol* s = h.kind == Tok::Name ? lookup(h.text) : nullptr;
    if (s == nullptr || s->k != Symbol::K::Harmony) {
      error(h.column, "getharm takes a harmony first: getharm(HARMONY, DEGREE)");
      return nullptr;
    }
    if (!expectSymbol(",", "between the harmony and the degree")) return nullptr;
    ExprPtr degree = expression();
    if (!degree) return nullptr;
    if (!expectSymbol(")", "after the degree")) return nullptr;
    e->k = Expr::K::GetHarm;
    e->var = s->var;
    e->b = std::move(degree);
    return e;
  }
  const Symbol* s = lookup(t.text);
  if (s == nullptr) {
    error(t.column, std::string("unknown name '") + t.text + "'");
    return nullptr;
  }
  switch (s->k) {
    case Symbol::K::Const:
      return number(s->value, t.column);
    case Symbol::K::Var:
    case Symbol::K::Setting:
      e->k = Expr::K::Var;
      e->var = s->var;
      return e;
    case Symbol::K::Harmony: {
      if (!expectSymbol(".", "and key or root after a harmony's name")) return nullptr;
      const Token f = take();
      if (f.text != "key" && f.text != "root") {
        error(f.column, "a harmony has two parts: .key and .root");
        return nullptr;
      }
      e->k = Expr::K::Var;
      // A harmony occupies two neighbouring variables, key first: for one at V10, .key is V10 and
      // .root is V11.
      e->var = s->var + (f.text == "root" ? 1 : 0);
      return e;
    }
    case Symbol::K::Array: {
      if (!expectSymbol("[", "and an index after an array's name")) return nullptr;
      ExprPtr index = expression();
      if (!index) return nullptr;
      if (!expectSymbol("]", "after the index")) return nullptr;
      if (index->k == Expr::K::Num) {
        // The fraction is cut before the range check: in an array of 4 at V10, index 2.7 becomes
        // V12, -0.5 counts as 0, and 4 is an error.
        const double i = std::trunc(static_cast<double>(index->num));
        if (i < 0 || i >= s->size) {
          error(index->column, std::string("index ") + numberText(index->num) + " is outside " +
                                   s->shown + std::string("[0..") + str(s->size - 1) + "]");
          return nullptr;
        }
        e->k = Expr::K::Var;
        e->var = s->var + static_cast<int>(i);
        return e;
      }
      e->k = Expr::K::Elem;
      e->var = s->var;
      e->size = s->size;
      e->a = std::move(index);
      return e;
    }
  }
  return nullptr;
}

std::optional<float> Compiler::constantExpression(std::string_view what) {
  const int column = peek().column;
  ExprPtr e = expression();
  if (!e) return std::nullopt;
  if (e->k != Expr::K::Num) {
    error(column,
          std::string("expected ") + std::string(what) + ": a value known before the effect runs");
    return std::nullopt;
  }
  return e->num;
}

// --- code ---

int Compiler::allocate(int count, int column, std::string note) {
  const int first = nextVar_;
  // Named variables grow up from nextVar_ while temporaries grow down from V4999. With nextVar_
  // 4990, count 8 and tempsMax_ 5, the last variable would be V4997 but the limit is V4994, so 3
  // more are reported as needed.
  if (first + count - 1 > 4999 - tempsMax_) {
    error(column, std::string("out of variables: an effect has V0..V4999, and this needs ") +
                      str(first + count - 1 + tempsMax_ - 4999) + " more");
    // A number comes back even after the error, so compiling can go on; nextVar_ stays where it
    // was and no note is recorded.
    return 4999 - tempsMax_;
  }
  nextVar_ += count;
  varNotes_.push_back(VarNote{first, count, std::move(note)});
  return first;
}

// Hands out V4999, then V4998, and so on downwards. tempsInUse_ has to be lowered by whoever is
// done with the results; tempsMax_ keeps the peak, which allocate stays clear of.
int Compiler::temp() {
  ++tempsInUse_;
  if (tempsInUse_ > tempsMax_) {
    tempsMax_ = tempsInUse_;
    if (5000 - tempsMax_ < nextVar_)
      error(1, "out of variables for the intermediate results of this statement");
  }
  return std::max(5000 - tempsInUse_, 0);
}

// The flag marks a test. A test decides whether the very next instruction runs, so nothing may be
// emitted between the two.
void Compiler::emit(std::string text, bool comparison) {
  Line l;
  l.k = Line::K::Instruction;
  l.text = std::move(text);
  l.source = lineNo_;
  l.comparison = comparison;
  out_->push_back(std::move(l));
}

void Compiler::emitLabel(const std::string& label) {
  Line l;
  l.k = Line::K::Label;
  l.text = std::string("LABEL ") + label;
  l.source = lineNo_;
  out_->push_back(std::move(l));
}

// One serial serves all kinds, so _MOD1 may be followed by _FALSE2 and the number is not reused.
// The label is only named here; emitLabel places it.
std::string Compiler::newLabel(std::string_view kind) {
  std::string label = "_";
  label += kind;
  label += str(++labelSerial_);
  return label;
}

// Says whether computing e may look at var, erring toward yes: an element with a runtime index
// counts for its whole array, and getharm for both key and root. evalInto asks this before it
// overwrites var.
bool Compiler::reads(const Expr& e, int var) const {
  switch (e.k) {
    case Expr::K::Num:
    case Expr::K::Reg:
      return false;
    case Expr::K::Var:
      return e.var == var;
    case Expr::K::Elem:
      return (var >= e.var && var < e.var + e.size) || reads(*e.a, var);
    case Expr::K::GetHarm:
      return var == e.var || var == e.var + 1 || reads(*e.b, var);
    case Expr::K::Neg:
    case Expr::K::Not:
      return reads(*e.a, var);
    case Expr::K::Bin:
      return reads(*e.a, var) || reads(*e.b, var);
  }
  return true;
}

// Leaves the number of a variable, not its value, in a temporary: for an array at V20 and index 3
// it holds 23. The index is copied first, since adding the base in place would spoil the variable
// it came from.
Val Compiler::elementIndex(const Expr& e) {
  const int t = temp();
  evalInto(t, *e.a);
  if (e.var != 0) emit(std::string("V+= ") + str(t) + " " + str(e.var));
  Val v;
  v.k = Val::K::Ind;
  v.var = t;
  return v;
}

// Returns where a value can be found; constants, variables and registers other than Status and
// Beat cost no instruction. A Var result may be a named variable, so callers must not write to it.
Val Compiler::eval(const Expr& e) {
  Val v;
  switch (e.k) {
    case Expr::K::Num:
      v.k = Val::K::Const;
      v.c = e.num;
      return v;
    case Expr::K::Var:
      v.k = Val::K::Var;
      v.var = e.var;
      return v;
    case Expr::K::Reg:
      if (e.reg == Reg::Status) {
        v.k = Val::K::Var;
        v.var = temp();
        emit(std::string("V=CHAN ") + str(v.var));
        emit(std::string("V+= ") + str(v.var) + " 143");
        return v;
      }
      if (e.reg == Reg::Beat) {
        v.k = Val::K::Var;
        v.var = temp();
        emit(std::string("V=BEAT ") + str(v.var));
        return v;
      }
      v.k = Val::K::Reg;
      v.reg = e.reg;
      return v;
    case Expr::K::Elem:
      return elementIndex(e);
    case Expr::K::GetHarm: {
      const Val d = eval(*e.b);
      const int dv = d.k == Val::K::Var ? d.var : materialize(d);
      v.k = Val::K::Var;
      v.var = temp();
      emit(std::string("GETHARM ") + str(e.var) + " " + str(dv) + " " + str(v.var));
      return v;
    }
    case Expr::K::Neg:
    case Expr::K::Bin:
      // This relies on the order of Op: arithmetic operators up to Mod, the comparisons, And and
      // Or after it.
      if (e.k == Expr::K::Neg || e.op <= Op::Mod) {
        v.k = Val::K::Var;
        v.var = temp();
        // The temporary is new, so e cannot read it and evalInto builds the value in place. That
        // keeps the two methods from calling each other for ever when evalInto hands e to eval.
        evalInto(v.var, e);
        return v;
      }
      [[fallthrough]];
    case Expr::K::Not: {
      // A truth value: 1 when it holds, else 0.
      v.k = Val::K::Var;
      v.var = temp();
      // The 0 goes in first and V= 1 stands directly behind the test, so the 1 is written only
      // when the test holds.
      emit(std::string("V= ") + str(v.var) + " 0");
      if (e.k == Expr::K::Bin && isComparison(e.op)) {
        const Val a = eval(*e.a);
        const Val b = eval(*e.b);
        emit(comparisonText(e.op, a, b), true);
      } else {
        // And, or and not may need several tests, so they jump past V= 1 when the whole is false.
        const std::string skip = newLabel("FALSE");
        condFalse(e, skip);
        emit(std::string("V= ") + str(v.var) + " 1");
        emitLabel(skip);
        return v;
      }
      emit(std::string("V= ") + str(v.var) + " 1");
      return v;
    }
  }
  return v;
}

void Compiler::evalInto(int var, const Expr& e) {
  // The left side is built in var before the right side is read, so the right side must not use
  // var. x = x + 1 becomes a single V+= on x; x = 1 - x goes through a temporary t: V= t 1, V-=V t
  // x, V=V x t.
  if (e.k == Expr::K::Bin && e.op <= Op::Mod && !reads(*e.b, var)) {
    evalInto(var, *e.a);
    // Two loops bring var into range: the first subtracts m until the value is below m, the second
    // adds m until it is at least 0. Each GOTO behind a test runs only when that test holds.
    // foldArithmetic repeats these steps, so the two must change together.
    if (e.op == Op::Mod) {
      const std::string x = str(var), m = numberText(e.b->num);
      const std::string down = newLabel("MOD"), up = newLabel("MOD"), done = newLabel("MOD");
      emitLabel(down);
      emit(std::string("V< ") + x + " " + m, true);
      emit(std::string("GOTO ") + up);
      emit(std::string("V-= ") + x + " " + m);
      emit(std::string("GOTO ") + down);
      emitLabel(up);
      emit(std::string("V>= ") + x + " 0", true);
      emit(std::string("GOTO ") + done);
      emit(std::string("V+= ") + x + " " + m);
      emit(std::string("GOTO ") + up);
      emitLabel(done);
      return;
    }
    applyToVar(var, e.op, eval(*e.b));
    return;
  }
  // Negation is 0 minus the operand. var is cleared first, so x = -x has to go through a temporary
  // instead.
  if (e.k == Expr::K::Neg && !reads(*e.a, var)) {
    emit(std::string("V= ") + str(var) + " 0");
    applyToVar(var, Op::Sub, eval(*e.a));
    return;
  }
  const Val v = eval(e);
  if (v.k == Val::K::Var && v.var == var) return;
  applyToVar(var, Op::Assign, v);
}

// A value already in a variable is not copied, so the number returned may belong to a named
// variable: read it, do not write it.
int Compiler::materialize(const Val& v) {
  if (v.k == Val::K::Var) return v.var;
  const int t = temp();
  applyToVar(t, Op::Assign, v);
  return t;
}

// The ending of the instruction's name tells where the operand lives: nothing for a constant, V
// for a variable, VV for a variable whose number is held in another, or a register's name. Adding
// V40 to V12 gives V+=V 12 40.
void Compiler::applyToVar(int var, Op op, const Val& v) {
  const std::string x = str(var);
  switch (v.k) {
    case Val::K::Const:
      emit(std::string("V") + opText(op) + " " + x + " " + numberText(v.c));
      return;
    case Val::K::Var:
      emit(std::string("V") + opText(op) + "V " + x + " " + str(v.var));
      return;
    case Val::K::Ind:
      emit(std::string("V") + opText(op) + "VV " + x + " " + str(v.var));
      return;
    case Val::K::Reg:
      emit(std::string("V") + opText(op) + regText(v.reg) + " " + x);
      return;
  }
}

// indexVar holds the number of the target, as elementIndex leaves it. Constants and registers on
// the right pass through materialize, whose copy is emitted before this instruction.
void Compiler::applyToInd(int indexVar, Op op, const Val& v) {
  const std::string x = str(indexVar);
  if (v.k == Val::K::Ind) {
    emit(std::string("VV") + opText(op) + "VV " + x + " " + str(v.var));
    return;
  }
  emit(std::string("VV") + opText(op) + "V " + x + " " + str(materialize(v)));
}

void Compiler::applyToReg(Reg r, Op op, const Val& v, int column) {
  (void)column;
  if (v.k == Val::K::Const) {
    emit(std::string(regText(r)) + opText(op) + " " + numberText(v.c));
    return;
  }
  emit(std::string(regText(r)) + opText(op) + "V " + str(materialize(v)));
}

// Besides building the text this may emit copies through materialize. As an argument of emit it
// runs first, so those copies land ahead of the test and not between it and its GOTO.
std::string Compiler::comparisonText(Op op, Val a, Val b) {
  // The channel register compares by its own rules: compare its value instead.
  if (a.k == Val::K::Reg && a.reg == Reg::Channel) a = Val{Val::K::Var, 0, materialize(a)};
  if (b.k == Val::K::Reg && b.reg == Reg::Channel) b = Val{Val::K::Var, 0, materialize(b)};
  // Constants are written only on the right, so the sides change places: 60 < note comes out as
  // NOTE> 60. With two constants the left one moves into a temporary.
  if (a.k == Val::K::Const) {
    if (b.k == Val::K::Const) {
      a = Val{Val::K::Var, 0, materialize(a)};
    } else {
      std::swap(a, b);
      op = flip(op);
    }
  }
  const std::string o = opText(op);
  switch (a.k) {
    case Val::K::Var: {
      const std::string x = str(a.var);
      switch (b.k) {
        case Val::K::Const:
          return "V" + o + " " + x + " " + numberText(b.c);
        case Val::K::Var:
          return "V" + o + "V " + x + " " + str(b.var);
        case Val::K::Ind:
          return "V" + o + "VV " + x + " " + str(b.var);
        case Val::K::Reg:
          return "V" + o + regText(b.reg) + " " + x;
      }
      break;
    }
    case Val::K::Ind: {
      const std::string x = str(a.var);
      if (b.k == Val::K::Ind) return "VV" + o + "VV " + x + " " + str(b.var);
      return "VV" + o + "V " + x + " " + str(materialize(b));
    }
    case Val::K::Reg: {
      if (b.k == Val::K::Const) return regText(a.reg) + o + " " + numberText(b.c);
      return regText(a.reg) + o + "V " + str(materialize(b));
    }
    case Val::K::Const:
      break;
  }
  return "?";
}

// Jumps to label when the comparison comes out as whenTrue. To jump on false the test itself is
// negated: leaving when note < 60 fails gives NOTE>= 60, then GOTO.
void Compiler::branchOnComparison(const Expr& e, bool whenTrue, const std::string& label) {
  const Val a = eval(*e.a);
  const Val b = eval(*e.b);
  if (a.k == Val::K::Const && b.k == Val::K::Const) {
    if (foldComparison(e.op, a.c, b.c) == whenTrue) emit(std::string("GOTO ") + label);
    return;
  }
  emit(comparisonText(whenTrue ? e.op : negate(e.op), a, b), true);
  emit(std::string("GOTO ") + label);
}

// Goes to label when e is false and falls through when it is true; condTrue is the mirror image,
// and each calls the other for not. Operands are tested left to right, stopping once the answer is
// certain.
void Compiler::condFalse(const Expr& e, const std::string& label) {
  if (e.k == Expr::K::Bin && isComparison(e.op)) return branchOnComparison(e, false, label);
  if (e.k == Expr::K::Bin && e.op == Op::And) {
    condFalse(*e.a, label);
    condFalse(*e.b, label);
    return;
  }
  if (e.k == Expr::K::Bin && e.op == Op::Or) {
    // A true left side settles the or, so it hops over the right side's test; label is reached
    // only if both are false.
    const std::string yes = newLabel("OR");
    condTrue(*e.a, yes);
    condFalse(*e.b, label);
    emitLabel(yes);
    return;
  }
  if (e.k == Expr::K::Not) return condTrue(*e.a, label);
  if (e.k == Expr::K::Num) {
    if (!truthy(e.num)) emit(std::string("GOTO ") + label);
    return;
  }
  emit(comparisonText(Op::Eq, eval(e), Val{}), true);
  emit(std::string("GOTO ") + label);
}

void Compiler::condTrue(const Expr& e, const std::string& label) {
  if (e.k == Expr::K::Bin && isComparison(e.op)) return branchOnComparison(e, true, label);
  if (e.k == Expr::K::Bin && e.op == Op::Or) {
    condTrue(*e.a, label);
    condTrue(*e.b, label);
    return;
  }
  if (e.k == Expr::K::Bin && e.op == Op::And) {
    // A false left side settles the and, but it must land just behind it and not at label, because
    // falling through means false here.
    const std::string no = newLabel("AND");
    condFalse(*e.a, no);
    condTrue(*e.b, label);
    emitLabel(no);
    return;
  }
  if (e.k == Expr::K::Not) return condFalse(*e.a, label);
  if (e.k == Expr::K::Num) {
    if (truthy(e.num)) emit(std::string("GOTO ") + label);
    return;
  }
  emit(comparisonText(Op::Ne, eval(e), Val{}), true);
  emit(std::string("GOTO ") + label);
}

}  // namespace quavette::xpl::detail

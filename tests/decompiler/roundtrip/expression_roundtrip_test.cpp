// Random expression trees are rendered through the operator operations and
// read back by a small precedence-climbing parser with Luau's grammar: the
// tree read back must be the tree that was built. A missing parenthesis
// changes the tree; a needless one does not, so only wrong texts fail.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "decompiler/expr/condition_tree.h"
#include "decompiler/expr/expr_test_values.h"
#include "decompiler/expr/logic_layout.h"
#include "decompiler/expr/value.h"

namespace mordwyn::decompiler::roundtrip {
namespace {

// Parentheses have no kind of their own, so grouping shows up only as nesting. The order of kids
// carries meaning: callee then arguments for "call", base then key for "index", condition,
// then-value and else-value for "if".
struct Node {
  std::string kind;  // "atom", "field", "index", "call", "un", "bin", "if"
  std::string text;  // the atom's token, the field name or the operator
  std::vector<Node> kids;
};

Node atom(std::string t) { return Node{"atom", std::move(t), {}}; }
Node un(std::string op, Node a) { return Node{"un", std::move(op), {std::move(a)}}; }
Node bin(std::string op, Node a, Node b) { return Node{"bin", std::move(op), {std::move(a), std::move(b)}}; }

// "and" and "or" chains are associative in value, so they print flattened.
void flatten(const Node& n, const std::string& op, std::vector<const Node*>& out) {
  // The operator must match exactly, so an "and" inside an "or" chain stays one entry. The
  // pointers collected lead into n's own tree and are good only while that tree lives unchanged.
  if (n.kind == "bin" && n.text == op) {
    flatten(n.kids[0], op, out);
    flatten(n.kids[1], op, out);
  } else {
    out.push_back(&n);
  }
}

// This text is what both tests compare. "(a and b) and c" and "a and (b and c)" both give "(bin
// and a b c)", while ".." and arithmetic keep their nesting, because regrouping those can change
// the result.
std::string show(const Node& n) {
  if (n.kind == "atom") return n.text;
  std::vector<const Node*> kids;
  if (n.kind == "bin" && (n.text == "and" || n.text == "or")) {
    flatten(n, n.text, kids);
  } else {
    for (const Node& k : n.kids) kids.push_back(&k);
  }
  std::string s = "(" + n.kind + (n.text.empty() ? "" : " " + n.text);
  for (const Node* k : kids) s += " " + show(*k);
  return s + ")";
}

// The constructor splits the whole text into tokens, then parseAll() walks them with pos_ and one
// token of lookahead. src_ is a view, so the text must outlive the parser; the returned tree owns
// its strings.
class Parser {
 public:
  explicit Parser(std::string_view src) : src_(src) { tokenize(); }

  Node parseAll() {
    Node n = expr(0);
    // expr() simply stops at a token it cannot use, so without this check "a b" would pass as
    // plain "a".
    if (pos_ != toks_.size()) fail("trailing token " + toks_[pos_]);
    return n;
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw std::runtime_error(why + " in: " + std::string(src_));
  }

  void tokenize() {
    std::size_t i = 0;
    auto isName = [](char c, bool first) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (!first && c >= '0' && c <= '9');
    };
    while (i < src_.size()) {
      char c = src_[i];
      if (c == ' ' || c == '\n') {
        ++i;
        continue;
      }
      std::size_t start = i;
      // Luau starts a comment at "--", so a negation printed directly against another minus must
      // fail here instead of reading as two operators.
      if (src_.substr(i, 2) == "--") fail("comment");
      if (isName(c, true)) {
        while (i < src_.size() && isName(src_[i], false)) ++i;
      } else if (c >= '0' && c <= '9') {
        while (i < src_.size() && ((src_[i] >= '0' && src_[i] <= '9') || src_[i] == '.')) ++i;
        // The exponent and its sign belong to the number. Without this, "1e+16" would fall apart
        // into "1", "e", "+" and "16".
        if (i < src_.size() && (src_[i] == 'e' || src_[i] == 'E')) {
          ++i;
          if (i < src_.size() && (src_[i] == '+' || src_[i] == '-')) ++i;
          while (i < src_.size() && src_[i] >= '0' && src_[i] <= '9') ++i;
        }
      } else if (c == '"' || c == '\'') {
        ++i;
        while (i < src_.size() && src_[i] != c) i += src_[i] == '\\' ? 2 : 1;
        // An escape skips two characters, so a backslash at the very end can push i past the size;
        // hence >= and not ==.
        if (i >= src_.size()) fail("unterminated string");
        ++i;
      } else {
        // The first match wins, so a longer operator must stand before its own prefixes: "..."
        // before ".." before ".", and "//" before "/".
        static const char* const ops[] = {"...", "..", "==", "~=", "<=", ">=", "//", "<", ">", "+", "-", "*",
                                          "/",   "%",  "^",  "#",  "(",  ")",  "[",  "]", ",", ".", "{", "}"};
        bool found = false;
        for (const char* op : ops) {
          if (src_.substr(i).starts_with(op)) {
            i += std::string_view(op).size();
            found = true;
            break;
          }
        }
        if (!found) fail(std::string("bad character ") + c);
      }
      // String tokens keep their quotes, which is how simple() tells the literal "nil" in quotes
      // from the word nil.
      toks_.emplace_back(src_.substr(start, i - start));
    }
  }

  const std::string& peek() const {
    // No token can equal this marker, since "<" is split off on its own. Callers can therefore
    // compare peek() with any operator at the end of the text and get a plain mismatch.
    static const std::string end = "<end>";
    return pos_ < toks_.size() ? toks_[pos_] : end;
  }
  std::string take() {
    if (pos_ >= toks_.size()) fail("unexpected end");
    return toks_[pos_++];
  }
  void expect(const std::string& t) {
    if (take() != t) fail("expected " + t);
  }

  // Luau's binary priorities (left, right); right-associative operators bind less on the right.
  static bool binaryPriority(const std::string& op, int& left, int& right) {
    // An operator is taken when its left number exceeds the current limit, and its right number
    // becomes the limit for its right operand. Equal numbers group to the left; 9 and 8 for "..",
    // or 14 and 13 for "^", group to the right.
    struct P {
      const char* op;
      int l, r;
    };
    static const P table[] = {{"or", 1, 1},   {"and", 2, 2},  {"==", 3, 3}, {"~=", 3, 3}, {"<", 3, 3},
                              {"<=", 3, 3},   {">", 3, 3},    {">=", 3, 3}, {"..", 9, 8}, {"+", 10, 10},
                              {"-", 10, 10},  {"*", 11, 11},  {"/", 11, 11}, {"//", 11, 11}, {"%", 11, 11},
                              {"^", 14, 13}};
    for (const P& p : table)
      if (op == p.op) {
        left = p.l;
        right = p.r;
        return true;
      }
    return false;
  }
  // Lies between "*" at 11 and "^" at 14, so "-x ^ 2" negates the power while "-a * b" multiplies
  // the negated a.
  static constexpr int kUnaryPriority = 12;

  // Reads one operand, then extends it with each operator that binds tighter than limit. In "a - b
  // - c" the right operand is read with limit 10, the second "-" has left 10 and is refused there,
  // so the outer loop takes it and yields (a - b) - c.
  Node expr(int limit) {
    Node left;
    const std::string& t = peek();
    if (t == "not" || t == "-" || t == "#") {
      std::string op = take();
      left = un(op, expr(kUnaryPriority));
    } else {
      left = simple();
    }
    int lp = 0, rp = 0;
    while (binaryPriority(peek(), lp, rp) && lp > limit) {
      std::string op = take();
      Node right = expr(rp);
      left = bin(op, std::move(left), std::move(right));
    }
    return left;
  }

  // Expects "if" or "elseif" to be consumed already. An "elseif" becomes a nested "if" node in the
  // else position, the same tree as "else if", and no "end" is read because this is an expression.
  Node ifTail() {
    Node cond = expr(0);
    expect("then");
    Node then = expr(0);
    std::string k = take();
    Node otherwise;
    if (k == "elseif") {
      otherwise = ifTail();
    } else if (k == "else") {
      otherwise = expr(0);
    } else {
      fail("expected else");
    }
    return Node{"if", "", {std::move(cond), std::move(then), std::move(otherwise)}};
  }

  Node simple() {
    const std::string t = take();
    // An if-expression and the literals below return before the suffix loop, so they take an index
    // or call only when parenthesized.
    if (t == "if") return ifTail();
    if (t == "nil" || t == "true" || t == "false" || t == "..." || (t[0] >= '0' && t[0] <= '9') || t[0] == '"' ||
        t[0] == '\'')
      return atom(t);
    Node base;
    if (t == "(") {
      // The inner tree is returned bare, so needless parentheses leave no trace and needed ones
      // show as a different nesting.
      base = expr(0);
      expect(")");
    } else if ((t[0] >= 'a' && t[0] <= 'z') || (t[0] >= 'A' && t[0] <= 'Z') || t[0] == '_') {
      static const char* const reserved[] = {"and", "or", "not", "then", "else", "elseif", "end", "function"};
      for (const char* r : reserved)
        if (t == r) fail("reserved word " + t);
      base = atom(t);
    } else {
      fail("unexpected " + t);
    }
    for (;;) {
      if (peek() == ".") {
        take();
        base = Node{"field", take(), {std::move(base)}};
      } else if (peek() == "[") {
        take();
        Node key = expr(0);
        expect("]");
        base = Node{"index", "", {std::move(base), std::move(key)}};
      } else if (peek() == "(") {
        take();
        Node c{"call", "", {std::move(base)}};
        if (peek() != ")") {
          c.kids.push_back(expr(0));
          while (peek() == ",") {
            take();
            c.kids.push_back(expr(0));
          }
        }
        expect(")");
        base = std::move(c);
      } else {
        return base;
      }
    }
  }

  std::string_view src_;
  std::vector<std::string> toks_;
  std::size_t pos_ = 0;
};

Node parse(std::string_view text) { return Parser(text).parseAll(); }

TEST(ExpressionParser, ReadsLuauPrecedence) {
  // The reader itself, against texts whose trees are known.
  const std::pair<const char*, const char*> cases[] = {
      {"a - b - c", "(bin - (bin - a b) c)"},
      {"a .. b .. c", "(bin .. a (bin .. b c))"},
      {"a ^ b ^ c", "(bin ^ a (bin ^ b c))"},
      {"-x ^ 2", "(un - (bin ^ x 2))"},
      {"not a == b", "(bin == (un not a) b)"},
      {"a or b and c", "(bin or a (bin and b c))"},
      {"a < b == c", "(bin == (bin < a b) c)"},
      {"if a then b else c + d", "(if a b (bin + c d))"},
      {"if a then b elseif c then d else e", "(if a b (if c d e))"},
      {"f(x).y[1]", "(index (field y (call f x)) 1)"},
      {"(a or b) and c", "(bin and (bin or a b) c)"},
  };
  for (auto [text, want] : cases) EXPECT_EQ(show(parse(text)), want) << text;
  // Each text fails at a different point: the comment check, a missing operand, a trailing token,
  // an unclosed parenthesis, a missing else and a reserved word used as an operand.
  for (const char* bad : {"--x", "a +", "a b", "(a", "if a then b", "a and and b"})
    EXPECT_THROW(parse(bad), std::runtime_error) << bad;
}

// value holds the rendered text under test and tree what that text must read back as. pure is true
// only for literals from leaf(); every composite sets it to false.
struct Gen {
  expr::Value value;
  Node tree;
  bool pure;
};

// Each method builds the value through the expr operations and the expected tree by hand, side by
// side, from the same operands. Composites recurse with depth - 1, so depth bounds the nesting.
class TreeMaker {
 public:
  explicit TreeMaker(unsigned seed) : rng_(seed) {}

  Gen make(int depth) {
    if (depth == 0 || pick(4) == 0) return leaf();
    switch (pick(8)) {
      case 0:
      case 1:
      case 2:
        return binary(depth);
      case 3:
        return unary(depth);
      case 4:
        return concat(depth);
      case 5:
        return logic(depth);
      case 6:
        return choice(depth);
      default:
        return condition(depth);
    }
  }

 private:
  // The same seed repeats the same draws with one standard library, but the distribution's
  // algorithm is left to the implementation, so trees may differ between platforms.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  Gen fromText(expr::Value v, bool pure) {
    // Parsing the leaf's own text exposes operators inside it. "-5" becomes a negation node, so as
    // the base of "^" it must print as "(-5) ^ 2"; a bare "-5 ^ 2" would read back as the negated
    // power.
    Node t = parse(v.text.view());
    return Gen{std::move(v), std::move(t), pure};
  }

  Gen impureLeaf() {
    static const char* const names[] = {"a", "b", "c", "t.k", "t[1]", "self.n"};
    switch (pick(4)) {
      case 0:
        return fromText(expr::exprtest::call("f(x)", pick(100)), false);
      case 1:
        return fromText(expr::exprtest::call("g()", pick(100)), false);
      default: {
        int i = pick(6);
        return fromText(expr::exprtest::reg(names[i], i), false);
      }
    }
  }

  Gen leaf() {
    static const char* const literals[] = {
        "1",    "2.5",   "-5",  "math.pi / 2", "-math.pi", "math.pi * 2", R"("s == t")", R"("q\" == ")",
        "nil",  "true",  "false", "...",       "(0/0)",    "Vector3.new(1, 2)", "1e+16",  "-0.0"};
    // The bound 16 must equal the number of literals above.
    if (pick(3) == 0) return fromText(expr::exprtest::lit(literals[pick(16)]), true);
    return impureLeaf();
  }

  Gen impure(int depth) {
    Gen g = make(depth);
    // Only a literal is pure, so at most one literal leaf is thrown away here.
    return g.pure ? impureLeaf() : g;
  }

  Gen binary(int depth) {
    static const char* const ops[] = {"or", "and", "==", "~=", "<", "<=", ">", ">=",
                                      "..", "+",   "-",  "*",  "/", "//", "%", "^"};
    const std::string op = ops[pick(16)];
    // Separate statements fix the order of the random draws; as arguments of one call their order
    // would be unspecified.
    Gen l = make(depth - 1);
    // At least one operand is impure, so two literals never meet under a binary operator.
    Gen r = l.pure ? impure(depth - 1) : make(depth - 1);
    expr::Value v = expr::binaryExpr(op, l.value, r.value, {pick(100)});
    return Gen{std::move(v), bin(op, std::move(l.tree), std::move(r.tree)), false};
  }

  Gen unary(int depth) {
    static const char* const ops[] = {"not", "-", "#"};
    const std::string op = ops[pick(3)];
    Gen a = impure(depth - 1);
    // "not (a == b)" is expected to come back as "a ~= b", and the reverse. Ordering comparisons
    // keep their "not", because with NaN both "a < b" and "a >= b" are false.
    const bool flips = op == "not" && a.value.prec == expr::kPrecCompare && a.tree.kind == "bin" &&
                       (a.tree.text == "==" || a.tree.text == "~=");
    expr::Value v = expr::unaryExpr(op, a.value, op == "not" ? expr::EffectList{} : expr::EffectList{pick(100)});
    if (flips) {
      Node t = a.tree;
      t.text = t.text == "==" ? "~=" : "==";
      return Gen{std::move(v), std::move(t), false};
    }
    return Gen{std::move(v), un(op, std::move(a.tree)), false};
  }

  Gen concat(int depth) {
    const int n = 2 + pick(3);
    std::vector<Gen> parts;
    for (int i = 0; i < n; ++i) {
      // Adjacent literals would merge into one; keep an impure part between them.
      bool prevPure = !parts.empty() && parts.back().pure;
      parts.push_back(prevPure ? impure(depth - 1) : make(depth - 1));
    }
    std::vector<expr::Value> values;
    for (const Gen& g : parts) values.push_back(g.value);
    expr::Value v = expr::concatExpr(values, {pick(100)});
    // Folds from the last part towards the first, as Luau groups "..": three parts give a .. (b ..
    // c). A first part that is itself a concatenation must therefore keep its parentheses.
    Node t = parts.back().tree;
    for (int i = n - 2; i >= 0; --i) t = bin("..", parts[i].tree, std::move(t));
    return Gen{std::move(v), std::move(t), false};
  }

  Gen logic(int depth) {
    const std::string op = pick(2) ? "and" : "or";
    Gen l = make(depth - 1);
    // Unlike binary(), both operands may be literals here.
    Gen r = make(depth - 1);
    expr::Value v = expr::logicExprWithLines(op, l.value, r.value);
    return Gen{std::move(v), bin(op, std::move(l.tree), std::move(r.tree)), false};
  }

  Gen choice(int depth) {
    Gen c = make(depth - 1), a = make(depth - 1), b = make(depth - 1);
    expr::Value v = expr::choiceExprWithLines(c.value, a.value, b.value);
    // The kids follow ifTail()'s order, so an else-value that is itself a choice matches whether
    // it prints as "elseif" or as a nested "if".
    return Gen{std::move(v), Node{"if", "", {std::move(c.tree), std::move(a.tree), std::move(b.tree)}}, false};
  }

  Gen condition(int depth) {
    const std::string op = pick(2) ? "and" : "or";
    const int n = 2 + pick(2);
    std::vector<expr::CondNode> items;
    Node t;
    for (int i = 0; i < n; ++i) {
      Gen g = make(depth - 1);
      items.push_back(expr::CondNode(expr::truthLeaf(g.value, true)));
      // Groups to the left, which is harmless because show() flattens chains of one operator.
      t = i == 0 ? std::move(g.tree) : bin(op, std::move(t), std::move(g.tree));
    }
    expr::Value v = expr::renderCondWithLines(expr::CondNode(expr::CondGroup{op, std::move(items)}));
    return Gen{std::move(v), std::move(t), false};
  }

  std::mt19937 rng_;
};

TEST(ExpressionRoundTrip, RandomTreesReadBackToTheSameTree) {
  TreeMaker maker(20261215);
  int checked = 0;
  for (int i = 0; i < 6000; ++i) {
    // Depth cycles from 1 to 6, mixing small trees with deep ones.
    Gen g = maker.make(1 + i % 6);
    std::string got;
    try {
      got = show(parse(g.value.text.view()));
    } catch (const std::runtime_error& e) {
      // Unreadable text is recorded and the loop goes on, whereas the first differing tree ends
      // the test.
      ADD_FAILURE() << e.what();
      continue;
    }
    ASSERT_EQ(got, show(g.tree)) << "text: " << g.value.text;
    ++checked;
  }
  EXPECT_EQ(checked, 6000);
}

}  // namespace
}  // namespace mordwyn::decompiler::roundtrip

/*
 * Compiles C-like expression text into a tree of ExprNode and evaluates that tree against the
 * loaded program's symbols, types and memory. CompileExpression runs a Parser, which pulls tokens
 * one at a time from its Lexer and throws SyntaxError, then hands the finished tree to an
 * Expression. EvaluateExpression walks that tree with an Evaluator, which reads and writes through
 * LoadValue and StoreInteger and throws EvalError. Both kinds of exception are turned into an
 * error text and a failure result at the public functions. ElementOf, DereferenceOf, MemberOf,
 * CastTo, Combine and AssignTo offer the same value rules to callers that hold values instead of
 * text.
 */
#include "platform/kernel/expression.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "kernel_abi/dk_abi_data.h"
#include "platform/kernel/slots_macros.h"
#include "platform/kernel/target_model.h"

namespace vkernel {

namespace {

// Assignment and Unary each take one level, so a plain number uses two and every pair of
// parentheses adds two more. 49 pairs around a number reach 2 + 98 = 100 and parse; a 50th pair is
// refused.
constexpr int kDeepest = 100;  // nesting the parser accepts, well inside any thread's stack

// Characters are kept apart from numbers because Primary gives a character literal the type char
// and leaves a number untyped.
enum class Tok { kEnd, kNumber, kChar, kString, kIdent, kPunct };

struct Token {
    Tok kind = Tok::kEnd;
    std::string text;  // punctuator, identifier, string contents
    // Set for numbers and characters only. A literal above the signed range keeps its bits, so
    // 0xFFFFFFFFFFFFFFFF is held as -1.
    int64_t number = 0;
    size_t pos = 0;
};

// Carries a zero-based offset into the text, which CompileExpression reports as a column counted
// from 1.
class SyntaxError {
public:
    SyntaxError(size_t pos, std::string what) : pos(pos), what(std::move(what)) {}
    size_t pos;
    std::string what;
};

// The cast matters: the <cctype> functions are undefined for negative values, which a plain char
// holds for bytes above 0x7F where char is signed.
bool IdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Splits the text on demand, because two decisions depend on what came before: whether '?' starts
// a name, and whether ':' introduces a message format. It keeps a reference to the text, so the
// string must outlive the lexer.
class Lexer {
public:
    explicit Lexer(const std::string& text) : s_(text) {}

    size_t Pos() const { return pos_; }

    // Skips blanks, then reads one token and leaves pos_ just behind it. At the end of the text it
    // gives a kEnd token, and does so again on every further call.
    Token Next() {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
        Token t;
        t.pos = pos_;
        if (pos_ >= s_.size()) {
            lastOperand_ = false;
            return t;
        }
        const char c = s_[pos_];
        // '?' starts a linker name (?DPS) where an operand is due, else it
        // is the conditional operator.
        if (IdentStart(c) || (c == '?' && !lastOperand_ && pos_ + 1 < s_.size() && IdentStart(s_[pos_ + 1]))) {
            // Steps over the first character unseen, since it may be the '?' that the loop below
            // would not accept. A "::" is taken into the name only when another name follows, so
            // "mod::var" is a single identifier.
            size_t start = pos_++;
            while (pos_ < s_.size()) {
                if (IdentChar(s_[pos_])) {
                    ++pos_;
                } else if (s_.compare(pos_, 2, "::") == 0 && pos_ + 2 < s_.size() && IdentStart(s_[pos_ + 2])) {
                    pos_ += 2;
                } else {
                    break;
                }
            }
            t.kind = Tok::kIdent;
            t.text = s_.substr(start, pos_ - start);
            lastOperand_ = true;
            return t;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            t.kind = Tok::kNumber;
            t.number = Number();
            lastOperand_ = true;
            return t;
        }
        if (c == '\'') {
            ++pos_;
            // Checked before Escaped, which reads a character without testing for the end of the
            // text.
            if (pos_ >= s_.size() || s_[pos_] == '\'') throw SyntaxError(t.pos, "empty character literal");
            t.kind = Tok::kChar;
            t.number = Escaped();
            if (pos_ >= s_.size() || s_[pos_] != '\'') throw SyntaxError(t.pos, "unterminated character literal");
            ++pos_;
            lastOperand_ = true;
            return t;
        }
        if (c == '"') {
            ++pos_;
            t.kind = Tok::kString;
            while (pos_ < s_.size() && s_[pos_] != '"') t.text += static_cast<char>(Escaped());
            if (pos_ >= s_.size()) throw SyntaxError(t.pos, "unterminated string");
            ++pos_;
            lastOperand_ = true;
            return t;
        }
        // The first match wins, so an operator must stand before its own prefixes: "<<=" before
        // "<<" before "<". Otherwise "a <<= 1" would be split into "<<" and "=".
        static const char* const kPunct[] = {"<<=", ">>=", "->", "++", "--", "<<", ">>", "<=", ">=", "==", "!=",
                                             "&&",  "||",  "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "+",
                                             "-",   "*",   "/",  "%",  "&",  "|",  "^",  "~",  "!",  "<",  ">",
                                             "=",   "?",   ":",  ",",  "(",  ")",  "[",  "]",  "."};
        for (const char* p : kPunct) {
            const std::string op = p;
            if (s_.compare(pos_, op.size(), op) == 0) {
                pos_ += op.size();
                t.kind = Tok::kPunct;
                t.text = op;
                // A closing bracket ends an operand, so in "(a) ?b : c" the '?' is the conditional
                // operator. After other punctuators an operand is due, and in "1 + ?DPS" the '?'
                // belongs to the name.
                lastOperand_ = op == ")" || op == "]";
                return t;
            }
        }
        throw SyntaxError(pos_, std::string("unexpected character '") + c + "'");
    }

    // A printf-style conversion right after a ':' of a message argument.
    bool Format(std::string& out) {
        // Works on a copy of the position and moves pos_ only on success. When no '%' follows, the
        // caller still holds the ':' as its current token and can leave it to an enclosing
        // conditional.
        size_t p = pos_;
        while (p < s_.size() && std::isspace(static_cast<unsigned char>(s_[p]))) ++p;
        if (p >= s_.size() || s_[p] != '%') return false;
        // Accepts flags, a width, an optional precision and one conversion letter, in that order.
        // A '*' width is refused, so the result asks printf for exactly one argument, which is all
        // that Formatted passes.
        size_t q = p + 1;
        while (q < s_.size() && std::string("-+ #0").find(s_[q]) != std::string::npos) ++q;
        // Widths of at most three digits keep the formatted text small.
        auto digits = [&] {
            size_t start = q;
            while (q < s_.size() && std::isdigit(static_cast<unsigned char>(s_[q]))) ++q;
            if (q - start > 3) throw SyntaxError(start, "format width too large");
        };
        digits();
        if (q < s_.size() && s_[q] == '.') {
            ++q;
            digits();
        }
        // The letter list must match the cases in Formatted, whose last branch takes whatever is
        // left to be 'o'.
        if (q >= s_.size() || std::string("diuxXocsb").find(s_[q]) == std::string::npos)
            throw SyntaxError(p, "bad format");
        out = s_.substr(p, q - p + 1);
        pos_ = q + 1;
        lastOperand_ = true;
        return true;
    }

private:
    int64_t Number() {
        const size_t start = pos_;
        int base = 10;
        // The prefix picks the base, as in C, with 0b for binary added: 0x1F is 31, 0b101 is 5 and
        // 017 is 15. The leading 0 of an octal number is not skipped, so a lone "0" still has a
        // digit to read.
        if (s_[pos_] == '0' && pos_ + 1 < s_.size() && (s_[pos_ + 1] == 'x' || s_[pos_ + 1] == 'X')) {
            base = 16;
            pos_ += 2;
        } else if (s_[pos_] == '0' && pos_ + 1 < s_.size() && (s_[pos_ + 1] == 'b' || s_[pos_ + 1] == 'B')) {
            base = 2;
            pos_ += 2;
        } else if (s_[pos_] == '0') {
            base = 8;
        }
        uint64_t value = 0;
        size_t digits = 0;
        // Scans hexadecimal digits whatever the base, so "12a" or "08" fails with a message about
        // the digit itself and not about a suffix.
        while (pos_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[pos_]))) {
            const char c = s_[pos_];
            const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
            if (d >= base) throw SyntaxError(pos_, "bad digit in number");
            // Tests for overflow before multiplying, as value * base + d fits in 64 bits exactly
            // when value is at most (max - d) / base.
            if (value > (~uint64_t{0} - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base))
                throw SyntaxError(start, "number too large");
            value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
            ++pos_;
            ++digits;
        }
        // Only the prefixed bases can get here without a digit, as in "0x"; the others were
        // entered on one.
        if (base != 10 && base != 8 && digits == 0) throw SyntaxError(start, "number without digits");
        while (pos_ < s_.size() && (s_[pos_] == 'u' || s_[pos_] == 'U' || s_[pos_] == 'l' || s_[pos_] == 'L')) ++pos_;
        if (pos_ < s_.size() && IdentChar(s_[pos_])) throw SyntaxError(pos_, "bad suffix on number");
        return static_cast<int64_t>(value);
    }

    // Reads one character or escape and returns it as 0 to 255. The caller must have checked that
    // a character is left. Characters with no special meaning after a backslash stand for
    // themselves, which covers the quotes and the backslash.
    int Escaped() {
        char c = s_[pos_++];
        if (c != '\\') return static_cast<unsigned char>(c);
        if (pos_ >= s_.size()) throw SyntaxError(pos_, "unfinished escape");
        c = s_[pos_++];
        switch (c) {
            case 'n':
                return '\n';
            case 't':
                return '\t';
            case 'r':
                return '\r';
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7': {
                int v = c - '0';
                // Takes at most two more digits after the first, then keeps the low byte: \101 is
                // 65, and \777 is 511, cut to 255.
                for (int i = 0; i < 2 && pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '7'; ++i)
                    v = v * 8 + (s_[pos_++] - '0');
                return v & 0xFF;
            }
            case 'x': {
                int v = 0, n = 0;
                // Stops after two digits, unlike C, so "\x41B" is the letter A followed by B.
                while (n < 2 && pos_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[pos_]))) {
                    const char h = s_[pos_++];
                    v = v * 16 + (std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : std::tolower(h) - 'a' + 10);
                    ++n;
                }
                if (n == 0) throw SyntaxError(pos_, "\\x without digits");
                return v;
            }
            default:
                return static_cast<unsigned char>(c);
        }
    }

    const std::string& s_;
    size_t pos_ = 0;
    bool lastOperand_ = false;
};

}  // namespace

// One node type serves every operator; op tells how name, literal, castType and kids are to be
// read. Kids stand in source order: condition, then both branches for kCond, target before value
// for kAssign.
struct ExprNode {
    enum class Op {
        kNumber,
        kString,
        kIdent,
        kUnary,
        kBinary,
        kLogical,
        kAssign,
        kCond,
        kComma,
        kCall,
        kIndex,
        kMember,
        kPrefix,
        kPostfix,
        kCast,
        kMessage
    };
    Op op = Op::kNumber;
    // A member keeps its operator in front, ".x" or "->x", which Member takes apart again.
    std::string name;  // identifier, operator, member, callee
    KValue literal;
    const KType* castType = nullptr;
    std::vector<std::unique_ptr<ExprNode>> kids;
    // Runs parallel to kids; an argument without a format has an empty string here, so the same
    // index is good for both.
    std::vector<std::string> formats;  // kMessage, one per argument
    size_t pos = 0;
};

// Both are defined here, below ExprNode, because destroying the tree needs the complete node type.
Expression::Expression() = default;
Expression::~Expression() = default;

namespace {

using Node = std::unique_ptr<ExprNode>;

Node Make(ExprNode::Op op, size_t pos, std::string name = std::string()) {
    auto n = std::make_unique<ExprNode>();
    n->op = op;
    n->pos = pos;
    n->name = std::move(name);
    return n;
}

// Recursive descent with one token of lookahead in cur_. Each method starts with cur_ on the first
// token of its construct and leaves it on the first token after. From loosest to tightest the
// chain runs Comma, Assignment, Conditional, Binary, Unary, Postfix, Primary.
class Parser {
public:
    // Reads the first token at once, so even constructing a parser can throw SyntaxError.
    explicit Parser(const std::string& text) : lexer_(text) { Advance(); }

    Node Whole() {
        Node n = Comma();
        // Whatever the grammar could not use is an error here; without this test "1 2" would
        // quietly evaluate to 1.
        if (cur_.kind != Tok::kEnd) throw SyntaxError(cur_.pos, "unexpected " + Describe(cur_));
        return n;
    }

private:
    // Counts a level for as long as the object lives, so the count falls again on every way out of
    // the method, exceptions included.
    struct Depth {
        explicit Depth(Parser& p) : p(p) {
            if (++p.depth_ > kDeepest) throw SyntaxError(p.cur_.pos, "expression nested too deeply");
        }
        ~Depth() { --p.depth_; }
        Parser& p;
    };

    static std::string Describe(const Token& t) {
        switch (t.kind) {
            case Tok::kEnd:
                return "end of expression";
            case Tok::kNumber:
                return "number";
            case Tok::kChar:
                return "character";
            case Tok::kString:
                return "string";
            case Tok::kIdent:
                return "'" + t.text + "'";
            default:
                return "'" + t.text + "'";
        }
    }

    void Advance() { cur_ = lexer_.Next(); }
    bool Is(const char* p) const { return cur_.kind == Tok::kPunct && cur_.text == p; }
    void Expect(const char* p) {
        if (!Is(p)) throw SyntaxError(cur_.pos, std::string("expected '") + p + "' but found " + Describe(cur_));
        Advance();
    }

    Node Comma() {
        Node left = Assignment();
        while (Is(",")) {
            size_t pos = cur_.pos;
            Advance();
            Node n = Make(ExprNode::Op::kComma, pos);
            n->kids.push_back(std::move(left));
            n->kids.push_back(Assignment());
            left = std::move(n);
        }
        return left;
    }

    // Calls itself for the right side, so "a = b = 1" groups as a = (b = 1). The left side may be
    // any conditional expression; whether it can be stored to is known only at evaluation, where
    // AssignOp checks it.
    Node Assignment() {
        Depth d(*this);
        Node left = Conditional();
        static const char* const kAssign[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};
        for (const char* op : kAssign) {
            if (Is(op)) {
                size_t pos = cur_.pos;
                Advance();
                Node n = Make(ExprNode::Op::kAssign, pos, op);
                n->kids.push_back(std::move(left));
                n->kids.push_back(Assignment());
                return n;
            }
        }
        return left;
    }

    Node Conditional() {
        Node c = Binary(0);
        if (!Is("?")) return c;
        size_t pos = cur_.pos;
        Advance();
        Node n = Make(ExprNode::Op::kCond, pos);
        n->kids.push_back(std::move(c));
        // The middle part is enclosed by '?' and ':', so a comma operator is allowed in it. The
        // last part calls Conditional again, which makes "a ? b : c ? d : e" group to the right.
        n->kids.push_back(Comma());
        Expect(":");
        n->kids.push_back(Conditional());
        return n;
    }

    // Binary operators by C precedence, lowest first.
    Node Binary(int level) {
        static const std::vector<std::vector<std::string>> kLevels = {
            {"||"}, {"&&"}, {"|"}, {"^"}, {"&"}, {"==", "!="}, {"<", ">", "<=", ">="}, {"<<", ">>"}, {"+", "-"},
            {"*", "/", "%"}};
        // One level past the table means that no binary operator is left to try.
        if (level == static_cast<int>(kLevels.size())) return Unary();
        Node left = Binary(level + 1);
        for (;;) {
            // Points into the static table and not at cur_.text, so it still names the operator
            // after Advance has replaced the token.
            const std::string* op = nullptr;
            if (cur_.kind == Tok::kPunct)
                for (const std::string& o : kLevels[static_cast<size_t>(level)])
                    if (cur_.text == o) op = &o;
            if (!op) return left;
            size_t pos = cur_.pos;
            Advance();
            Node n = Make(*op == "&&" || *op == "||" ? ExprNode::Op::kLogical : ExprNode::Op::kBinary, pos, *op);
            n->kids.push_back(std::move(left));
            // Parses the right operand one level tighter, and the loop picks up further operators
            // of the same level. That groups to the left: 10 - 4 - 3 becomes (10 - 4) - 3 = 3.
            n->kids.push_back(Binary(level + 1));
            left = std::move(n);
        }
    }

    const KType* CastType() {
        // "(" already consumed; a type name up to ")".
        std::string words;
        // Joins the words with single blanks, so "(unsigned char*)" is looked up as "unsigned char
        // *". The type found stays the property of the loaded program; the node only points at it.
        while (cur_.kind == Tok::kIdent || Is("*")) {
            words += (words.empty() ? "" : " ") + cur_.text;
            Advance();
        }
        const KType* t = Program().ParseTypeName(words);
        if (!t) throw SyntaxError(cur_.pos, "unknown type '" + words + "'");
        return t;
    }

    // Only these words open a cast. A parenthesised name that is not among them is an ordinary
    // operand, so "(b)-1" is a subtraction.
    static bool TypeWord(const std::string& w) {
        return w == "char" || w == "short" || w == "int" || w == "long" || w == "unsigned" || w == "signed" ||
               w == "struct" || w == "union";
    }

    Node Unary() {
        Depth d(*this);
        const size_t pos = cur_.pos;
        static const char* const kUnary[] = {"-", "+", "!", "~", "*", "&"};
        for (const char* op : kUnary)
            if (Is(op)) {
                Advance();
                Node n = Make(ExprNode::Op::kUnary, pos, op);
                // The operand is again a unary expression, which takes its postfix operators
                // first: "*p++" is *(p++) and "-a[1]" is -(a[1]).
                n->kids.push_back(Unary());
                return n;
            }
        if (Is("++") || Is("--")) {
            std::string op = cur_.text;
            Advance();
            Node n = Make(ExprNode::Op::kPrefix, pos, op);
            n->kids.push_back(Unary());
            return n;
        }
        if (Is("(")) {
            // A cast when a type name follows.
            Advance();
            if (cur_.kind == Tok::kIdent && TypeWord(cur_.text)) {
                Node n = Make(ExprNode::Op::kCast, pos);
                n->castType = CastType();
                Expect(")");
                // The cast applies to a whole unary expression, so "(char)a[1]" converts the
                // element and not the array.
                n->kids.push_back(Unary());
                return n;
            }
            Node inner = Comma();
            Expect(")");
            // A parenthesised expression can itself be indexed or asked for a member, as in "(p +
            // 1)->x" or "(a)[2]".
            return Postfix(std::move(inner));
        }
        return Postfix(Primary());
    }

    Node Primary() {
        // A copy, because Advance overwrites cur_ while the text and position are still needed.
        const Token t = cur_;
        switch (t.kind) {
            case Tok::kNumber:
            case Tok::kChar: {
                Advance();
                Node n = Make(ExprNode::Op::kNumber, t.pos);
                n->literal = KValue::Integer(t.number, t.kind == Tok::kChar ? Program().Builtin("char") : nullptr);
                return n;
            }
            case Tok::kString: {
                Advance();
                std::string text = t.text;
                while (cur_.kind == Tok::kString) {  // "a" "b" is "ab"
                    text += cur_.text;
                    Advance();
                }
                Node n = Make(ExprNode::Op::kString, t.pos);
                n->literal = KValue::String(text);
                return n;
            }
            case Tok::kIdent: {
                Advance();
                // Tested before the call syntax, so "__smessage (x)" is a message with one
                // parenthesised argument and not a call of a macro by that name.
                if (t.text == "__smessage") return Message(t.pos);
                if (Is("(")) {
                    Advance();
                    Node n = Make(ExprNode::Op::kCall, t.pos, t.text);
                    if (!Is(")")) {
                        // Arguments are parsed below the comma operator, which leaves each ',' to
                        // separate them. A comma operator inside an argument needs its own
                        // parentheses.
                        n->kids.push_back(Assignment());
                        while (Is(",")) {
                            Advance();
                            n->kids.push_back(Assignment());
                        }
                    }
                    Expect(")");
                    return n;
                }
                return Make(ExprNode::Op::kIdent, t.pos, t.text);
            }
            default:
                throw SyntaxError(t.pos, "unexpected " + Describe(t));
        }
    }

    Node Message(size_t pos) {
        Node n = Make(ExprNode::Op::kMessage, pos);
        // A message without arguments is allowed and evaluates to an empty string.
        if (cur_.kind == Tok::kEnd || Is(")")) return n;
        for (;;) {
            n->kids.push_back(Assignment());
            std::string format;
            // A ':' without a format belongs to an enclosing ?:.
            if (Is(":") && lexer_.Format(format)) Advance();
            // Pushed even when empty, which keeps formats as long as kids; Evaluator::Message
            // relies on that.
            n->formats.push_back(format);
            if (!Is(",")) return n;
            Advance();
        }
    }

    // Wraps the base once per operator, so "a[1].x" becomes the member x of the element a[1].
    Node Postfix(Node base) {
        for (;;) {
            const size_t pos = cur_.pos;
            if (Is("[")) {
                Advance();
                Node n = Make(ExprNode::Op::kIndex, pos);
                n->kids.push_back(std::move(base));
                n->kids.push_back(Comma());
                Expect("]");
                base = std::move(n);
            } else if (Is(".") || Is("->")) {
                const std::string op = cur_.text;
                Advance();
                if (cur_.kind != Tok::kIdent) throw SyntaxError(cur_.pos, "expected a member name");
                Node n = Make(ExprNode::Op::kMember, pos, op + cur_.text);
                Advance();
                n->kids.push_back(std::move(base));
                base = std::move(n);
            } else if (Is("++") || Is("--")) {
                Node n = Make(ExprNode::Op::kPostfix, pos, cur_.text);
                Advance();
                n->kids.push_back(std::move(base));
                base = std::move(n);
            } else {
                return base;
            }
        }
    }

    Lexer lexer_;
    Token cur_;
    int depth_ = 0;
};

// --- evaluation

class EvalError {
public:
    explicit EvalError(std::string what) : what(std::move(what)) {}
    std::string what;
};

bool IsMacro(const std::string& name) {
    for (const RegisteredMacro& m : RegisteredMacros())
        if (m.name == name) return true;
    return false;
}

// Visits the whole tree, including branches that evaluation might skip, so "0 && nosuch" is
// refused too. Member names are left out, since they depend on the type found at evaluation.
void CheckNames(const ExprNode& n, DkHandle context) {
    if (n.op == ExprNode::Op::kIdent && !LookupSymbol(n.name, 0, context))
        throw EvalError("Unknown symbol '" + n.name + "'");
    if (n.op == ExprNode::Op::kCall && !IsMacro(n.name)) throw EvalError("Unknown macro '" + n.name + "'");
    for (const Node& k : n.kids) CheckNames(*k, context);
}

// A member read where its structure lives; a structure kept in registers
// has no address to offset.
bool LoadMember(const KValue& structure, const KMember& m, KValue& out, std::string& error) {
    if (!structure.hasHome || !structure.home.registerBytes.empty()) {
        error = "The structure has no address";
        return false;
    }
    KHome home = structure.home;
    // Offsets count from the start of the structure: a member at offset 2 of a structure at 0x100
    // is read at 0x102, in the same zone.
    home.address += static_cast<uint64_t>(m.offset);
    return LoadValue(m.type, home, out, error);
}

// Computes a KValue for each node from its kids. A value that was read from the target keeps its
// home, the place it came from, and assignment, '&' and member access depend on it. Arithmetic
// results are plain 64-bit integers without one.
class Evaluator {
public:
    explicit Evaluator(DkHandle context) : context_(context) {}

    KValue Eval(const ExprNode& n) {
        using Op = ExprNode::Op;
        switch (n.op) {
            case Op::kNumber:
            case Op::kString:
                return n.literal;
            case Op::kIdent:
                return Ident(n.name);
            case Op::kUnary:
                return UnaryOp(n);
            case Op::kBinary:
                return BinaryOp(n.name, Eval(*n.kids[0]), Eval(*n.kids[1]));
            case Op::kLogical: {
                const bool left = ValueTruth(Value(Eval(*n.kids[0])));
                // Reads as: for "&&" stop when the left side is false, for "||" stop when it is
                // true. The right side is then not evaluated, so "p && p->x" reads nothing through
                // a null p.
                if (n.name == "&&" ? !left : left) return Int(left ? 1 : 0);
                return Int(ValueTruth(Value(Eval(*n.kids[1]))) ? 1 : 0);
            }
            case Op::kAssign:
                return AssignOp(n);
            case Op::kCond:
                // Evaluates the chosen branch only and passes its value on unchanged, home
                // included.
                return ValueTruth(Value(Eval(*n.kids[0]))) ? Eval(*n.kids[1]) : Eval(*n.kids[2]);
            case Op::kComma:
                Eval(*n.kids[0]);
                return Eval(*n.kids[1]);
            case Op::kCall:
                return Call(n);
            case Op::kIndex:
                // The base goes in as it is, not turned into a pointer, so Index still knows the
                // element count and can check the bounds.
                return Index(Eval(*n.kids[0]), ToInteger(Eval(*n.kids[1])));
            case Op::kMember:
                return Member(Eval(*n.kids[0]), n.name);
            case Op::kPrefix:
            case Op::kPostfix:
                return Step(n);
            case Op::kCast:
                return Cast(n.castType, Value(Eval(*n.kids[0])));
            case Op::kMessage:
                return KValue::String(Message(n));
        }
        throw EvalError("Cannot evaluate");
    }

protected:
    static KValue Int(int64_t v) { return KValue::Integer(v); }

    KValue Ident(const std::string& name) {
        const KSymbol* s = LookupSymbol(name, 0, context_);
        if (!s) throw EvalError("Unknown symbol '" + name + "'");
        KValue v;
        std::string error;
        if (!SymbolValue(*s, v, error)) throw EvalError(error);
        return v;
    }

    // Arrays and structures stand for their address where a value is due.
    static KValue Value(const KValue& v) {
        // Only arrays are converted here, to a pointer to their first element. A structure passes
        // through unchanged, and ToInteger refuses it.
        if (v.kind == KValue::Kind::kObject && v.type && v.type->kind == kDkArrayType) {
            if (!v.hasHome || !v.home.registerBytes.empty()) throw EvalError("The array has no address");
            return KValue::Location(v.home.zone, v.home.address, Program().PointerTo(v.type->target, 'G'));
        }
        return v;
    }

    // A location counts as its bare address; its zone is dropped.
    static int64_t ToInteger(const KValue& raw) {
        const KValue v = Value(raw);
        switch (v.kind) {
            case KValue::Kind::kInteger:
                return v.integer;
            case KValue::Kind::kLocation:
                return static_cast<int64_t>(v.location.address);
            case KValue::Kind::kString:
                throw EvalError("A string is not a number");
            case KValue::Kind::kObject:
                throw EvalError("A structure is not a number");
            default:
                throw EvalError("The value is empty");
        }
    }

    // A location that is not a pointer, or whose target has no size, steps by single bytes.
    static int ElementSize(const KType* pointer) {
        const KType* target = pointer && pointer->kind == kDkPointerType ? pointer->target : nullptr;
        return target && target->size > 0 ? target->size : 1;
    }

    // Addresses wrap like the target's unsigned arithmetic; a huge index
    // never overflows a signed type.
    static KValue Offset(const KValue& location, int64_t count, bool backwards = false) {
        KValue r = location.Rvalue();
        // With elements of 2 bytes, a count of 3 moves 0x10 to 0x16. A count of -1 becomes 2^64 -
        // 2 bytes, and adding that wraps around to the address minus 2.
        const uint64_t bytes = static_cast<uint64_t>(count) * static_cast<uint64_t>(ElementSize(location.type));
        r.location.address = backwards ? location.location.address - bytes : location.location.address + bytes;
        return r;
    }

    KValue UnaryOp(const ExprNode& n) {
        const std::string& op = n.name;
        if (op == "&") {
            // Evaluated without Value, which would turn an array into a pointer and lose the home
            // needed here. A function already evaluates to its location and is returned as that.
            KValue v = Eval(*n.kids[0]);
            if (v.kind == KValue::Kind::kLocation && v.type && v.type->kind == kDkFunctionType) return v.Rvalue();
            // Registers and single bits have no byte address that a pointer could hold.
            if (!v.hasHome || !v.home.registerBytes.empty() || v.home.bit >= 0)
                throw EvalError("Cannot take the address of this value");
            return KValue::Location(v.home.zone, v.home.address, Program().PointerTo(v.type, 'G'));
        }
        if (op == "*") return Dereference(Value(Eval(*n.kids[0])));
        const KValue v = Value(Eval(*n.kids[0]));
        if (op == "!") return Int(ValueTruth(v) ? 0 : 1);
        const int64_t x = ToInteger(v);
        // Subtracts as unsigned, because negating INT64_MIN as a signed number is undefined; here
        // it yields itself.
        if (op == "-") return Int(static_cast<int64_t>(0 - static_cast<uint64_t>(x)));
        if (op == "~") return Int(~x);
        return Int(x);
    }

    // Needs a value already passed through Value; an array object is refused here. The zone comes
    // from the pointer's value and not from its type.
    static KValue Dereference(const KValue& p) {
        if (p.kind != KValue::Kind::kLocation || !p.type || p.type->kind != kDkPointerType || !p.type->target)
            throw EvalError("Only a typed pointer can be dereferenced");
        KHome home;
        home.zone = p.location.zone;
        home.address = p.location.address;
        KValue v;
        std::string error;
        if (!LoadValue(p.type->target, home, v, error)) throw EvalError(error);
        return v;
    }

    static KValue BinaryOp(const std::string& op, const KValue& rawA, const KValue& rawB) {
        using K = KValue::Kind;
        const KValue a = Value(rawA), b = Value(rawB);
        // Strings combine only with strings, and only for joining and equality. This must come
        // before the arithmetic, where ToInteger would refuse them.
        if (a.kind == K::kString || b.kind == K::kString) {
            if (a.kind != b.kind) throw EvalError("Cannot combine a string with a number");
            if (op == "+") return KValue::String(a.text + b.text);
            if (op == "==") return Int(a.text == b.text);
            if (op == "!=") return Int(a.text != b.text);
            throw EvalError("Operator " + op + " is not defined for strings");
        }
        // Pointer arithmetic counts in elements, and the number may stand on either side of '+'
        // but only to the right of '-'.
        if (op == "+" && a.kind == K::kLocation && b.kind != K::kLocation) return Offset(a, ToInteger(b));
        if (op == "+" && b.kind == K::kLocation && a.kind != K::kLocation) return Offset(b, ToInteger(a));
        if (op == "-" && a.kind == K::kLocation && b.kind != K::kLocation) return Offset(a, ToInteger(b), true);
        // The difference is made signed before the division: with elements of 2 bytes, 0x10 minus
        // 0x20 is -16 bytes, or -8 elements. The element size is that of the left operand.
        if (op == "-" && a.kind == K::kLocation && b.kind == K::kLocation)
            return Int(static_cast<int64_t>(a.location.address - b.location.address) / ElementSize(a.type));
        // From here both sides are signed 64-bit numbers, whatever their C types: an unsigned char
        // of 200 plus 100 is 300, not 44. Sums, differences and products are formed unsigned,
        // where overflow wraps instead of being undefined.
        const int64_t x = ToInteger(a), y = ToInteger(b);
        const uint64_t ux = static_cast<uint64_t>(x), uy = static_cast<uint64_t>(y);
        if (op == "+") return Int(static_cast<int64_t>(ux + uy));
        if (op == "-") return Int(static_cast<int64_t>(ux - uy));
        if (op == "*") return Int(static_cast<int64_t>(ux * uy));
        if (op == "/" || op == "%") {
            if (y == 0) throw EvalError("Division by zero");
            // The one quotient that does not fit in 64 bits, and one that can trap on the host.
            // The wrapped quotient is x itself, and the remainder is 0.
            if (x == INT64_MIN && y == -1) return Int(op == "/" ? x : 0);
            return Int(op == "/" ? x / y : x % y);
        }
        if (op == "<<" || op == ">>") {
            if (y < 0) throw EvalError("Negative shift count");
            // C++ leaves shifts by 64 or more undefined, so the result of shifting every bit out
            // is given directly: -8 >> 70 is -1, 8 >> 70 is 0.
            if (y >= 64) return Int(op == ">>" && x < 0 ? -1 : 0);
            return Int(op == "<<" ? static_cast<int64_t>(ux << y) : x >> y);
        }
        if (op == "&") return Int(x & y);
        if (op == "|") return Int(x | y);
        if (op == "^") return Int(x ^ y);
        if (op == "<") return Int(x < y);
        if (op == ">") return Int(x > y);
        if (op == "<=") return Int(x <= y);
        if (op == ">=") return Int(x >= y);
        if (op == "==") return Int(x == y);
        if (op == "!=") return Int(x != y);
        throw EvalError("Unknown operator " + op);
    }

    // Returns what StoreInteger hands back, which becomes the value of the assignment expression.
    KValue Store(const KValue& target, int64_t value) {
        KValue result;
        std::string error;
        if (!StoreInteger(target, value, result, error)) throw EvalError(error);
        return result;
    }

    KValue AssignOp(const ExprNode& n) {
        // The target is evaluated once and before the right side, and a compound operator works on
        // the value read then. With a at 1, "a += a = 3" stores 1 + 3 = 4.
        const KValue target = Eval(*n.kids[0]);
        if (!target.hasHome) throw EvalError("The left side of " + n.name + " is not a variable");
        const KValue right = Eval(*n.kids[1]);
        if (n.name == "=") return Store(target, ToInteger(right));
        // Drops the final '=', so "<<=" runs as "<<" through BinaryOp with the same rules as in a
        // plain expression.
        const std::string op = n.name.substr(0, n.name.size() - 1);
        return Store(target, ToInteger(BinaryOp(op, target, right)));
    }

    KValue Step(const ExprNode& n) {
        const KValue target = Eval(*n.kids[0]);
        if (!target.hasHome) throw EvalError("The operand of " + n.name + " is not a variable");
        const int64_t old = ToInteger(target);
        const uint64_t u = static_cast<uint64_t>(old);
        const KValue stored = Store(target, static_cast<int64_t>(n.name == "++" ? u + 1 : u - 1));
        // The prefix form yields the stored result, the postfix form the value read before the
        // store.
        return n.op == ExprNode::Op::kPrefix ? stored : target.Rvalue();
    }

    static KValue Index(const KValue& base, int64_t index) {
        if (base.kind == KValue::Kind::kObject && base.type && base.type->kind == kDkArrayType) {
            // An array has a known count, so an index outside it is an error. Through a pointer
            // there is no such bound, and negative indexes work.
            if (index < 0 || index >= base.type->count)
                throw EvalError("Index " + std::to_string(index) + " is outside 0.." +
                                std::to_string(base.type->count - 1));
            const KType* e = base.type->target;
            KHome home = base.home;
            // Element 3 of an array of 2-byte elements at 0x20 is read at 0x20 + 6 = 0x26.
            const uint64_t offset = static_cast<uint64_t>(index) * static_cast<uint64_t>(e ? e->size : 1);
            if (!home.registerBytes.empty()) throw EvalError("Arrays in registers cannot be indexed");
            home.address += offset;
            KValue v;
            std::string error;
            if (!LoadValue(e, home, v, error)) throw EvalError(error);
            return v;
        }
        if (base.kind == KValue::Kind::kLocation) return Dereference(Offset(base, index));
        throw EvalError("Only arrays and pointers can be indexed");
    }

    static KValue Member(const KValue& rawBase, const std::string& spelled) {
        // "->x" first follows the pointer in the base, ".x" uses the base directly; the operator's
        // two characters or one are then cut from the name.
        const bool arrow = spelled.rfind("->", 0) == 0;
        const std::string name = spelled.substr(arrow ? 2 : 1);
        const KValue base = arrow ? Dereference(rawBase) : rawBase;
        if (base.kind != KValue::Kind::kObject || !base.type ||
            (base.type->kind != kDkStructType && base.type->kind != kDkUnionType))
            throw EvalError("'" + name + "' is asked of something that is not a structure");
        for (const KMember& m : base.type->members) {
            if (m.name != name) continue;
            KValue v;
            std::string error;
            if (!LoadMember(base, m, v, error)) throw EvalError(error);
            return v;
        }
        throw EvalError("'" + base.type->name + "' has no member '" + name + "'");
    }

    // Expects a type that is not null. The parser and CastTo both make sure of that before they
    // get here.
    static KValue Cast(const KType* type, const KValue& v) {
        const int64_t x = ToInteger(v);
        if (type->kind == kDkPointerType) {
            // A pointer value needs a zone as well as an address. Code and internal data pointers
            // fix it by their type; with another pointer type a location keeps its own zone, and a
            // plain number is placed in kZoneXdata.
            const int zone = type->pointerSpace == 'C'                              ? kZoneCode
                             : type->pointerSpace == 'D' || type->pointerSpace == 'I' ? kZoneIdata
                             : v.kind == KValue::Kind::kLocation                     ? v.location.zone
                                                                                     : kZoneXdata;
            return KValue::Location(zone, static_cast<uint64_t>(x), type);
        }
        // Values are held in 64 bits, hence the limit of 8 bytes. A 2-byte type asks Extend for 16
        // bits.
        if (type->kind != kDkIntegerType || type->size <= 0 || type->size > 8)
            throw EvalError("Cannot cast to '" + type->name + "'");
        return KValue::Integer(Extend(static_cast<uint64_t>(x), 8 * type->size, type->isSigned), type);
    }

    KValue Call(const ExprNode& n) {
        std::vector<KValue> args;
        // Arguments are evaluated from left to right and passed as values without a home, arrays
        // as pointers.
        for (const Node& k : n.kids) args.push_back(Value(Eval(*k)).Rvalue());
        MacroCallResult r = CallMacro(n.name, args);
        if (r.status != 0) throw EvalError(r.error);
        // A macro that hands nothing back is no error by itself; the call then yields a default
        // KValue.
        return r.handed ? r.result : KValue();
    }

    std::string Message(const ExprNode& n) {
        std::string out;
        for (size_t i = 0; i < n.kids.size(); ++i) {
            const KValue v = Eval(*n.kids[i]);
            // The pieces are joined without a separator: __smessage "n=", 5:%03d gives "n=005".
            out += Formatted(v, n.formats[i]);
        }
        return out;
    }

    // Without a format, a string is copied and other values are spelled by ValueText. With one,
    // the last letter picks the conversion and the rest, such as "%-08", is passed on to printf.
    static std::string Formatted(const KValue& v, const std::string& format) {
        std::string text;
        if (format.empty()) {
            if (v.kind == KValue::Kind::kString) return v.text;
            if (!ValueText(v, 0, 0, true, text)) throw EvalError("The value is empty");
            return text;
        }
        const char conversion = format.back();
        const std::string flags = format.substr(0, format.size() - 1);  // "%-08"
        if (conversion == 's') {
            if (v.kind == KValue::Kind::kString)
                text = v.text;
            else if (!ValueText(v, 0, 0, true, text))
                throw EvalError("The value is empty");
            return Printf(flags + "s", text.c_str());
        }
        if (v.kind == KValue::Kind::kString) throw EvalError("Format " + format + " needs a number");
        const int64_t x = ToInteger(v);
        if (conversion == 'b') {
            // printf has no portable binary conversion, so the digits are built here, lowest bit
            // first and each put in front: 10 gives "1010". Flags and width have no effect, and
            // the loop's unsigned copy makes -1 come out as 64 ones.
            std::string bits;
            for (uint64_t u = static_cast<uint64_t>(x); u; u >>= 1) bits.insert(bits.begin(), (u & 1) ? '1' : '0');
            return bits.empty() ? "0" : bits;
        }
        if (conversion == 'c') return Printf(flags + "c", static_cast<int>(x & 0xFF));
        // The value is 64 bits wide, so the letter is replaced by the matching PRI macro; a bare
        // "%d" would read an int. Negative numbers print as their full pattern, so -1 with %x is
        // sixteen f's.
        std::string printfFormat = flags;
        if (conversion == 'd' || conversion == 'i')
            printfFormat += PRId64;
        else if (conversion == 'u')
            printfFormat += PRIu64;
        else if (conversion == 'x')
            printfFormat += PRIx64;
        else if (conversion == 'X')
            printfFormat += PRIX64;
        else
            printfFormat += PRIo64;
        return Printf(printfFormat, x);
    }

    // The format is the lexer's checked conversion: flags, a width and a
    // precision of at most three digits, one conversion.
    template <class A>
    static std::string Printf(const std::string& format, A argument) {
        // The first call only measures; the second writes into a buffer with room for the
        // terminating zero.
        const int n = std::snprintf(nullptr, 0, format.c_str(), argument);
        if (n < 0) throw EvalError("Bad format " + format);
        std::vector<char> b(static_cast<size_t>(n) + 1);
        std::snprintf(b.data(), b.size(), format.c_str(), argument);
        // Built from the length and not from the terminator, so a %c of 0 keeps its zero byte.
        return std::string(b.data(), static_cast<size_t>(n));
    }

    DkHandle context_;
};

}  // namespace

namespace {
// Turns EvalError into false and a text; other exceptions pass through. The callers assign their
// output after the operation has succeeded, so a failure leaves it untouched.
template <class F>
bool Guard(std::string& error, F&& f) {
    try {
        f();
        return true;
    } catch (const EvalError& e) {
        error = e.what;
        return false;
    }
}
}  // namespace

// The evaluator's operations reached from outside an expression.
class ValueOperations : public Evaluator {
public:
    // The operations made public below are static and need no object, hence no symbol context
    // either.
    ValueOperations() : Evaluator(nullptr) {}
    using Evaluator::BinaryOp;
    using Evaluator::Cast;
    using Evaluator::Dereference;
    using Evaluator::Index;
    using Evaluator::ToInteger;
    using Evaluator::Value;
};

// The base is passed unconverted, so arrays are checked against their bounds just as in an
// expression.
bool ElementOf(const KValue& base, int64_t index, KValue& out, std::string& error) {
    return Guard(error, [&] { out = ValueOperations::Index(base, index); });
}

bool DereferenceOf(const KValue& pointer, KValue& out, std::string& error) {
    // Value comes first, so dereferencing an array gives its first element.
    return Guard(error, [&] { out = ValueOperations::Dereference(ValueOperations::Value(pointer)); });
}

// The index is the member's position in the type's list. A structure kept in registers passes this
// test but is refused by LoadMember.
bool MemberOf(const KValue& structure, int index, KValue& out, std::string& error) {
    const KType* t = structure.type;
    if (structure.kind != KValue::Kind::kObject || !t || (t->kind != kDkStructType && t->kind != kDkUnionType) ||
        index < 0 || index >= static_cast<int>(t->members.size()) || !structure.hasHome) {
        error = "No such member";
        return false;
    }
    return LoadMember(structure, t->members[static_cast<size_t>(index)], out, error);
}

bool CastTo(const KType* type, const KValue& value, KValue& out, std::string& error) {
    if (!type) {
        error = "No type";
        return false;
    }
    return Guard(error, [&] { out = ValueOperations::Cast(type, ValueOperations::Value(value)); });
}

bool Combine(const std::string& op, const KValue& a, const KValue& b, KValue& out, std::string& error) {
    return Guard(error, [&] { out = ValueOperations::BinaryOp(op, a, b); });
}

bool AssignTo(const KValue& target, const KValue& value, KValue& out, std::string& error) {
    // Without a home there is nothing to write on the target, so the value is simply copied,
    // whatever its kind. With a home it must convert to a number, and a string fails.
    if (!target.hasHome) {
        out = value;
        return true;
    }
    int64_t n = 0;
    if (!Guard(error, [&] { n = ValueOperations::ToInteger(value); })) return false;
    return StoreInteger(target, n, out, error);
}

// Returns 0 and fills out, or returns -1 with a message and leaves out as it was. With
// requireSymbols false, unknown names come to light only when they are evaluated.
int CompileExpression(const std::string& text, DkHandle context, bool requireSymbols,
                      std::unique_ptr<Expression>& out, std::string& error) {
    try {
        // Stays inside the try block because the constructor already reads a token.
        Parser parser(text);
        Node root = parser.Whole();
        if (requireSymbols) CheckNames(*root, context);
        out = std::make_unique<Expression>();
        out->text_ = text;
        out->root_ = std::move(root);
        error.clear();
        return 0;
    } catch (const SyntaxError& e) {
        // For the text "1 + " the end is found at offset 4, reported as column 5.
        error = "Syntax error at column " + std::to_string(e.pos + 1) + ": " + e.what;
    } catch (const EvalError& e) {
        error = e.what;
    }
    return -1;
}

// Computes afresh on each call, with the context given now, which need not be the one used for
// compiling. An error does not undo stores already made: "a = 1, 1 / 0" fails, yet a has been
// written.
int EvaluateExpression(const Expression& expression, DkHandle context, KValue& result, std::string& error) {
    try {
        // CompileExpression refuses an empty text as a syntax error, so a missing root means an
        // Expression that it did not fill.
        if (!expression.root_) {
            // An empty text compiles to nothing and has no value.
            error = "The expression is empty";
            return -1;
        }
        result = Evaluator(context).Eval(*expression.root_);
        error.clear();
        return 0;
    } catch (const EvalError& e) {
        error = e.what;
    }
    return -1;
}

}  // namespace vkernel

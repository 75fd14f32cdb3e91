/*
 * Turns an expression text into a tree of TExpToken nodes by recursive descent over the
 * tokenizer's lexemes. It applies the permission flags and the limits from expression_limits.h on
 * the way. TExpressionParser::ParseExpression creates one TRun per call. TRun holds the tokenizer,
 * the flags, the symbol count and the nesting count, and its methods follow precedence from
 * OrExpression down to Primary. Primary recurses back into OrExpression for parentheses and,
 * through Function, into each function's own method. Every error goes through RaiseExpressionError
 * with a text built from expression_messages.h. Each node records its source span through SetText,
 * which depends on previous_end_ being updated by Advance.
 */
#include "engine/expressions/expression_parser.h"

#include <cctype>
#include <charconv>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/expressions/expression_limits.h"
#include "engine/expressions/expression_messages.h"
#include "engine/expressions/expression_tokenizer.h"
#include "storage/fields/date_time_values.h"
#include "storage/fields/field_types.h"

namespace telvora::engine {

namespace m = messages;
using storage::kTypeBcd;
using storage::kTypeBlob;
using storage::kTypeBoolean;
using storage::kTypeBytes;
using storage::kTypeDate;
using storage::kTypeFloat;
using storage::kTypeInteger;
using storage::kTypeLargeInt;
using storage::kTypeSmallInt;
using storage::kTypeString;
using storage::kTypeTime;
using storage::kTypeTimeStamp;
using storage::kTypeWord;

namespace {

// This value must match the texts kCharacterRangeHigh ("255") and kMaxLengthText ("250") in the
// messages; the next constant is the length bound.
constexpr int kMaxCharacterConstant = 255;
constexpr int kMaxCastLength = 250;
// This value must match the bounds written in kBcdScaleRange.
constexpr int kMaxBcdCastScale = 4;
// CAST AS BLOB(n, t) sets the subtype to kBlobSubtypeBase + t. For example, t = 2 gives 23, the
// same subtype a bare BLOB or LONGVARBINARY receives.
constexpr int kBlobSubtypeBase = 21;
constexpr std::uint8_t kBinaryBlobSubtype = 23;

// Pairs a keyword with its node code for the table lookups below.
struct TKeywordCode {
  std::string_view keyword;
  TExpCode code;
};

// SymbolPrimary checks these only after the functions and the constant keywords. Each one also
// needs kAllowAggregates.
constexpr TKeywordCode kAggregates[] = {
    {"SUM", ecSum}, {"RUNSUM", ecRunSum}, {"AVG", ecAvg}, {"MIN", ecMin}, {"MAX", ecMax}, {"COUNT", ecCount},
};

// ExtractFunction scans this whole table and keeps the code of the keyword that matches.
constexpr TKeywordCode kExtractParts[] = {
    {"YEAR", ecExtractYear},           {"MONTH", ecExtractMonth},         {"WEEK", ecExtractWeek},
    {"DAY", ecExtractDay},             {"DAYOFWEEK", ecExtractDayOfWeek}, {"DAYOFYEAR", ecExtractDayOfYear},
    {"HOUR", ecExtractHour},           {"MINUTE", ecExtractMinute},       {"SECOND", ecExtractSecond},
};

// Relies on every comparison code lying in the enum range ecEqual..ecLessOrEqual, with ecNone
// outside it, so that an unset code reads as "no comparison".
bool IsComparisonCode(TExpCode code) { return code >= ecEqual && code <= ecLessOrEqual; }

}  // namespace

// One parse: the tokenizer, the flags and the productions.
class TExpressionParser::TRun {
 public:
  // The context is held by reference, so it must outlive the run.
  TRun(std::string_view text, std::uint32_t flags, const TExpressionContext& context)
      : tokens_(text, context), flags_(flags), context_(context) {}

  // The first Advance loads the first lexeme. The depth check runs on the finished tree because
  // AND and OR chains add depth without passing through the nesting guard.
  TExpTokenPtr Parse() {
    Advance();
    TExpTokenPtr tree = OrExpression();
    if (TreeDepth(*tree) > kMaxExpressionDepth) FailLimit(m::kDepthLimitPrefix, kMaxExpressionDepth, m::kDepthLimitSuffix);
    return tree;
  }

 private:
  const TExpLexeme& Token() const { return tokens_.Current(); }
  // previous_end_ is saved before moving on, because SetText uses it as the end of a node's span.
  // Every consumed lexeme counts towards the symbol limit.
  void Advance() {
    previous_end_ = Token().end;
    if (++symbols_ > kMaxExpressionSymbols) FailLimit(m::kSizeLimitPrefix, kMaxExpressionSymbols, m::kSizeLimitSuffix);
    tokens_.Next();
  }
  // Builds prefix + limit + suffix + context. For example, depth 6000 gives "Expression deeper
  // than 6000 operator levels in filter expression".
  [[noreturn]] void FailLimit(std::string_view prefix, std::size_t limit, std::string_view suffix) {
    std::string text(prefix);
    text.append(std::to_string(limit)).append(suffix).append(context_.context_name);
    RaiseExpressionError(context_, text);
  }

  // Counts one level of the parser's own recursion (every cycle of it
  // passes through Primary) for as long as the guard lives.
  class TNestingGuard {
   public:
    // The count rises before the check. With a limit of 1000, the 1001st Primary open at one time
    // raises the error.
    explicit TNestingGuard(TRun& run) : run_(run) {
      if (++run_.nesting_ > kMaxExpressionNesting) {
        run_.FailLimit(m::kNestingLimitPrefix, kMaxExpressionNesting, m::kNestingLimitSuffix);
      }
    }
    ~TNestingGuard() { --run_.nesting_; }
    TNestingGuard(const TNestingGuard&) = delete;
    TNestingGuard& operator=(const TNestingGuard&) = delete;

   private:
    TRun& run_;
  };

  // The depth of a tree, walked without recursion (the tree may be deeper
  // than the limit).
  static int TreeDepth(const TExpToken& root) {
    // The root counts as depth 1. For example, "a OR b OR c" parses as ((a OR b) OR c), which
    // gives depth 3: the outer OR is 1, the inner OR is 2, and a is 3.
    int deepest = 0;
    std::vector<std::pair<const TExpToken*, int>> pending{{&root, 1}};
    while (!pending.empty()) {
      const auto [node, depth] = pending.back();
      pending.pop_back();
      deepest = std::max(deepest, depth);
      if (node->left) pending.emplace_back(node->left.get(), depth + 1);
      if (node->right) pending.emplace_back(node->right.get(), depth + 1);
      for (const TExpTokenPtr& argument : node->arguments) {
        if (argument) pending.emplace_back(argument.get(), depth + 1);
      }
    }
    return deepest;
  }
  bool IsKeyword(std::string_view keyword) const { return tokens_.IsKeyword(keyword); }
  bool IsOther(char c) const { return tokens_.IsOther(c); }

  // Quotes the current, offending token through TokenMessage.
  [[noreturn]] void Fail(std::string_view fixed) {
    RaiseExpressionError(context_, m::TokenMessage(fixed, Token().text, context_.context_name));
  }
  [[noreturn]] void FailContext(std::string_view fixed) {
    RaiseExpressionError(context_, m::ContextMessage(fixed, context_.context_name));
  }
  // Used where the text reads "... 'token' found in context" rather than "... 'token' in context".
  [[noreturn]] void FailFound(std::string_view prefix, std::string_view token) {
    std::string text(prefix);
    text.append(token).append("'").append(m::kFoundIn).append(context_.context_name);
    RaiseExpressionError(context_, text);
  }
  // Consumes the token only when it matches; otherwise it raises an error naming the token found.
  void Expect(char c, std::string_view fixed) {
    if (!IsOther(c)) Fail(fixed);
    Advance();
  }
  void ExpectKeyword(std::string_view keyword, std::string_view fixed) {
    if (!IsKeyword(keyword)) Fail(fixed);
    Advance();
  }
  // Called for LIKE, BETWEEN, IN and IS, before the keyword is consumed.
  void RequireExtended() {
    if ((flags_ & kAllowExtendedPredicates) == 0) FailContext(m::kExtendedPredicatesNotAllowed);
  }
  // A node's text spans from its first lexeme's start to the end of the last consumed lexeme.
  void SetText(TExpToken& node, std::size_t start) { node.text = tokens_.Source(start, previous_end_); }

  // Nodes come from TExpTokenStack::Take with only kind and code set; callers fill the rest in.
  TExpTokenPtr Node(TExpKind kind, TExpCode code) {
    TExpTokenPtr node = TExpTokenStack::Take();
    node->kind = kind;
    node->code = code;
    return node;
  }
  // SetText runs after both operands are parsed, so the node's span covers the whole operation.
  TExpTokenPtr Binary(TExpCode code, TExpTokenPtr left, TExpTokenPtr right, std::size_t start) {
    TExpTokenPtr node = Node(ekBinary, code);
    node->left = std::move(left);
    node->right = std::move(right);
    SetText(*node, start);
    return node;
  }

  // Level 1 and 2.
  TExpTokenPtr OrExpression() {
    // start is captured once, so each node in a chain spans from the first operand. Chains are
    // left-associative: "a OR b OR c" builds ((a OR b) OR c).
    const std::size_t start = Token().start;
    TExpTokenPtr left = AndExpression();
    while (IsKeyword("OR")) {
      Advance();
      TExpTokenPtr right = AndExpression();
      left = Binary(ecOr, std::move(left), std::move(right), start);
    }
    return left;
  }

  // AND binds tighter than OR because each OR operand is a whole AND chain.
  TExpTokenPtr AndExpression() {
    const std::size_t start = Token().start;
    TExpTokenPtr left = NotExpression();
    while (IsKeyword("AND")) {
      Advance();
      TExpTokenPtr right = NotExpression();
      left = Binary(ecAnd, std::move(left), std::move(right), start);
    }
    return left;
  }

  // Level 3: one NOT at most.
  TExpTokenPtr NotExpression() {
    // NOT applies to a single comparison, so "NOT a = b" negates (a = b).
    const std::size_t start = Token().start;
    if (!IsKeyword("NOT")) return Comparison();
    Advance();
    TExpTokenPtr node = Node(ekUnary, ecNot);
    node->left = Comparison();
    SetText(*node, start);
    return node;
  }

  // Level 4: at most one comparison or predicate.
  TExpTokenPtr Comparison() {
    // '<' and '>' are read as separate lexemes, and the second character is looked at after
    // Advance. Comparison is not chained: after one operator and its right Sum, control returns.
    const std::size_t start = Token().start;
    TExpTokenPtr left = Sum();
    TExpCode code = ecNone;
    if (IsOther('=')) {
      code = ecEqual;
      Advance();
    } else if (IsOther('<')) {
      Advance();
      if (IsOther('>')) {
        code = ecNotEqual;
        Advance();
      } else if (IsOther('=')) {
        code = ecLessOrEqual;
        Advance();
      } else {
        code = ecLess;
      }
    } else if (IsOther('>')) {
      Advance();
      if (IsOther('=')) {
        code = ecGreaterOrEqual;
        Advance();
      } else {
        code = ecGreater;
      }
    }
    // Without an operator, the left Sum may still be the subject of a LIKE, BETWEEN, IN or IS
    // predicate.
    if (IsComparisonCode(code)) {
      TExpTokenPtr right = Sum();
      return Binary(code, std::move(left), std::move(right), start);
    }
    return Predicate(std::move(left), start);
  }

  // A predicate keeps its operands in `arguments`: the subject first, then the pattern, the bounds
  // or the list.
  TExpTokenPtr Predicate(TExpTokenPtr left, std::size_t start) {
    bool negated = false;
    if (IsKeyword("NOT")) {
      // NOT starts a predicate only before LIKE, BETWEEN or IN; otherwise the
      // comparison ends here and the rest is not read.
      const auto saved = tokens_.Save();
      const std::size_t saved_end = previous_end_;
      Advance();
      if (!IsKeyword("LIKE") && !IsKeyword("BETWEEN") && !IsKeyword("IN")) {
        tokens_.Restore(saved);
        previous_end_ = saved_end;
        return left;
      }
      negated = true;
    }
    if (IsKeyword("LIKE")) {
      RequireExtended();
      Advance();
      TExpTokenPtr node = Node(ekPredicate, negated ? ecNotLike : ecLike);
      node->arguments.push_back(std::move(left));
      node->arguments.push_back(Sum());
      SetText(*node, start);
      return node;
    }
    if (IsKeyword("BETWEEN")) {
      RequireExtended();
      Advance();
      TExpTokenPtr node = Node(ekPredicate, negated ? ecNotBetween : ecBetween);
      node->arguments.push_back(std::move(left));
      node->arguments.push_back(Sum());
      ExpectKeyword("AND", negated ? m::kNotBetweenAnd : m::kBetweenAnd);
      node->arguments.push_back(Sum());
      SetText(*node, start);
      return node;
    }
    if (IsKeyword("IN")) {
      RequireExtended();
      Advance();
      return InPredicate(std::move(left), negated, start);
    }
    // IS only follows a subject that had no NOT before it. IS NULL and IS NOT NULL become = and <>
    // against a NULL constant, and the evaluator treats two NULLs as equal under =.
    if (IsKeyword("IS") && !negated) {
      RequireExtended();
      Advance();
      TExpCode code = ecEqual;
      if (IsKeyword("NOT")) {
        code = ecNotEqual;
        Advance();
      }
      // Anything other than NULL after IS (or IS NOT) is reported as an unknown symbol.
      if (!IsKeyword("NULL")) FailFound(m::kUnknownSymbolPrefix, Token().text);
      Advance();
      return Binary(code, std::move(left), MakeNullConstant(), start);
    }
    return left;
  }

  // Produces either a sub-select node, holding its raw text, or a list node, holding the subject
  // followed by one Sum per item.
  TExpTokenPtr InPredicate(TExpTokenPtr left, bool negated, std::size_t start) {
    Expect('(', negated ? m::kNotInLeftParentheses : m::kInLeftParentheses);
    if (IsKeyword("SELECT")) {
      if ((flags_ & kAllowSubSelects) == 0) FailContext(m::kSubSelectsNotAllowed);
      // The SQL engine reads the sub-select; here its text is kept whole.
      TExpTokenPtr node = Node(ekPredicate, negated ? ecNotInSelect : ecInSelect);
      const std::size_t select_start = Token().start;
      // The loop balances parentheses so that inner ones stay in the text. In "IN (SELECT a FROM t
      // WHERE b IN (1,2))", the inner '(' raises depth to 1, its ')' lowers it to 0, and the final
      // ')' stops the loop. Reaching the end first leaves Expect to report the error.
      int depth = 0;
      while (Token().token_class != TExpTokenClass::tcEnd && !(depth == 0 && IsOther(')'))) {
        if (IsOther('(')) ++depth;
        if (IsOther(')')) --depth;
        Advance();
      }
      TExpTokenPtr select = Node(ekConstant, ecNone);
      select->type = kTypeString;
      select->string_value = tokens_.Source(select_start, previous_end_).str();
      select->text = select->string_value;
      Expect(')', negated ? m::kNotInSelectRightParentheses : m::kInSelectRightParentheses);
      node->arguments.push_back(std::move(left));
      node->arguments.push_back(std::move(select));
      SetText(*node, start);
      return node;
    }
    // An empty list such as "IN ()" is refused before any item is parsed.
    if (IsOther(')')) FailContext(negated ? m::kNotInNeedsValue : m::kInNeedsValue);
    TExpTokenPtr node = Node(ekPredicate, negated ? ecNotInList : ecInList);
    node->arguments.push_back(std::move(left));
    node->arguments.push_back(Sum());
    while (IsOther(',')) {
      Advance();
      node->arguments.push_back(Sum());
    }
    Expect(')', negated ? m::kNotInRightParentheses : m::kInRightParentheses);
    SetText(*node, start);
    return node;
  }

  // Level 5 and 6.
  TExpTokenPtr Sum() {
    // '||' must be two adjacent '|' lexemes and builds the same ecAdd node as '+'. Anything else
    // after a single '|' raises kSecondConcatenationSymbol.
    const std::size_t start = Token().start;
    TExpTokenPtr left = Product();
    for (;;) {
      TExpCode code = ecNone;
      if (IsOther('+')) {
        code = ecAdd;
        Advance();
      } else if (IsOther('-')) {
        code = ecSubtract;
        Advance();
      } else if (IsOther('|')) {
        Advance();
        if (!IsOther('|')) Fail(m::kSecondConcatenationSymbol);
        Advance();
        code = ecAdd;
      } else {
        return left;
      }
      TExpTokenPtr right = Product();
      left = Binary(code, std::move(left), std::move(right), start);
    }
  }

  // Multiplication and division bind tighter than + and - because each Sum operand is a whole
  // Product.
  TExpTokenPtr Product() {
    const std::size_t start = Token().start;
    TExpTokenPtr left = Unary();
    for (;;) {
      TExpCode code = ecNone;
      if (IsOther('*')) {
        code = ecMultiply;
      } else if (IsOther('/')) {
        code = ecDivide;
      } else {
        return left;
      }
      Advance();
      TExpTokenPtr right = Unary();
      left = Binary(code, std::move(left), std::move(right), start);
    }
  }

  // Level 7: the sign applies to a primary.
  TExpTokenPtr Unary() {
    // At most one sign is taken, and it applies only to a Primary. For "- -x", the second '-'
    // reaches Primary and is reported as an unknown symbol.
    const std::size_t start = Token().start;
    TExpCode code = ecNone;
    if (IsOther('-')) code = ecNegate;
    if (IsOther('+')) code = ecPlusSign;
    if (code == ecNone) return Primary();
    Advance();
    TExpTokenPtr node = Node(ekUnary, code);
    node->left = Primary();
    SetText(*node, start);
    return node;
  }

  // Level 8.
  TExpTokenPtr Primary() {
    // The guard lives for the whole production, so every nested parenthesis, function argument or
    // sign adds one level until it returns.
    const TNestingGuard nesting(*this);
    const std::size_t start = Token().start;
    const TExpLexeme token = Token();
    switch (token.token_class) {
      case TExpTokenClass::tcSymbol:
        return SymbolPrimary(start);
      case TExpTokenClass::tcBracketed: {
        Advance();
        return ColumnOrCorrelation(token.text, start);
      }
      case TExpTokenClass::tcSingleQuoted:
      case TExpTokenClass::tcDoubleQuoted: {
        Advance();
        // A quoted name followed by '.' is a correlation name; otherwise the quoted text is a
        // string constant.
        if (IsOther('.')) return ColumnOrCorrelation(token.text, start);
        return StringConstant(token.text, true);
      }
      case TExpTokenClass::tcCharacter: {
        // The text after '#' must parse as an int no greater than 255. A failed parse, such as one
        // that overflows int, raises the same range message.
        int value = 0;
        const auto result = std::from_chars(token.text.data(), token.text.data() + token.text.size(), value);
        if (result.ec != std::errc() || value > kMaxCharacterConstant) {
          std::string text(m::kCharacterRangePrefix);
          text.append(m::kCharacterRangeLow).append(m::kCharacterRangeTo).append(m::kCharacterRangeHigh);
          FailContext(text.append(m::kIn));
        }
        Advance();
        // The constant is a one-character string with that byte. #0 gives a single zero byte,
        // which StringConstant cuts to nothing, so it becomes NULL.
        TExpTokenPtr node = StringConstant(std::string(1, static_cast<char>(value)), false);
        node->text = TExpText("#" + token.text);
        return node;
      }
      case TExpTokenClass::tcInteger:
      case TExpTokenClass::tcFloat:
        return NumberConstant(token);
      case TExpTokenClass::tcOther:
        // The nested OrExpression resets precedence inside the parentheses. No node is made for
        // them; the inner tree is returned as it is.
        if (IsOther('(')) {
          Advance();
          TExpTokenPtr inner = OrExpression();
          Expect(')', m::kRightParenthesesExpected);
          return inner;
        }
        if (IsOther('*')) {
          if ((flags_ & kAllowAllColumns) == 0) FailContext(m::kAllColumnsNotAllowed);
          Advance();
          TExpTokenPtr node = Node(ekColumn, ecNone);
          node->field_name = "*";
          node->text = "*";
          return node;
        }
        if (IsOther('?')) {
          if ((flags_ & kAllowParameters) == 0) FailContext(m::kParametersNotAllowed);
          Advance();
          // A parameter is parsed as a NULL constant whose text is "?".
          TExpTokenPtr node = MakeNullConstant();
          node->text = "?";
          return node;
        }
        break;
      case TExpTokenClass::tcEnd:
        break;
    }
    // Also reached at the end of the text and for other punctuation such as ')' or ','.
    FailFound(m::kUnknownSymbolPrefix, token.text);
  }

  // `text` keeps the whole value, while string_value is cut at the first zero byte.
  TExpTokenPtr StringConstant(const std::string& value, bool quoted) {
    TExpTokenPtr node = Node(ekConstant, ecNone);
    node->type = kTypeString;
    node->quoted = quoted;
    node->text = value;
    // A zero byte ends a stored string; an empty string is NULL.
    node->string_value = value.substr(0, value.find('\0'));
    // The size counts a terminator: 'abc' gets size 4.
    node->size = static_cast<int>(node->string_value.size()) + 1;
    if (node->string_value.empty()) node->SetNull();
    return node;
  }

  // The token is copied in by the caller, so it can be consumed before its text is read.
  TExpTokenPtr NumberConstant(const TExpLexeme& token) {
    Advance();
    TExpTokenPtr node = Node(ekConstant, ecNone);
    node->text = token.text;
    const char* first = token.text.data();
    const char* last = first + token.text.size();
    if (token.token_class == TExpTokenClass::tcInteger) {
      std::int64_t value = 0;
      const auto result = std::from_chars(first, last, value);
      if (result.ec == std::errc() && result.ptr == last) {
        // Only the upper bound is tested. 2147483647 becomes an Integer of size 4, and 2147483648
        // a LargeInt of size 8.
        const bool fits32 = value <= std::numeric_limits<std::int32_t>::max();
        node->type = fits32 ? kTypeInteger : kTypeLargeInt;
        node->size = fits32 ? 4 : 8;
        node->integer_value = value;
        return node;
      }
    }
    // Float tokens, and integers too large for int64, are read as doubles. For example,
    // 9223372036854775808 becomes a Float. A value out of double range, such as 1e400, fails
    // from_chars and raises kNotAValidNumber.
    double value = 0.0;
    const auto result = std::from_chars(first, last, value);
    if (result.ec != std::errc() || result.ptr != last || !std::isfinite(value)) {
      std::string text(m::kConstantPrefix);
      text.append(token.text).append("'").append(m::kNotAValidNumber).append(m::kIn).append(context_.context_name);
      RaiseExpressionError(context_, text);
    }
    node->type = kTypeFloat;
    node->size = 8;
    node->real_value = value;
    return node;
  }

  // Names are cut to kMaxColumnNameLength. After '.', '*' is accepted as a column name.
  TExpTokenPtr ColumnOrCorrelation(const std::string& name, std::size_t start) {
    TExpTokenPtr node = Node(ekColumn, ecNone);
    if (IsOther('.')) {
      Advance();
      const TExpTokenClass kind = Token().token_class;
      const bool accepted = kind == TExpTokenClass::tcSymbol || kind == TExpTokenClass::tcSingleQuoted ||
                            kind == TExpTokenClass::tcDoubleQuoted || IsOther('*');
      if (!accepted) Fail(m::kSymbolAfterCorrelation);
      node->correlation_name = name;
      node->field_name = Token().text.substr(0, kMaxColumnNameLength);
      Advance();
    } else {
      node->field_name = name.substr(0, kMaxColumnNameLength);
    }
    SetText(*node, start);
    node->text = node->field_name;
    return node;
  }

  // The order decides how a symbol is read: functions, then TRUE and FALSE, NULL, the CURRENT_
  // keywords, aggregates, and finally a column name.
  TExpTokenPtr SymbolPrimary(std::size_t start) {
    const std::string name = Token().text;
    if (TExpTokenPtr function = Function(start)) return function;
    if (IsKeyword("TRUE") || IsKeyword("FALSE")) {
      const bool value = IsKeyword("TRUE");
      Advance();
      return MakeBooleanConstant(value);
    }
    if (IsKeyword("NULL")) {
      Advance();
      return MakeNullConstant();
    }
    if (IsKeyword("CURRENT_DATE") || IsKeyword("CURRENT_TIME") || IsKeyword("CURRENT_TIMESTAMP")) {
      return CurrentValue();
    }
    for (const TKeywordCode& aggregate : kAggregates) {
      if (IsKeyword(aggregate.keyword)) return Aggregate(aggregate, start);
    }
    Advance();
    // An unknown name followed by '(' is reported as an unknown function instead of being taken as
    // a column.
    if (IsOther('(')) FailFound(m::kUnknownFunctionPrefix, name);
    return ColumnOrCorrelation(name, start);
  }

  // The keyword is upper-cased so the comparisons below ignore how it was typed. The empty
  // parentheses after it are optional.
  TExpTokenPtr CurrentValue() {
    std::string keyword = Token().text;
    for (char& c : keyword) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Advance();
    if (IsOther('(')) {
      Advance();
      Expect(')', m::RightParenthesesAfterCurrent(keyword));
    }
    // The value at parse time, in the engine's day numbers and milliseconds.
    const double now = storage::CurrentLocalDateTime();
    const double days = std::floor(now);
    const auto day_number = static_cast<std::int32_t>(days) + storage::kDayNumberOf18991230;
    auto milliseconds = static_cast<std::int32_t>(std::llround((now - days) * storage::kMillisecondsPerDay));
    // A time within half a millisecond of midnight rounds up to a full day. It is held at the
    // day's last millisecond so that it stays inside the same day number.
    if (milliseconds >= storage::kMillisecondsPerDay) milliseconds = storage::kMillisecondsPerDay - 1;
    TExpTokenPtr node = Node(ekConstant, ecNone);
    node->text = keyword;
    // CURRENT_DATE stores the day number and CURRENT_TIME the milliseconds, both in integer_value.
    // CURRENT_TIMESTAMP combines the two into real_value.
    if (keyword == "CURRENT_DATE") {
      node->type = kTypeDate;
      node->size = 4;
      node->integer_value = day_number;
    } else if (keyword == "CURRENT_TIME") {
      node->type = kTypeTime;
      node->size = 4;
      node->integer_value = milliseconds;
    } else {
      node->type = kTypeTimeStamp;
      node->size = 8;
      node->real_value = storage::TimeStampFromDayAndMilliseconds(day_number, milliseconds);
    }
    return node;
  }

  // The argument is either '*' or a single Sum, so a comparison inside an aggregate needs
  // parentheses.
  TExpTokenPtr Aggregate(const TKeywordCode& aggregate, std::size_t start) {
    if ((flags_ & kAllowAggregates) == 0) FailContext(m::kAggregatesNotAllowed);
    Advance();
    TExpTokenPtr node = Node(ekFunction, aggregate.code);
    Expect('(', m::LeftParenthesesAfterKeyword(aggregate.keyword));
    if (IsOther('*')) {
      Advance();
      TExpTokenPtr all = Node(ekColumn, ecNone);
      all->field_name = "*";
      all->text = "*";
      node->arguments.push_back(std::move(all));
    } else {
      node->arguments.push_back(Sum());
    }
    Expect(')', m::RightParenthesesAfterArgument(aggregate.keyword));
    SetText(*node, start);
    return node;
  }

  // The function keywords; nullptr when the current symbol is none of them.
  // Each function's syntax has a method of its own: the parser recurses
  // through here for every nested function, so this frame stays small
  // (without optimisation every local of every branch would take stack
  // space at every level).
  TExpTokenPtr Function(std::size_t start) {
    // kSimpleFunctions is checked first, then the functions with a syntax of their own.
    for (const TSimpleFunction& simple : kSimpleFunctions) {
      if (IsKeyword(simple.keyword)) return SimpleFunction(simple, start);
    }
    if (IsKeyword("TEXTSEARCH") || IsKeyword("TEXTOCCURS")) return TextFunction(start);
    if (IsKeyword("SUBSTRING")) return SubstringFunction(start);
    if (IsKeyword("REPLACE")) return ReplaceFunction(start);
    if (IsKeyword("POS") || IsKeyword("OCCURS")) return PosFunction(start);
    if (IsKeyword("TRIM")) return TrimFunction(start);
    if (IsKeyword("EXTRACT")) return ExtractFunction(start);
    if (IsKeyword("CAST")) return CastFunction(start);
    if (IsKeyword("ROUND")) return RoundFunction(start);
    if (IsKeyword("IF") || IsKeyword("IFNULL")) return IfFunction(start);
    if (IsKeyword("COALESCE")) return CoalesceFunction(start);
    return nullptr;
  }

  // primary_argument means the single argument is read by Primary, so a + b needs parentheses
  // there.
  struct TSimpleFunction {
    std::string_view keyword;
    TExpCode code;
    bool primary_argument;
  };
  static constexpr TSimpleFunction kSimpleFunctions[] = {
      {"UPPER", ecUpper, false},          {"LOWER", ecLower, false},
      {"LENGTH", ecLength, false},        {"ABS", ecAbs, false},
      {"LASTAUTOINC", ecLastAutoInc, true}, {"IDENT_CURRENT", ecIdentCurrent, true},
  };

  // Begin consumes the keyword and '(', and Finish consumes ')' and sets the span.
  TExpTokenPtr SimpleFunction(const TSimpleFunction& simple, std::size_t start) {
    TExpTokenPtr node = Begin(simple.code, simple.keyword);
    node->arguments.push_back(simple.primary_argument ? Primary() : Sum());
    return Finish(std::move(node), m::RightParenthesesAfterArgument(simple.keyword), start);
  }

  // The second argument is read by Primary, so it is a single column or value rather than an
  // expression.
  TExpTokenPtr TextFunction(std::size_t start) {
    const bool search = IsKeyword("TEXTSEARCH");
    const std::string_view keyword = search ? "TEXTSEARCH" : "TEXTOCCURS";
    TExpTokenPtr node = Begin(search ? ecTextSearch : ecTextOccurs, keyword);
    node->arguments.push_back(Sum());
    ExpectKeyword("IN", search ? m::kTextSearchIn : m::kTextOccursIn);
    node->arguments.push_back(Primary());
    return Finish(std::move(node), m::RightParenthesesAfterArgument(keyword), start);
  }

  // FOR is optional, so the node holds two or three arguments: the string, the start and the
  // length.
  TExpTokenPtr SubstringFunction(std::size_t start) {
    TExpTokenPtr node = Begin(ecSubstring, "SUBSTRING");
    node->arguments.push_back(Sum());
    ExpectKeyword("FROM", m::kSubstringFrom);
    node->arguments.push_back(Sum());
    if (IsKeyword("FOR")) {
      Advance();
      node->arguments.push_back(Sum());
    }
    return Finish(std::move(node), m::RightParenthesesAfterArguments("SUBSTRING"), start);
  }

  // Arguments are kept in the written order: search text, replacement, target.
  TExpTokenPtr ReplaceFunction(std::size_t start) {
    TExpTokenPtr node = Begin(ecReplace, "REPLACE");
    node->arguments.push_back(Sum());
    ExpectKeyword("WITH", m::kReplaceWith);
    node->arguments.push_back(Sum());
    ExpectKeyword("IN", m::kReplaceIn);
    node->arguments.push_back(Sum());
    return Finish(std::move(node), m::RightParenthesesAfterArguments("REPLACE"), start);
  }

  TExpTokenPtr PosFunction(std::size_t start) {
    const bool pos = IsKeyword("POS");
    const std::string_view keyword = pos ? "POS" : "OCCURS";
    TExpTokenPtr node = Begin(pos ? ecPos : ecOccurs, keyword);
    node->arguments.push_back(Sum());
    ExpectKeyword("IN", pos ? m::kPosIn : m::kOccursIn);
    node->arguments.push_back(Sum());
    return Finish(std::move(node), m::RightParenthesesAfterArguments(keyword), start);
  }

  // One of LEADING, TRAILING or BOTH is required; BOTH keeps the initial ecTrimBoth. The trim
  // character is read by Primary.
  TExpTokenPtr TrimFunction(std::size_t start) {
    TExpTokenPtr node = Begin(ecTrimBoth, "TRIM");
    if (IsKeyword("LEADING")) {
      node->code = ecTrimLeading;
    } else if (IsKeyword("TRAILING")) {
      node->code = ecTrimTrailing;
    } else if (!IsKeyword("BOTH")) {
      Fail(m::kTrimKeyword);
    }
    Advance();
    node->arguments.push_back(Primary());
    ExpectKeyword("FROM", m::kTrimFrom);
    node->arguments.push_back(Sum());
    return Finish(std::move(node), m::RightParenthesesAfterArguments("TRIM"), start);
  }

  // The node starts as ecNone, so a part keyword missing from kExtractParts leaves it unset and
  // raises kExtractKeyword.
  TExpTokenPtr ExtractFunction(std::size_t start) {
    TExpTokenPtr node = Begin(ecNone, "EXTRACT");
    for (const TKeywordCode& part : kExtractParts) {
      if (IsKeyword(part.keyword)) node->code = part.code;
    }
    if (node->code == ecNone) Fail(m::kExtractKeyword);
    Advance();
    ExpectKeyword("FROM", m::kExtractFrom);
    node->arguments.push_back(Sum());
    return Finish(std::move(node), m::RightParenthesesAfterArguments("EXTRACT"), start);
  }

  // The target type is stored in the node's cast fields, not as an argument, so the node has a
  // single argument.
  TExpTokenPtr CastFunction(std::size_t start) {
    TExpTokenPtr node = Begin(ecCast, "CAST");
    node->arguments.push_back(Sum());
    ExpectKeyword("AS", m::kCastAs);
    CastType(*node);
    return Finish(std::move(node), m::RightParenthesesAfterArguments("CAST"), start);
  }

  // Without TO, ROUND has a single argument. The places are read by Primary.
  TExpTokenPtr RoundFunction(std::size_t start) {
    TExpTokenPtr node = Begin(ecRound, "ROUND");
    node->arguments.push_back(Sum());
    if (IsKeyword("TO")) {
      Advance();
      node->arguments.push_back(Primary());
    }
    return Finish(std::move(node), m::RightParenthesesAfterArguments("ROUND"), start);
  }

  // For IF, extended predicates are allowed only while the condition is parsed. The saved flags
  // come back before the branches, which the caller's flags then govern.
  TExpTokenPtr IfFunction(std::size_t start) {
    const bool is_if = IsKeyword("IF");
    const std::string_view keyword = is_if ? "IF" : "IFNULL";
    TExpTokenPtr node = Begin(is_if ? ecIf : ecIfNull, keyword);
    // The condition may use the extended predicates whatever the flags.
    const std::uint32_t saved_flags = flags_;
    if (is_if) flags_ |= kAllowExtendedPredicates;
    node->arguments.push_back(OrExpression());
    flags_ = saved_flags;
    if (!IsKeyword("THEN") && !IsOther(',')) Fail(is_if ? m::kIfThen : m::kIfNullThen);
    Advance();
    node->arguments.push_back(Sum());
    if (!IsKeyword("ELSE") && !IsOther(',')) Fail(is_if ? m::kIfElse : m::kIfNullElse);
    Advance();
    node->arguments.push_back(Sum());
    return Finish(std::move(node), m::RightParenthesesAfterArguments(keyword), start);
  }

  // The list ends at ')'. Its own message is used there instead of a keyword pattern.
  TExpTokenPtr CoalesceFunction(std::size_t start) {
    TExpTokenPtr node = Begin(ecCoalesce, "COALESCE");
    if (IsOther(')')) FailContext(m::kCoalesceNeedsValue);
    node->arguments.push_back(Sum());
    while (IsOther(',')) {
      Advance();
      node->arguments.push_back(Sum());
    }
    return Finish(std::move(node), m::kCoalesceRightParentheses, start);
  }

  // The keyword and its left parenthesis.
  TExpTokenPtr Begin(TExpCode code, std::string_view keyword) {
    // Consumes the function keyword, then the '(' that must follow it.
    Advance();
    Expect('(', m::LeftParenthesesAfterKeyword(keyword));
    return Node(ekFunction, code);
  }

  // The span is set after ')' is consumed, so it includes the closing parenthesis.
  TExpTokenPtr Finish(TExpTokenPtr node, std::string_view right_message, std::size_t start) {
    Expect(')', right_message);
    SetText(*node, start);
    return node;
  }

  // An integer token's value; nullopt for any other token.
  std::optional<int> IntegerToken() const {
    // A value that overflows int gives nullopt, so callers report it as "not an integer".
    if (Token().token_class != TExpTokenClass::tcInteger) return std::nullopt;
    int value = 0;
    const auto result = std::from_chars(Token().text.data(), Token().text.data() + Token().text.size(), value);
    if (result.ec != std::errc()) return std::nullopt;
    return value;
  }

  // CAST's target type: keyword and optional arguments.
  void CastType(TExpToken& node) {
    // The keyword is upper-cased, so type names match however they are typed. Alternatives such as
    // INT and INTEGER map to the same type.
    if (Token().token_class != TExpTokenClass::tcSymbol) Fail(m::kDataTypeExpected);
    std::string keyword = Token().text;
    for (char& c : keyword) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto is = [&keyword](std::initializer_list<std::string_view> names) {
      for (std::string_view name : names) {
        if (keyword == name) return true;
      }
      return false;
    };
    std::uint8_t type = 0;
    std::uint8_t subtype = 0;
    if (is({"SMALLINT"})) {
      type = kTypeSmallInt;
    } else if (is({"WORD"})) {
      type = kTypeWord;
    } else if (is({"INTEGER", "INT"})) {
      type = kTypeInteger;
    } else if (is({"LARGEINT"})) {
      type = kTypeLargeInt;
    } else if (is({"AUTOINC"})) {
      type = kTypeInteger;
      subtype = storage::kSubtypeAutoInc;
    } else if (is({"DECIMAL", "NUMERIC"})) {
      type = kTypeBcd;
    } else if (is({"FLOAT"})) {
      type = kTypeFloat;
    } else if (is({"MONEY"})) {
      type = kTypeFloat;
      subtype = storage::kSubtypeMoney;
    } else if (is({"CHARACTER", "CHAR", "VARCHAR"})) {
      type = kTypeString;
    } else if (is({"BYTES", "VARBYTES", "BINARY", "VARBINARY"})) {
      type = kTypeBytes;
    } else if (is({"DATE"})) {
      type = kTypeDate;
    } else if (is({"TIME"})) {
      type = kTypeTime;
    } else if (is({"TIMESTAMP"})) {
      type = kTypeTimeStamp;
    } else if (is({"BOOLEAN", "BOOL", "BIT"})) {
      type = kTypeBoolean;
    } else if (is({"BLOB"})) {
      type = kTypeBlob;
      subtype = kBinaryBlobSubtype;
    } else if (is({"LONGVARBINARY"})) {
      type = kTypeBlob;
      subtype = kBinaryBlobSubtype;
    } else if (is({"LONGVARCHAR", "MEMO"})) {
      type = kTypeBlob;
      subtype = storage::kSubtypeMemo;
    } else if (is({"GRAPHIC"})) {
      type = kTypeBlob;
      subtype = storage::kSubtypeGraphic;
    } else {
      Fail(m::kDataTypeExpected);
    }
    Advance();
    node.cast_type = type;
    node.cast_subtype = subtype;
    // Types with no argument branch below leave a following '(' unconsumed, so Finish reports a
    // missing right parenthesis there.
    if (!IsOther('(')) return;
    // CHAR and BYTES take one length from 1 to 250, which is stored in cast_size.
    if (type == kTypeString || type == kTypeBytes) {
      Advance();
      const std::optional<int> length = IntegerToken();
      if (!length) FailContext(m::kLengthMustBeInteger);
      if (*length < 1 || *length > kMaxCastLength) {
        std::string text(m::kLengthRangePrefix);
        FailContext(text.append(m::kMaxLengthText).append(m::kIn));
      }
      node.cast_size = *length;
      Advance();
      Expect(')', m::TypeRightParentheses(keyword));
    } else if (type == kTypeBcd || (type == kTypeFloat && subtype == 0)) {
      Advance();
      const std::string name = type == kTypeFloat ? "FLOAT" : keyword;
      if (!IntegerToken()) FailContext(m::kLengthMustBeInteger);
      Advance();
      if (IsOther(',')) {
        Advance();
        const std::optional<int> scale = IntegerToken();
        if (!scale) FailContext(m::kScaleMustBeInteger);
        if (type == kTypeBcd && (*scale < 0 || *scale > kMaxBcdCastScale)) FailContext(m::kBcdScaleRange);
        node.cast_scale = *scale;
        Advance();
      } else if (!IsOther(')')) {
        Fail(type == kTypeFloat ? std::string(m::kFloatComma) : m::TypeComma(name));
      }
      Expect(')', type == kTypeFloat ? std::string(m::kFloatRightParentheses) : m::TypeRightParentheses(name));
    } else if (keyword == "BLOB") {
      Advance();
      if (!IntegerToken()) FailContext(m::kFirstBlobArgument);
      Advance();
      Expect(',', m::kBlobComma);
      const std::optional<int> blob_type = IntegerToken();
      if (!blob_type) FailContext(m::kBlobTypeArgument);
      if (*blob_type != 1 && *blob_type != 2 && *blob_type != 3 && *blob_type != 5 && *blob_type != 7) {
        FailContext(m::kBlobTypeValue);
      }
      // For example, BLOB(10, 3) gives subtype 21 + 3 = 24.
      node.cast_subtype = static_cast<std::uint8_t>(kBlobSubtypeBase + *blob_type);
      Advance();
      Expect(')', m::kBlobRightParentheses);
    }
  }

  TExpressionTokenizer tokens_;
  // IfFunction may change the flags while it parses an IF condition.
  std::uint32_t flags_;
  const TExpressionContext& context_;
  // The end of the last consumed lexeme; SetText reads it.
  std::size_t previous_end_ = 0;
  std::size_t symbols_ = 0;
  // The number of Primary productions open right now, kept by TNestingGuard.
  int nesting_ = 0;
};

// A fresh TRun per call means the counts and flags never carry over from one text to the next.
TExpTokenPtr TExpressionParser::ParseExpression(std::string_view text, std::uint32_t flags) {
  TRun run(text, flags, context_);
  return run.Parse();
}

}  // namespace telvora::engine

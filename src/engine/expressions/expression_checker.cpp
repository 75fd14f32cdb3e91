/*
 * Resolves and types an expression tree in place before it is used. CheckExpression creates a
 * TChecker, and Check walks the tree from the root. Each node checks its children first and then
 * picks its own type from theirs, so types flow bottom-up. Along the way, a quoted string constant
 * in an operand position becomes a column node when the lookup knows the name, a bare boolean
 * column in a condition position is wrapped as column = TRUE, and a string constant beside a
 * date-like operand is converted in place. Operand types are grouped into TTypeClass for the
 * operator rules, and any violation raises through RaiseExpressionError with a message naming the
 * context.
 */
#include "engine/expressions/expression_checker.h"

#include <algorithm>

#include "engine/expressions/expression_conversion.h"
#include "engine/expressions/expression_messages.h"
#include "engine/expressions/expression_tokenizer.h"
#include "engine/expressions/expression_types.h"

namespace telvora::engine {

namespace m = messages;
using namespace storage;

namespace {

// ROUND accepts a constant number of places from 0 to this value, inclusive.
constexpr int kMaxRoundPlaces = 32;

// The groups the operator rules are written in.
enum class TTypeClass { tcNull, tcString, tcOtherBlob, tcBoolean, tcInteger, tcFloatOrBcd, tcDate, tcTime,
                        tcTimeStamp, tcBytes, tcUnknown };

// The order of tests matters. A blob that IsStringType accepts, given its subtype, is classed as a
// string, and only the other blobs fall through to tcOtherBlob.
TTypeClass ClassOf(const TExpToken& node) {
  const std::uint8_t type = node.type;
  if (type == kTypeNone) return TTypeClass::tcNull;
  if (IsStringType(type, node.subtype)) return TTypeClass::tcString;
  if (type == kTypeBlob) return TTypeClass::tcOtherBlob;
  if (type == kTypeBoolean) return TTypeClass::tcBoolean;
  if (IsIntegerType(type)) return TTypeClass::tcInteger;
  if (type == kTypeFloat || type == kTypeBcd) return TTypeClass::tcFloatOrBcd;
  if (type == kTypeDate) return TTypeClass::tcDate;
  if (type == kTypeTime) return TTypeClass::tcTime;
  if (type == kTypeTimeStamp) return TTypeClass::tcTimeStamp;
  if (IsBytesType(type)) return TTypeClass::tcBytes;
  return TTypeClass::tcUnknown;
}

bool IsNumberClass(TTypeClass c) { return c == TTypeClass::tcInteger || c == TTypeClass::tcFloatOrBcd; }
bool IsDayClass(TTypeClass c) { return c == TTypeClass::tcDate || c == TTypeClass::tcTimeStamp; }

// ordered is true for <, >, <= and >=, and false for = and <>. NULL compares with any known class
// for equality, but cannot be ordered against booleans or bytes. Dates and timestamps mix, and so
// do integers with floats or BCD. Strings and times compare only with their own class. Booleans
// and bytes allow equality only, so b > TRUE is rejected while b = TRUE passes. Other blobs never
// compare, even with each other.
bool Comparable(TTypeClass l, TTypeClass r, bool ordered) {
  if (l == TTypeClass::tcUnknown || r == TTypeClass::tcUnknown) return false;
  if (l == TTypeClass::tcNull || r == TTypeClass::tcNull) {
    const TTypeClass other = l == TTypeClass::tcNull ? r : l;
    return !ordered || (other != TTypeClass::tcBoolean && other != TTypeClass::tcBytes);
  }
  if (IsDayClass(l) && IsDayClass(r)) return true;
  if (IsNumberClass(l) && IsNumberClass(r)) return true;
  if (l != r) return false;
  switch (l) {
    case TTypeClass::tcString:
    case TTypeClass::tcTime:
      return true;
    case TTypeClass::tcBoolean:
    case TTypeClass::tcBytes:
      return !ordered;
    default:
      return false;
  }
}

// NULL may be added to NULL, a number, a string or any date-like value. A date, time or timestamp
// may only be added to an integer class, on either side: date + 1 passes, but date + 1.5 (a float)
// is rejected. A string adds only to a string, and numbers add to numbers.
bool AdditionAllowed(TTypeClass l, TTypeClass r) {
  const auto left_entry = [](TTypeClass c) {
    return c == TTypeClass::tcDate || c == TTypeClass::tcTime || c == TTypeClass::tcTimeStamp ||
           c == TTypeClass::tcString || IsNumberClass(c);
  };
  if (l == TTypeClass::tcNull || r == TTypeClass::tcNull) {
    const TTypeClass other = l == TTypeClass::tcNull ? r : l;
    return other == TTypeClass::tcNull || left_entry(other);
  }
  const bool l_dated = l == TTypeClass::tcDate || l == TTypeClass::tcTime || l == TTypeClass::tcTimeStamp;
  const bool r_dated = r == TTypeClass::tcDate || r == TTypeClass::tcTime || r == TTypeClass::tcTimeStamp;
  if (l_dated) return r == TTypeClass::tcInteger;
  if (r_dated) return l == TTypeClass::tcInteger;
  if (l == TTypeClass::tcString) return r == TTypeClass::tcString;
  return IsNumberClass(l) && IsNumberClass(r);
}

// Unlike addition, this is not symmetric. A date-like value minus an integer passes, but an
// integer minus a date falls into the default case and fails, because a date is not a number
// class. A timestamp may subtract a date, a time, a timestamp or an integer.
bool SubtractionAllowed(TTypeClass l, TTypeClass r) {
  const auto left_entry = [](TTypeClass c) {
    return c == TTypeClass::tcDate || c == TTypeClass::tcTime || c == TTypeClass::tcTimeStamp || IsNumberClass(c);
  };
  if (l == TTypeClass::tcNull || r == TTypeClass::tcNull) {
    const TTypeClass other = l == TTypeClass::tcNull ? r : l;
    return other == TTypeClass::tcNull || left_entry(other);
  }
  switch (l) {
    case TTypeClass::tcDate:
      return r == TTypeClass::tcDate || r == TTypeClass::tcInteger;
    case TTypeClass::tcTime:
      return r == TTypeClass::tcTime || r == TTypeClass::tcInteger;
    case TTypeClass::tcTimeStamp:
      return r == TTypeClass::tcDate || r == TTypeClass::tcTime || r == TTypeClass::tcTimeStamp ||
             r == TTypeClass::tcInteger;
    default:
      return IsNumberClass(l) && IsNumberClass(r);
  }
}

// Shared by * and /. A NULL pairs only with a number or another NULL, and neither operand may be a
// date, string or boolean.
bool MultiplicationAllowed(TTypeClass l, TTypeClass r) {
  if (l == TTypeClass::tcNull) return r == TTypeClass::tcNull || IsNumberClass(r);
  if (r == TTypeClass::tcNull) return IsNumberClass(l);
  return IsNumberClass(l) && IsNumberClass(r);
}

// AND and OR accept booleans and NULL; anything else on either side fails.
bool LogicAllowed(TTypeClass l, TTypeClass r) {
  const auto ok = [](TTypeClass c) { return c == TTypeClass::tcNull || c == TTypeClass::tcBoolean; };
  return ok(l) && ok(r);
}

// Relies on the six comparison codes being numbered contiguously from ecEqual to ecLessOrEqual.
bool IsComparison(TExpCode code) { return code >= ecEqual && code <= ecLessOrEqual; }

std::string_view KindWord(const TExpToken& node) {
  switch (node.kind) {
    case ekColumn: return "column";
    case ekConstant: return "constant";
    case ekFunction: return "function";
    default: return "expression";
  }
}

// Resets size to the type's fixed size and scale to 0. Callers that need a declared length or BCD
// places must set them after this call.
void SetType(TExpToken& node, std::uint8_t type, std::uint8_t subtype = 0) {
  node.type = type;
  node.subtype = subtype;
  node.size = FixedValueSize(type);
  node.scale = 0;
}

void CopyType(TExpToken& node, const TExpToken& from) {
  node.type = from.type;
  node.subtype = from.subtype;
  node.size = from.size;
  node.scale = from.scale;
}

bool IsMoney(const TExpToken& node) { return node.type == kTypeFloat && node.subtype == kSubtypeMoney; }

// Result of a numeric operation of two number (or NULL) operands.
void SetNumberResult(TExpToken& node, const TExpToken& l, const TExpToken& r, bool division) {
  const auto has = [&](std::uint8_t type) { return l.type == type || r.type == type; };
  if (has(kTypeFloat) || (division && !has(kTypeBcd) && IsIntegerType(l.type) && IsIntegerType(r.type))) {
    SetType(node, kTypeFloat);
  } else if (has(kTypeBcd)) {
    SetType(node, kTypeBcd);
    node.scale = std::max(l.type == kTypeBcd ? l.scale : 0, r.type == kTypeBcd ? r.scale : 0);
  } else if (has(kTypeLargeInt)) {
    SetType(node, kTypeLargeInt);
  } else if (l.type == kTypeNone && r.type == kTypeNone) {
    SetType(node, kTypeNone);
  } else if (division) {
    SetType(node, kTypeFloat);
  } else {
    SetType(node, kTypeInteger);
  }
  // Money carries over to a float result of money and a number.
  if (node.type == kTypeFloat && (IsMoney(l) || IsMoney(r))) node.subtype = kSubtypeMoney;
}

// One check of one tree: walks it from the root, resolving and typing every
// node. Lives for one CheckExpression call on the caller's thread.
class TChecker {
 public:
  // Holds references only, so the lookup and context must outlive the checker, which
  // CheckExpression guarantees by keeping both on its own frame.
  TChecker(const TColumnLookup& lookup, const TExpressionContext& context) : lookup_(lookup), context_(context) {}

  // may_be_column: a quoted string here may name a column (operand
  // positions). condition: a boolean column here stands for column = TRUE.
  void Check(TExpTokenPtr& node, bool may_be_column, bool condition) {
    // node is taken by reference to the owning pointer because CheckColumn may replace the node in
    // its parent's slot. A constant that does not name a column is left exactly as the parser
    // typed it.
    switch (node->kind) {
      case ekConstant:
        if (may_be_column && NamesColumn(*node)) {
          node->kind = ekColumn;
          node->field_name = node->string_value;
          node->string_value.clear();
          node->quoted = false;
          CheckColumn(node, condition);
        }
        return;
      case ekColumn:
        CheckColumn(node, condition);
        return;
      case ekUnary:
        CheckUnary(*node);
        return;
      case ekBinary:
      case ekOptionCompare:
        CheckBinary(*node);
        return;
      case ekPredicate:
        CheckPredicate(*node);
        return;
      case ekFunction:
        CheckFunction(*node);
        return;
      case ekNone:
        return;
    }
  }

 private:
  // Never returns. RaiseExpressionError ends the whole check, so no partly typed tree is handed
  // back as checked.
  [[noreturn]] void Fail(std::string_view message) { RaiseExpressionError(context_, message); }
  [[noreturn]] void FailContext(std::string_view fixed) { Fail(m::ContextMessage(fixed, context_.context_name)); }
  [[noreturn]] void FailMismatch(const TExpToken& l, const TExpToken& r) {
    std::string text(m::kTypeMismatchBetween);
    text.append(KindWord(l)).append(" '").append(l.text).append("'").append(m::kAnd);
    text.append(KindWord(r)).append(" '").append(r.text).append("'").append(m::kIn).append(context_.context_name);
    Fail(text);
  }
  [[noreturn]] void FailDateTime(const TExpToken& constant) {
    Fail(m::TokenMessage(m::kDateTimeExpected, constant.text, context_.context_name));
  }

  // Only a quoted, non-null string constant qualifies. It must also not be "*", and the lookup
  // must find the name; otherwise a quoted text stays a literal string.
  bool NamesColumn(const TExpToken& node) const {
    return node.quoted && node.type == kTypeString && !node.is_null && node.string_value != "*" &&
           lookup_(node.string_value).has_value();
  }

  // "*" is left untyped with field number 0. A string column's size is its declared length plus 1,
  // following the node's size convention, while a bytes column's size is the declared length
  // itself.
  void CheckColumn(TExpTokenPtr& node, bool condition) {
    if (node->field_name == "*") return;  // the SQL engine's all-columns symbol
    const std::optional<TExpColumnInfo> info = lookup_(node->field_name);
    if (!info) {
      std::string text(m::kInvalidColumnPrefix);
      text.append(node->field_name).append("'").append(m::kOrCorrelationName).append("'");
      text.append(node->correlation_name).append("'").append(m::kSpecifiedIn).append(context_.context_name);
      Fail(text);
    }
    node->field_number = info->field_number;
    SetType(*node, info->type, info->subtype);
    if (info->type == kTypeString) node->size = info->declared_size + 1;
    if (IsBytesType(info->type)) node->size = info->declared_size;
    if (info->type == kTypeBcd) node->scale = info->scale;
    // The column node is moved into the left side of the new comparison, and the comparison takes
    // its place in the parent. The comparison copies the column's text, so later messages still
    // quote the column.
    if (condition && info->type == kTypeBoolean) {
      // A bare boolean column stands for column = TRUE.
      TExpTokenPtr compare = TExpTokenStack::Take();
      compare->kind = ekBinary;
      compare->code = ecEqual;
      compare->boolean_rewrite = true;
      compare->text = node->text;
      SetType(*compare, kTypeBoolean);
      compare->left = std::move(node);
      compare->right = MakeBooleanConstant(true);
      node = std::move(compare);
    }
  }

  // The operand of NOT is checked as a condition, so NOT flag becomes NOT (flag = TRUE). NOT
  // requires a boolean, so NOT NULL is rejected. Unary minus and plus accept NULL, numbers and
  // date-like types, and only plus also accepts a word.
  void CheckUnary(TExpToken& node) {
    const bool is_not = node.code == ecNot;
    Check(node.left, true, is_not);
    const std::uint8_t type = node.left->type;
    bool allowed = false;
    if (is_not) {
      allowed = type == kTypeBoolean;
    } else {
      allowed = type == kTypeNone || type == kTypeDate || type == kTypeSmallInt || type == kTypeInteger ||
                type == kTypeFloat || type == kTypeBcd || type == kTypeTime || type == kTypeTimeStamp ||
                type == kTypeLargeInt || (node.code == ecPlusSign && type == kTypeWord);
    }
    if (!allowed) {
      const std::string_view symbol = is_not ? "NOT" : (node.code == ecNegate ? "-" : "+");
      std::string text(m::kTypeMismatchBetween);
      text.append("'").append(symbol).append("'").append(m::kOperatorAnd).append("'").append(node.left->text);
      text.append("'").append(m::kIn).append(context_.context_name);
      Fail(text);
    }
    if (is_not) {
      SetType(node, kTypeBoolean);
    } else {
      CopyType(node, *node.left);
    }
  }

  // A string constant beside a date, time or timestamp becomes one.
  void ConvertDateConstant(TExpToken& constant, const TExpToken& other) {
    if (constant.kind != ekConstant || constant.type != kTypeString || !IsDateLikeType(other.type)) return;
    if (!ConvertStringToDateLike(constant, other.type)) FailDateTime(constant);
  }

  // Both operands of AND and OR are checked as conditions. Date conversion is tried in both
  // directions before the classes are taken. A binary code not listed in the switch leaves allowed
  // false and is reported as a type mismatch between the operands.
  void CheckBinary(TExpToken& node) {
    const bool logic = node.code == ecAnd || node.code == ecOr;
    Check(node.left, true, logic);
    Check(node.right, true, logic);
    TExpToken& l = *node.left;
    TExpToken& r = *node.right;
    ConvertDateConstant(l, r);
    ConvertDateConstant(r, l);
    const TTypeClass lc = ClassOf(l);
    const TTypeClass rc = ClassOf(r);
    bool allowed = false;
    switch (node.code) {
      case ecEqual:
      case ecNotEqual:
        allowed = Comparable(lc, rc, false);
        break;
      case ecGreater:
      case ecLess:
      case ecGreaterOrEqual:
      case ecLessOrEqual:
        allowed = Comparable(lc, rc, true);
        break;
      case ecAnd:
      case ecOr:
        allowed = LogicAllowed(lc, rc);
        break;
      case ecAdd:
        allowed = AdditionAllowed(lc, rc);
        break;
      case ecSubtract:
        allowed = SubtractionAllowed(lc, rc);
        break;
      case ecMultiply:
      case ecDivide:
        allowed = MultiplicationAllowed(lc, rc);
        break;
      default:
        break;
    }
    if (!allowed) FailMismatch(l, r);
    if (IsComparison(node.code) || logic) {
      SetType(node, kTypeBoolean);
      return;
    }
    ArithmeticResult(node, l, r);
  }

  // A single NULL operand takes the other operand's type, so NULL + 5 is an integer. String
  // concatenation adds the sizes less one terminator: lengths 10 and 5 have sizes 11 and 6, giving
  // size 16. If either side is a memo, the result is a memo blob.
  void ArithmeticResult(TExpToken& node, const TExpToken& l, const TExpToken& r) {
    if (l.type == kTypeNone && r.type != kTypeNone) {
      CopyType(node, r);
      return;
    }
    if (r.type == kTypeNone && l.type != kTypeNone) {
      CopyType(node, l);
      return;
    }
    const TTypeClass lc = ClassOf(l);
    const TTypeClass rc = ClassOf(r);
    if (node.code == ecAdd && lc == TTypeClass::tcString) {
      if (IsMemoType(l.type, l.subtype) || IsMemoType(r.type, r.subtype)) {
        SetType(node, kTypeBlob, kSubtypeMemo);
      } else {
        SetType(node, kTypeString);
        node.size = l.size + r.size - 1;
      }
      return;
    }
    if (node.code == ecSubtract) {
      // Differences of like date values, and a timestamp minus a date or time, give an integer.
      // Only timestamp minus timestamp gives a float.
      if ((lc == TTypeClass::tcDate && rc == TTypeClass::tcDate) ||
          (lc == TTypeClass::tcTime && rc == TTypeClass::tcTime) ||
          (lc == TTypeClass::tcTimeStamp && (rc == TTypeClass::tcDate || rc == TTypeClass::tcTime))) {
        SetType(node, kTypeInteger);
        return;
      }
      if (lc == TTypeClass::tcTimeStamp && rc == TTypeClass::tcTimeStamp) {
        SetType(node, kTypeFloat);
        return;
      }
    }
    // A date-like value combined with an integer keeps the date-like operand's type, whichever
    // side it is on.
    if (IsDateLikeType(l.type)) {
      CopyType(node, l);
      return;
    }
    if (IsDateLikeType(r.type)) {
      CopyType(node, r);
      return;
    }
    SetNumberResult(node, l, r, node.code == ecDivide);
  }

  // The default case names NOT BETWEEN and covers any code not listed before it.
  [[noreturn]] void FailPredicate(const TExpToken& predicate, const TExpToken& operand) {
    std::string_view name;
    switch (predicate.code) {
      case ecLike: name = "LIKE"; break;
      case ecNotLike: name = "NOT LIKE"; break;
      case ecInList: case ecInSelect: name = "IN"; break;
      case ecNotInList: case ecNotInSelect: name = "NOT IN"; break;
      case ecBetween: name = "BETWEEN"; break;
      default: name = "NOT BETWEEN"; break;
    }
    std::string text(m::kTypeMismatchBetween);
    text.append(name).append(m::kOperatorAndExpression).append("'").append(operand.text).append("'");
    text.append(m::kIn).append(context_.context_name);
    Fail(text);
  }

  // arguments[0] is the tested value. The node is typed boolean before the subquery forms return,
  // so IN and NOT IN with a select get no check of their items.
  void CheckPredicate(TExpToken& node) {
    Check(node.arguments[0], true, false);
    const TExpToken& left = *node.arguments[0];
    SetType(node, kTypeBoolean);
    if (node.code == ecInSelect || node.code == ecNotInSelect) return;  // read by the SQL engine
    if (node.code == ecLike || node.code == ecNotLike) {
      // The pattern is checked with may_be_column false, so a quoted pattern stays a literal. It
      // must be exactly kTypeString, which rejects a NULL pattern and memo blobs that the tested
      // value may be.
      Check(node.arguments[1], false, false);
      if (!IsStringType(left.type, left.subtype)) FailPredicate(node, left);
      if (node.arguments[1]->type != kTypeString) FailPredicate(node, *node.arguments[1]);
      return;
    }
    // IN lists and BETWEEN bounds are each converted next to the tested value and then only need
    // equality comparability, even for BETWEEN.
    for (std::size_t i = 1; i < node.arguments.size(); ++i) {
      Check(node.arguments[i], false, false);
      TExpToken& item = *node.arguments[i];
      ConvertDateConstant(item, left);
      if (!Comparable(ClassOf(left), ClassOf(item), false)) FailPredicate(node, item);
    }
  }

  // Arguments that are literal operands (search strings, trim characters, SUBSTRING bounds, table
  // names) are checked with may_be_column false, so their quoted text is never taken as a column.
  // Each case checks all its arguments before testing any type, so a nested error is reported
  // first.
  void CheckFunction(TExpToken& node) {
    auto& args = node.arguments;
    const auto is_string = [](const TExpToken& t) { return IsStringType(t.type, t.subtype); };
    const auto is_whole = [](const TExpToken& t) { return IsIntegerType(t.type) || t.type == kTypeNone; };
    switch (node.code) {
      case ecUpper:
      case ecLower: {
        Check(args[0], true, false);
        if (!is_string(*args[0])) {
          std::string text(m::kTypeMismatchBetween);
          text.append(node.code == ecUpper ? "UPPER" : "LOWER").append(m::kFunctionAndArgument);
          Fail(text.append(context_.context_name));
        }
        CopyType(node, *args[0]);
        return;
      }
      case ecLength:
        Check(args[0], true, false);
        if (!is_string(*args[0])) FailContext(m::kLengthMismatch);
        SetType(node, kTypeInteger);
        return;
      case ecSubstring:
        Check(args[0], true, false);
        for (std::size_t i = 1; i < args.size(); ++i) Check(args[i], false, false);
        if (!is_string(*args[0])) FailContext(m::kSubstringExpression);
        if (!is_whole(*args[1])) FailContext(m::kSubstringFromInteger);
        if (args.size() > 2 && !is_whole(*args[2])) FailContext(m::kSubstringForInteger);
        SetType(node, kTypeString);
        // A plain string source keeps its size. Any other string-like source, such as a memo,
        // gives an unbounded size.
        node.size = args[0]->type == kTypeString ? args[0]->size : kUnboundedStringSize;
        return;
      case ecReplace:
        Check(args[0], false, false);
        Check(args[1], false, false);
        Check(args[2], true, false);
        if (!is_string(*args[2])) FailContext(m::kReplaceInString);
        if (!is_string(*args[0])) FailContext(m::kReplaceSearchString);
        if (!is_string(*args[1])) FailContext(m::kReplaceWithString);
        SetType(node, kTypeString);
        node.size = kUnboundedStringSize;
        return;
      case ecPos:
      case ecOccurs: {
        const bool pos = node.code == ecPos;
        Check(args[0], false, false);
        Check(args[1], true, false);
        if (!is_string(*args[1])) FailContext(pos ? m::kPosInArgument : m::kOccursInArgument);
        if (!is_string(*args[0])) FailContext(pos ? m::kPosSearchString : m::kOccursSearchString);
        SetType(node, kTypeInteger);
        return;
      }
      case ecTrimLeading:
      case ecTrimTrailing:
      case ecTrimBoth: {
        Check(args[0], false, false);
        Check(args[1], true, false);
        if (!is_string(*args[1])) FailContext(m::kTrimFromString);
        const TExpToken& c = *args[0];
        // The character to trim must be a non-null string constant of exactly one byte.
        if (c.kind != ekConstant || c.type != kTypeString || c.is_null || c.string_value.size() != 1) {
          FailContext(m::kTrimCharacter);
        }
        CopyType(node, *args[1]);
        return;
      }
      case ecCast:
        CheckCast(node);
        return;
      case ecExtractYear:
      case ecExtractMonth:
      case ecExtractWeek:
      case ecExtractDay:
      case ecExtractDayOfWeek:
      case ecExtractDayOfYear:
      case ecExtractHour:
      case ecExtractMinute:
      case ecExtractSecond: {
        Check(args[0], true, false);
        TExpToken& x = *args[0];
        // A string constant is converted to the date-like type its text suggests. Text that fails
        // to convert is reported with the same message as a non-date argument.
        if (x.kind == ekConstant && x.type == kTypeString && !x.is_null) {
          if (!ConvertStringToDateLike(x, DateLikeTypeOfText(x.string_value))) FailContext(m::kExtractFromDate);
        }
        if (!IsDateLikeType(x.type)) FailContext(m::kExtractFromDate);
        SetType(node, kTypeInteger);
        return;
      }
      case ecAbs:
        Check(args[0], true, false);
        if (!IsNumberType(args[0]->type)) FailContext(m::kAbsArgument);
        CopyType(node, *args[0]);
        return;
      case ecRound: {
        Check(args[0], true, false);
        // Only float or BCD values may be rounded, so ROUND of an integer column fails. The places
        // must be a non-null integer constant from 0 to kMaxRoundPlaces.
        if (args[0]->type != kTypeFloat && args[0]->type != kTypeBcd) FailContext(m::kRoundArgument);
        if (args.size() > 1) {
          Check(args[1], false, false);
          const TExpToken& n = *args[1];
          if (n.kind != ekConstant || !IsIntegerType(n.type) || n.is_null) FailContext(m::kRoundPlacesConstant);
          if (n.integer_value < 0 || n.integer_value > kMaxRoundPlaces) FailContext(m::kRoundPlacesRange);
        }
        CopyType(node, *args[0]);
        return;
      }
      case ecIf:
        // The condition is checked as a condition, so IF(flag, ...) means IF(flag = TRUE, ...).
        // The results start at argument 1.
        Check(args[0], false, true);
        if (args[0]->type != kTypeBoolean) FailContext(m::kIfCondition);
        CheckResults(node, "IF", 1, true);
        return;
      case ecIfNull:
        Check(args[0], true, false);
        CheckResults(node, "IFNULL", 1, true);
        return;
      case ecCoalesce:
        CheckResults(node, "COALESCE", 0, false);
        return;
      case ecTextSearch:
      case ecTextOccurs: {
        const std::string_view keyword = node.code == ecTextSearch ? "TEXTSEARCH" : "TEXTOCCURS";
        Check(args[0], false, false);
        Check(args[1], true, false);
        if (args[0]->kind != ekConstant) Fail(m::TextFunctionSearchConstant(keyword) + context_.context_name);
        if (args[0]->type != kTypeString) Fail(m::TextFunctionSearchType(keyword) + context_.context_name);
        if (args[1]->kind != ekColumn) Fail(m::TextFunctionColumnName(keyword) + context_.context_name);
        if (!is_string(*args[1])) Fail(m::TextFunctionColumnType(keyword) + context_.context_name);
        SetType(node, node.code == ecTextSearch ? kTypeBoolean : kTypeWord);
        return;
      }
      case ecLastAutoInc:
      case ecIdentCurrent: {
        const std::string keyword = node.code == ecLastAutoInc ? "LASTAUTOINC" : "IDENT_CURRENT";
        Check(args[0], false, false);
        if (args[0]->type != kTypeString) {
          Fail(std::string(m::kTypeMismatchBetween) + keyword + std::string(m::kTableNameArgument) +
               context_.context_name);
        }
        if (args[0]->kind != ekConstant) Fail(keyword + std::string(m::kTableNameMustBe) + context_.context_name);
        SetType(node, kTypeInteger);
        return;
      }
      default:
        // Aggregates (SQL only).
        Check(args[0], false, false);
        // COUNT gives an integer and AVG a float. Every other aggregate handled here (SUM, MIN,
        // MAX and the rest) takes its argument's type.
        if (node.code == ecCount) {
          SetType(node, kTypeInteger);
        } else if (node.code == ecAvg) {
          SetType(node, kTypeFloat);
        } else {
          CopyType(node, *args[0]);
        }
        return;
    }
  }

  // IF, IFNULL and COALESCE: the result arguments from `first` on.
  void CheckResults(TExpToken& node, std::string_view keyword, std::size_t first, bool may_be_column) {
    auto& args = node.arguments;
    for (std::size_t i = first; i < args.size(); ++i) Check(args[i], may_be_column, false);
    const TExpToken* typed = nullptr;
    for (std::size_t i = first; i < args.size(); ++i) {
      const TExpToken& a = *args[i];
      if (!(a.kind == ekConstant && a.type == kTypeNone) && typed == nullptr) typed = &a;
    }
    if (typed == nullptr) {
      std::string text(m::kAtLeastOneOfThe);
      text.append(keyword).append(m::kExpressionArgumentsIn).append(context_.context_name).append(m::kMustBeNonNull);
      Fail(text);
    }
    for (std::size_t i = first + 1; i < args.size(); ++i) {
      if (!Comparable(ClassOf(*args[i - 1]), ClassOf(*args[i]), false)) {
        std::string text(m::kTypeMismatchBetween);
        text.append(keyword).append(m::kExpressionArgumentsIn).append(context_.context_name);
        Fail(text);
      }
    }
    CopyType(node, *typed);
    if (typed->type == kTypeString) {
      for (std::size_t i = first; i < args.size(); ++i) {
        if (args[i]->type == kTypeString) node.size = std::max(node.size, args[i]->size);
      }
    }
  }

  // When the source is NULL, a string or bytes, or the target is a string, blob or bytes type, any
  // source passes. Otherwise the target decides. A date needs a date or timestamp source, and a
  // time needs a time or timestamp. A boolean accepts integers and BCD but not float. The default
  // case covers the remaining numeric targets, which need a number source.
  void CheckCast(TExpToken& node) {
    Check(node.arguments[0], true, false);
    const TExpToken& x = *node.arguments[0];
    const std::uint8_t target = node.cast_type;
    const TTypeClass source = ClassOf(x);
    const bool any = source == TTypeClass::tcNull || source == TTypeClass::tcString || source == TTypeClass::tcBytes ||
                     target == kTypeString || target == kTypeBlob || IsBytesType(target);
    bool allowed = any;
    if (!allowed) {
      switch (target) {
        case kTypeDate:
          allowed = IsDayClass(source);
          break;
        case kTypeTime:
          allowed = source == TTypeClass::tcTime || source == TTypeClass::tcTimeStamp;
          break;
        case kTypeTimeStamp:
          allowed = IsDayClass(source) || source == TTypeClass::tcTime;
          break;
        case kTypeSmallInt:
        case kTypeWord:
          allowed = source == TTypeClass::tcBoolean || IsNumberClass(source);
          break;
        case kTypeBoolean:
          allowed = source == TTypeClass::tcBoolean || source == TTypeClass::tcInteger || x.type == kTypeBcd;
          break;
        default:
          allowed = IsNumberClass(source);
          break;
      }
    }
    if (!allowed) {
      std::string text(m::kTypeMismatchBetween);
      text.append(KindWord(x)).append(" '").append(x.text).append("'").append(m::kAndAsArgument);
      Fail(text.append(context_.context_name));
    }
    SetType(node, target, node.cast_subtype);
    if (target == kTypeString) {
      // A declared length of 10 gives size 11. With no declared length, a string source keeps its
      // size and any other source becomes unbounded.
      node.size = node.cast_size > 0 ? node.cast_size + 1 : (x.type == kTypeString ? x.size : kUnboundedStringSize);
    } else if (IsBytesType(target)) {
      node.size = node.cast_size > 0 ? node.cast_size : (IsBytesType(x.type) ? x.size : kUnboundedStringSize);
    } else if (target == kTypeBcd) {
      node.scale = node.cast_scale;
    }
  }

  const TColumnLookup& lookup_;
  const TExpressionContext& context_;
};

}  // namespace

// The columns are copied into the returned closure, numbered 1-based by position, so the lookup
// outlives the descriptor span. Names are matched ignoring case by a linear scan, and the first
// match wins.
TColumnLookup FieldColumnLookup(std::span<const TFieldDescriptor> fields) {
  std::vector<TExpColumnInfo> columns;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const TFieldDescriptor& field = fields[i];
    columns.push_back(TExpColumnInfo{static_cast<int>(i + 1), field.Name(), field.Type(), field.Subtype(),
                                     field.DeclaredSize(), field.Decimals()});
  }
  return [columns = std::move(columns)](std::string_view name) -> std::optional<TExpColumnInfo> {
    for (const TExpColumnInfo& column : columns) {
      if (SameTextIgnoringCase(column.name, name)) return column;
    }
    return std::nullopt;
  };
}

// The root is checked with both flags set, so a root that is a quoted column name or a bare
// boolean column is replaced in tree itself.
void CheckExpression(TExpTokenPtr& tree, const TColumnLookup& lookup, const TExpressionContext& context) {
  TChecker checker(lookup, context);
  checker.Check(tree, true, true);
}

}  // namespace telvora::engine

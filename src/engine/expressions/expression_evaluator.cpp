/*
 * Evaluates a parsed expression tree against one record image and returns a pooled constant token
 * holding the result. EvaluateExpression builds a TEvaluator, which walks the tree recursively.
 * Constants are copied, columns are filled by the context's column_reader from the record bytes,
 * and operators, predicates and functions combine their children's values. Most results carry the
 * node's own type, subtype, size and scale, so arithmetic chooses integer, BCD, float or date
 * handling from the node and its operands. RecordColumnReader builds the reader that decodes
 * fields from a record image, and the context's locale drives string comparison, case mapping,
 * LIKE and word matching.
 */
#include "engine/expressions/expression_evaluator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/expressions/expression_conversion.h"
#include "engine/expressions/expression_types.h"
#include "engine/locale/locale_case.h"
#include "engine/locale/locale_collation.h"
#include "storage/fields/bcd_value.h"
#include "storage/fields/date_time_values.h"
#include "storage/records/record_image.h"

namespace telvora::engine {

using namespace storage;

namespace {

// Sums, products and scaled BCD values are computed at this width and checked with FitsInt64
// before being stored back into a 64-bit field.
__extension__ typedef __int128 Wide;  // room for products of two 64-bit values

constexpr int kDaysPerWeek = 7;
constexpr int kThursdayOffset = 4;
constexpr std::int64_t kMillisecondsPerSecond = 1000;
constexpr std::int64_t kMillisecondsPerMinute = 60 * kMillisecondsPerSecond;
constexpr std::int64_t kMillisecondsPerHour = 60 * kMillisecondsPerMinute;
constexpr int kBcdUnitPlaces = 4;
// Day number of 31 December of kMaxYear; date arithmetic and EXTRACT accept day numbers from 1 up
// to this value.
const std::int64_t kLastDayNumber = DayNumberFromDate(kMaxYear, 12, 31);

// Rounds a / b half away from zero. REQUIRES: b != 0.
Wide DivideRounded(Wide a, Wide b) {
  const bool negative = (a < 0) != (b < 0);
  const Wide magnitude_a = a < 0 ? -a : a;
  const Wide magnitude_b = b < 0 ? -b : b;
  // Example: -7 / 2 has magnitudes 7 and 2, so (7 + 1) / 2 = 4, negated to -4; thus -3.5 rounds to
  // -4, while 5 / 10000 gives (5 + 5000) / 10000 = 0.
  const Wide quotient = (magnitude_a + magnitude_b / 2) / magnitude_b;
  return negative ? -quotient : quotient;
}

// True when a 128-bit result can be held in integer_value without loss; Arithmetic turns any other
// result into NULL.
bool FitsInt64(Wide value) {
  return value >= std::numeric_limits<std::int64_t>::min() && value <= std::numeric_limits<std::int64_t>::max();
}

// Used where a negation or rounding may pass 64 bits; negating the smallest int64 gives 2^63,
// which wraps back to the smallest int64.
std::int64_t Narrow(Wide value) {
  // Wrapping keeps an overflowing result defined.
  return static_cast<std::int64_t>(static_cast<unsigned long long>(value));
}

// Floats and timestamps read real_value, BCD is scaled down by kBcdUnit (25000 becomes 2.5), and
// every other type reads integer_value.
double RealOf(const TExpToken& v) {
  if (v.type == kTypeFloat || v.type == kTypeTimeStamp) return v.real_value;
  if (v.type == kTypeBcd) return static_cast<double>(v.integer_value) / kBcdUnit;
  return static_cast<double>(v.integer_value);
}

// A number as ten-thousandths.
Wide ScaledOf(const TExpToken& v) {
  if (v.type == kTypeBcd) return v.integer_value;
  // An integer 3 becomes 30000, so integers and BCD values compare and compute on one scale.
  return static_cast<Wide>(v.integer_value) * kBcdUnit;
}

// A date or timestamp as milliseconds.
double PointOf(const TExpToken& v) {
  // A date's day number times kMillisecondsPerDay puts dates on the timestamp millisecond scale,
  // so a date compares equal to a timestamp at midnight of that day.
  if (v.type == kTypeDate) return static_cast<double>(v.integer_value) * kMillisecondsPerDay;
  return v.real_value;
}

// Three-way result of -1, 0 or 1, used for sizes, doubles, Wide values and booleans alike.
template <typename T>
int Sign(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Compares two non-null values of comparable types.
int CompareValues(const Locale& locale, const TExpToken& a, const TExpToken& b) {
  // The checks run in this order: a string on either side means a locale string compare, then
  // bytes, then date/timestamp points, then float, BCD, boolean and finally plain integers.
  if (IsStringType(a.type, a.subtype) || IsStringType(b.type, b.subtype)) {
    return CompareStrings(locale, a.string_value.c_str(), b.string_value.c_str(), false);
  }
  // Bytes compare as raw memory over the common prefix, and then the shorter value orders first,
  // so 'ab' is before 'abc'.
  if (IsBytesType(a.type)) {
    const std::size_t common = std::min(a.string_value.size(), b.string_value.size());
    const int result = std::memcmp(a.string_value.data(), b.string_value.data(), common);
    if (result != 0) return result < 0 ? -1 : 1;
    return Sign(a.string_value.size(), b.string_value.size());
  }
  if ((a.type == kTypeDate || a.type == kTypeTimeStamp) && (b.type == kTypeDate || b.type == kTypeTimeStamp)) {
    return Sign(PointOf(a), PointOf(b));
  }
  // A float on either side widens both sides to double; otherwise a BCD side scales both to
  // ten-thousandths, so integer 2 equals BCD 20000.
  if (a.type == kTypeFloat || b.type == kTypeFloat) return Sign(RealOf(a), RealOf(b));
  if (a.type == kTypeBcd || b.type == kTypeBcd) return Sign(ScaledOf(a), ScaledOf(b));
  // Booleans compare only their truth, so integer values 2 and 1 are equal here.
  if (a.type == kTypeBoolean) return Sign(a.integer_value != 0, b.integer_value != 0);
  return Sign(a.integer_value, b.integer_value);
}

bool IsStringValue(const TExpToken& v) { return IsStringType(v.type, v.subtype); }

// Gives a pooled token the constant kind and the node's type, subtype, size and scale; callers
// then set the value fields themselves.
TExpTokenPtr NewValue(const TExpToken& typed) {
  TExpTokenPtr value = TExpTokenStack::Take();
  value->kind = ekConstant;
  value->type = typed.type;
  value->subtype = typed.subtype;
  value->size = typed.size;
  value->scale = typed.scale;
  return value;
}

TExpTokenPtr NullValue(const TExpToken& typed) {
  TExpTokenPtr value = NewValue(typed);
  value->SetNull();
  return value;
}

// Forces the boolean type even when the node's type differs, and stores the truth as 1 or 0.
TExpTokenPtr BooleanValue(const TExpToken& typed, bool truth) {
  TExpTokenPtr value = NewValue(typed);
  value->type = kTypeBoolean;
  value->integer_value = truth ? 1 : 0;
  return value;
}

TExpTokenPtr IntegerValue(const TExpToken& typed, std::int64_t number) {
  TExpTokenPtr value = NewValue(typed);
  value->integer_value = number;
  return value;
}

// An empty result text becomes NULL, so every string function here that produces an empty text
// returns NULL.
TExpTokenPtr StringValue(const TExpToken& typed, std::string text) {
  TExpTokenPtr value = NewValue(typed);
  if (text.empty()) {
    value->SetNull();
  } else {
    value->string_value = std::move(text);
  }
  return value;
}

// One evaluation of one tree for one record; every node's value is a fresh
// constant from the pool. Lives for one EvaluateExpression call.
class TEvaluator {
 public:
  TEvaluator(std::span<const std::uint8_t> record, const TEvaluationContext& context)
      : record_(record), context_(context) {}

  // Dispatches on the node's kind and returns a fresh value; ekNone falls out of the switch and
  // yields NULL of the node's type.
  TExpTokenPtr Eval(const TExpToken& node) {
    switch (node.kind) {
      case ekConstant: {
        TExpTokenPtr value = NewValue(node);
        value->is_null = node.is_null;
        value->string_value = node.string_value;
        value->integer_value = node.integer_value;
        value->real_value = node.real_value;
        return value;
      }
      case ekColumn: {
        TExpTokenPtr value = NewValue(node);
        value->field_number = node.field_number;
        value->field_name = node.field_name;
        // Without a column reader, every column evaluates as NULL.
        if (context_.column_reader) {
          context_.column_reader(record_, *value);
        } else {
          value->SetNull();
        }
        return value;
      }
      case ekUnary:
        return Unary(node);
      case ekBinary:
        return Binary(node);
      // Compares with the node's partial length and case option; any code other than ecNotEqual
      // means equality.
      case ekOptionCompare: {
        TExpTokenPtr left = Eval(*node.left);
        TExpTokenPtr right = Eval(*node.right);
        const bool equal =
            OptionCompareEqual(context_.locale, *left, *right, node.partial_length, node.case_insensitive);
        return BooleanValue(node, node.code == ecNotEqual ? !equal : equal);
      }
      case ekPredicate:
        return Predicate(node);
      case ekFunction:
        return Function(node);
      case ekNone:
        break;
    }
    return NullValue(node);
  }

 private:
  bool Equal(const TExpToken& a, const TExpToken& b) {
    // Two NULLs count as equal here, so = gives TRUE for NULL = NULL, and IN finds a NULL item for
    // a NULL value.
    if (a.is_null || b.is_null) return a.is_null && b.is_null;
    return CompareValues(context_.locale, a, b) == 0;
  }

  // <, >, <=, >=.
  bool Ordered(TExpCode code, const TExpToken& a, const TExpToken& b) {
    int result = 0;
    if (IsStringValue(a) || IsStringValue(b)) {
      // A NULL string orders as the empty string.
      result = CompareStrings(context_.locale, a.string_value.c_str(), b.string_value.c_str(), false);
    } else if (a.is_null != b.is_null) {
      // On a non-string compare, a NULL on only one side is false for every ordering operator.
      return false;
    } else if (!a.is_null) {
      result = CompareValues(context_.locale, a, b);
    }
    // When both sides are non-string NULLs, the result stays 0, so >= and <= are true and > and <
    // are false. Any code other than the three listed acts as <=.
    switch (code) {
      case ecGreater: return result > 0;
      case ecLess: return result < 0;
      case ecGreaterOrEqual: return result >= 0;
      default: return result <= 0;
    }
  }

  TExpTokenPtr Unary(const TExpToken& node) {
    TExpTokenPtr operand = Eval(*node.left);
    // NOT of NULL is TRUE, because IsTrue treats NULL as false.
    if (node.code == ecNot) return BooleanValue(node, !IsTrue(*operand));
    // Unary plus and a NULL operand both copy the operand's number fields unchanged into a value
    // of the node's type.
    if (operand->is_null || node.code == ecPlusSign) {
      TExpTokenPtr value = NewValue(node);
      value->is_null = operand->is_null;
      value->integer_value = operand->integer_value;
      value->real_value = operand->real_value;
      return value;
    }
    TExpTokenPtr value = NewValue(node);
    // Both number fields are negated, whichever one the type uses; the smallest 64-bit integer
    // wraps back to itself through Narrow.
    value->integer_value = Narrow(-static_cast<Wide>(operand->integer_value));
    value->real_value = -operand->real_value;
    return value;
  }

  // AND and OR: the right operand first; the left one only when it still
  // matters. A chain a OR b OR c ... leans left, so it is walked down its
  // left side in a loop: no recursion and no value node per link, which
  // keeps a chain of thousands of terms as cheap per term as a short one.
  bool Logic(const TExpToken& chain) {
    const TExpCode code = chain.code;
    const TExpToken* node = &chain;
    // Walks the left spine while nodes share the chain's operator. For (a OR b) OR c it tests c,
    // then b, then a, and returns TRUE at the first true term; a NULL term counts as false.
    while (node->kind == ekBinary && node->code == code) {
      const bool right = IsTrue(*Eval(*node->right));
      if (code == ecAnd && !right) return false;
      if (code == ecOr && right) return true;
      node = node->left.get();
    }
    // The leftmost term, or the first node with a different operator, decides when no term on the
    // way did.
    return IsTrue(*Eval(*node));
  }

  TExpTokenPtr Binary(const TExpToken& node) {
    // AND and OR take this path before the eager evaluation of both sides below.
    if (node.code == ecAnd || node.code == ecOr) return BooleanValue(node, Logic(node));
    TExpTokenPtr left = Eval(*node.left);
    TExpTokenPtr right = Eval(*node.right);
    switch (node.code) {
      case ecEqual: return BooleanValue(node, Equal(*left, *right));
      case ecNotEqual: return BooleanValue(node, !Equal(*left, *right));
      case ecGreater:
      case ecLess:
      case ecGreaterOrEqual:
      case ecLessOrEqual:
        return BooleanValue(node, Ordered(node.code, *left, *right));
      default:
        return Arithmetic(node, *left, *right);
    }
  }

  TExpTokenPtr Arithmetic(const TExpToken& node, const TExpToken& l, const TExpToken& r) {
    // A string-typed addition joins the two texts before the NULL check below; the result is NULL
    // only when the joined text is empty.
    if (node.code == ecAdd && IsStringValue(node)) return StringValue(node, l.string_value + r.string_value);
    if (l.is_null || r.is_null) return NullValue(node);
    TExpTokenPtr value = NewValue(node);
    const bool subtract = node.code == ecSubtract;
    // Dates, times and timestamps.
    if (IsDateLikeType(l.type) || IsDateLikeType(r.type)) {
      // Date-like minus date-like: date minus date gives days, a time minus another value gives
      // milliseconds, minus a timestamp gives fractional days, and the remaining pairs subtract
      // the right side's milliseconds (a date's via PointOf) from the left real_value and round.
      if (subtract && IsDateLikeType(r.type)) {
        if (l.type == kTypeDate && r.type == kTypeDate) {
          value->integer_value = l.integer_value - r.integer_value;
        } else if (l.type == kTypeTime) {
          value->integer_value = l.integer_value - r.integer_value;
        } else if (r.type == kTypeTimeStamp) {
          value->real_value = (l.real_value - r.real_value) / kMillisecondsPerDay;
        } else {
          const double subtrahend = r.type == kTypeDate ? PointOf(r) : static_cast<double>(r.integer_value);
          value->integer_value = std::llround(l.real_value - subtrahend);
        }
        return value;
      }
      // Otherwise an integer count moves the date-like side: by days for a date or timestamp, and
      // by milliseconds for a time. For example, day 100 minus 3 gives day 97.
      const TExpToken& dated = IsDateLikeType(l.type) ? l : r;
      const TExpToken& count = IsDateLikeType(l.type) ? r : l;
      const Wide n = subtract ? -static_cast<Wide>(count.integer_value) : static_cast<Wide>(count.integer_value);
      if (dated.type == kTypeTimeStamp) {
        value->real_value = dated.real_value + static_cast<double>(n) * kMillisecondsPerDay;
      } else {
        const Wide moved = dated.integer_value + n;
        // A day outside the calendar is no date.
        if (dated.type == kTypeDate && (moved < 1 || moved > kLastDayNumber)) return NullValue(node);
        // Only a time reaches this check with a value that might not fit, since a date was bounded
        // just above.
        if (!FitsInt64(moved)) return NullValue(node);
        value->integer_value = static_cast<std::int64_t>(moved);
      }
      return value;
    }
    // Plain numbers: the node's own type picks float, BCD or integer arithmetic, and both operands
    // are widened to it.
    switch (node.type) {
      case kTypeFloat: {
        const double a = RealOf(l);
        const double b = RealOf(r);
        // Division by zero gives NULL rather than an infinity.
        if (node.code == ecDivide && b == 0.0) return NullValue(node);
        switch (node.code) {
          case ecAdd: value->real_value = a + b; break;
          case ecSubtract: value->real_value = a - b; break;
          case ecMultiply: value->real_value = a * b; break;
          default: value->real_value = a / b; break;
        }
        return value;
      }
      case kTypeBcd: {
        const Wide a = ScaledOf(l);
        const Wide b = ScaledOf(r);
        Wide result = 0;
        switch (node.code) {
          case ecAdd: result = a + b; break;
          case ecSubtract: result = a - b; break;
          case ecMultiply: {
            Wide product = 0;
            // Two 64-bit integers seen as ten-thousandths can overflow even
            // 128 bits; such a product has no BCD value.
            if (__builtin_mul_overflow(a, b, &product)) return NullValue(node);
            // Example: 1.5 * 2.5 is 15000 * 25000 = 375000000, and dividing by 10000 gives 37500,
            // i.e. 3.75.
            result = DivideRounded(product, kBcdUnit);
            break;
          }
          default:
            if (b == 0) return NullValue(node);
            // The dividend is scaled up first to keep four places: 1 / 3 is 10000 * 10000 / 30000
            // = 3333.33, rounded to 3333, i.e. 0.3333.
            result = DivideRounded(a * kBcdUnit, b);
            break;
        }
        if (!FitsInt64(result)) return NullValue(node);
        value->integer_value = static_cast<std::int64_t>(result);
        return value;
      }
      default: {
        const Wide a = l.integer_value;
        const Wide b = r.integer_value;
        Wide result = 0;
        switch (node.code) {
          case ecAdd: result = a + b; break;
          case ecSubtract: result = a - b; break;
          case ecMultiply: result = a * b; break;
          default:
            if (b == 0) return NullValue(node);
            // Integer division truncates toward zero, so -7 / 2 gives -3.
            result = a / b;
            break;
        }
        // A result beyond 64 bits has no value, like a division by zero.
        if (!FitsInt64(result)) return NullValue(node);
        value->integer_value = static_cast<std::int64_t>(result);
        return value;
      }
    }
  }

  TExpTokenPtr Predicate(const TExpToken& node) {
    TExpTokenPtr left = Eval(*node.arguments[0]);
    switch (node.code) {
      case ecLike:
      case ecNotLike: {
        TExpTokenPtr pattern = Eval(*node.arguments[1]);
        const bool negated = node.code == ecNotLike;
        // A NULL value or a NULL pattern makes LIKE false and NOT LIKE true.
        if (left->is_null || pattern->is_null) return BooleanValue(node, negated);
        const bool match = MatchesLikePattern(context_.locale, left->string_value, pattern->string_value);
        return BooleanValue(node, negated ? !match : match);
      }
      case ecInList:
      case ecNotInList: {
        bool found = false;
        // Argument 0 is the tested value; the items are evaluated one by one only until one of
        // them is equal.
        for (std::size_t i = 1; i < node.arguments.size() && !found; ++i) {
          found = Equal(*left, *Eval(*node.arguments[i]));
        }
        return BooleanValue(node, node.code == ecNotInList ? !found : found);
      }
      case ecBetween:
      case ecNotBetween: {
        // Bounds are inclusive, through Ordered, and the upper bound is evaluated only when the
        // lower test holds.
        bool inside = Ordered(ecGreaterOrEqual, *left, *Eval(*node.arguments[1]));
        if (inside) inside = Ordered(ecLessOrEqual, *left, *Eval(*node.arguments[2]));
        return BooleanValue(node, node.code == ecNotBetween ? !inside : inside);
      }
      default:
        // Sub-selects are answered by the SQL engine only.
        return BooleanValue(node, false);
    }
  }

  // The result of IF, IFNULL or COALESCE in the function's own type.
  TExpTokenPtr Result(const TExpToken& node, TExpTokenPtr value) {
    // A NULL, a value already of the node's type, or a string-typed function only takes over the
    // node's type labels. Any other value goes through ConvertValue, which raises
    // EExpressionConversionError on a text that does not read as the target.
    if (value->is_null || value->type == node.type || IsStringValue(node)) {
      // A node typed kTypeNone keeps the chosen value's own type.
      value->type = node.type == kTypeNone ? value->type : node.type;
      if (IsStringValue(node)) value->subtype = node.subtype;
      return value;
    }
    ConvertValue(*value, node.type, node.subtype, node.size, node.scale);
    return value;
  }

  TExpTokenPtr Function(const TExpToken& node) {
    const auto& args = node.arguments;
    switch (node.code) {
      case ecUpper:
      case ecLower: {
        // Case is mapped under the context's locale, in place on a copy of the argument's text.
        std::string text = Eval(*args[0])->string_value;
        if (node.code == ecUpper) {
          UpperCase(context_.locale, text);
        } else {
          LowerCase(context_.locale, text);
        }
        return StringValue(node, std::move(text));
      }
      case ecLength: {
        TExpTokenPtr x = Eval(*args[0]);
        if (x->is_null) return NullValue(node);
        // LENGTH counts the bytes of the text.
        return IntegerValue(node, static_cast<std::int64_t>(x->string_value.size()));
      }
      case ecSubstring:
        return Substring(node);
      // The arguments are in the order search, replacement, text. Matches are replaced left to
      // right without overlap, so replacing 'aa' in 'aaa' by 'b' gives 'ba'.
      case ecReplace: {
        const std::string search = Eval(*args[0])->string_value;
        const std::string replacement = Eval(*args[1])->string_value;
        std::string text = Eval(*args[2])->string_value;
        // An empty search text leaves the text unchanged.
        if (!search.empty()) {
          std::string result;
          std::size_t from = 0;
          for (std::size_t at = text.find(search); at != std::string::npos; at = text.find(search, from)) {
            result.append(text, from, at - from).append(replacement);
            from = at + search.size();
          }
          result.append(text, from, std::string::npos);
          text = std::move(result);
        }
        return StringValue(node, std::move(text));
      }
      case ecPos:
      case ecOccurs: {
        const std::string search = Eval(*args[0])->string_value;
        TExpTokenPtr text = Eval(*args[1]);
        if (text->is_null) return NullValue(node);
        if (search.empty()) return IntegerValue(node, 0);
        // POS is 1-based, with 0 for no match: 'b' in 'abc' gives 2.
        if (node.code == ecPos) {
          const std::size_t at = text->string_value.find(search);
          return IntegerValue(node, at == std::string::npos ? 0 : static_cast<std::int64_t>(at) + 1);
        }
        // OCCURS counts non-overlapping matches, so 'aa' in 'aaaa' counts 2.
        std::int64_t count = 0;
        for (std::size_t at = text->string_value.find(search); at != std::string::npos;
             at = text->string_value.find(search, at + search.size())) {
          ++count;
        }
        return IntegerValue(node, count);
      }
      case ecTrimLeading:
      case ecTrimTrailing:
      case ecTrimBoth: {
        const std::string character = Eval(*args[0])->string_value;
        std::string text = Eval(*args[1])->string_value;
        if (!character.empty()) {
          // Only the first character of the trim argument is used.
          const char c = character[0];
          if (node.code != ecTrimTrailing) text.erase(0, text.find_first_not_of(c) == std::string::npos
                                                                 ? text.size()
                                                                 : text.find_first_not_of(c));
          // Trimming a text made only of that character leaves an empty text, which StringValue
          // turns into NULL.
          if (node.code != ecTrimLeading) {
            const std::size_t last = text.find_last_not_of(c);
            text.erase(last == std::string::npos ? 0 : last + 1);
          }
        }
        return StringValue(node, std::move(text));
      }
      case ecCast: {
        TExpTokenPtr value = Eval(*args[0]);
        // The child's value is converted in place and takes the node's text; its other fields stay
        // as the child produced them.
        ConvertValue(*value, node.type, node.subtype, node.size, node.scale);
        value->text = node.text;
        return value;
      }
      case ecExtractYear:
      case ecExtractMonth:
      case ecExtractWeek:
      case ecExtractDay:
      case ecExtractDayOfWeek:
      case ecExtractDayOfYear:
      case ecExtractHour:
      case ecExtractMinute:
      case ecExtractSecond:
        return Extract(node);
      case ecAbs: {
        TExpTokenPtr value = Eval(*args[0]);
        value->text = node.text;
        // The operand's own type and value token are kept. Both number fields are made
        // non-negative, and the smallest 64-bit integer wraps to itself via Narrow.
        value->integer_value = value->integer_value < 0 ? Narrow(-static_cast<Wide>(value->integer_value))
                                                        : value->integer_value;
        value->real_value = std::fabs(value->real_value);
        return value;
      }
      case ecRound:
        return Round(node);
      case ecIf: {
        const bool condition = IsTrue(*Eval(*args[0]));
        // Only the chosen branch is evaluated, and a NULL condition picks the third argument.
        return Result(node, Eval(*args[condition ? 1 : 2]));
      }
      case ecIfNull: {
        // The first argument is evaluated only for its NULL flag: when it is NULL the second
        // argument is returned, else the third.
        const bool is_null = Eval(*args[0])->is_null;
        return Result(node, Eval(*args[is_null ? 1 : 2]));
      }
      case ecCoalesce:
        // The first non-NULL argument wins, and the arguments after it are not evaluated.
        for (const TExpTokenPtr& argument : args) {
          TExpTokenPtr value = Eval(*argument);
          if (!value->is_null) return Result(node, std::move(value));
        }
        return NullValue(node);
      case ecTextSearch:
      case ecTextOccurs:
        return TextWords(node);
      case ecLastAutoInc:
      case ecIdentCurrent:
        // Only the SQL engine knows other tables' counters.
        return IntegerValue(node, 0);
      default:
        // Aggregates are computed by the SQL engine over many records.
        return NullValue(node);
    }
  }

  TExpTokenPtr Substring(const TExpToken& node) {
    const auto& args = node.arguments;
    const std::string text = Eval(*args[0])->string_value;
    TExpTokenPtr start = Eval(*args[1]);
    if (start->is_null) return NullValue(node);
    // A start below 1 is taken as 1, and a negative count as 0.
    const std::int64_t first = std::max<std::int64_t>(start->integer_value, 1);
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t count = length;
    if (args.size() > 2) {
      TExpTokenPtr for_count = Eval(*args[2]);
      if (for_count->is_null) return NullValue(node);
      count = std::max<std::int64_t>(for_count->integer_value, 0);
    }
    // A start past the end gives NULL, and the count is clipped to what remains: SUBSTRING('hello'
    // FROM 4 FOR 10) gives 'lo'.
    if (first > length) return NullValue(node);
    count = std::min(count, length - first + 1);
    return StringValue(node, text.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(count)));
  }

  TExpTokenPtr Extract(const TExpToken& node) {
    TExpTokenPtr x = Eval(*node.arguments[0]);
    if (x->is_null) return NullValue(node);
    std::int64_t day = 0;
    std::int64_t ms = 0;
    if (x->type == kTypeDate) {
      day = x->integer_value;
    } else if (x->type == kTypeTime) {
      ms = x->integer_value;
    } else {
      // A timestamp's milliseconds are rounded, then split into a day number and a time of day.
      const auto total = static_cast<std::int64_t>(std::llround(x->real_value));
      day = total / kMillisecondsPerDay;
      ms = total % kMillisecondsPerDay;
    }
    // A day number outside the calendar, as for a time value, gives 0 for every date part.
    const bool has_day = day >= 1 && day <= kLastDayNumber;
    const CalendarDate date = has_day ? DateFromDayNumber(static_cast<std::int32_t>(day)) : CalendarDate{0, 0, 0};
    const std::int64_t day_of_week = has_day ? (day - 1) % kDaysPerWeek + 1 : 0;  // day 1 was a Monday
    std::int64_t result = 0;
    switch (node.code) {
      case ecExtractYear: result = date.year; break;
      case ecExtractMonth: result = date.month; break;
      case ecExtractDay: result = date.day; break;
      case ecExtractDayOfWeek: result = day_of_week; break;
      case ecExtractDayOfYear:
        // January 1 gives 1.
        result = has_day ? day - DayNumberFromDate(date.year, 1, 1) + 1 : 0;
        break;
      case ecExtractWeek:
        if (has_day) {
          // ISO 8601: the week belongs to the year of its Thursday.
          const std::int64_t thursday = day - day_of_week + kThursdayOffset;
          const int year = DateFromDayNumber(static_cast<std::int32_t>(thursday)).year;
          // The weekday runs from 1 for Monday to 7 for Sunday, so thursday is the Thursday of the
          // same Monday-based week. Its whole-week distance from January 1 of its own year, plus
          // 1, is the week number.
          result = (thursday - DayNumberFromDate(year, 1, 1)) / kDaysPerWeek + 1;
        }
        break;
      case ecExtractHour: result = ms / kMillisecondsPerHour; break;
      // Example: 3723000 ms gives hour 1, minute 62 % 60 = 2, and second 3723 % 60 = 3.
      case ecExtractMinute: result = ms / kMillisecondsPerMinute % 60; break;
      default: result = ms / kMillisecondsPerSecond % 60; break;
    }
    return IntegerValue(node, result);
  }

  TExpTokenPtr Round(const TExpToken& node) {
    TExpTokenPtr value = Eval(*node.arguments[0]);
    value->text = node.text;
    if (value->is_null) return value;
    std::int64_t places = 0;
    // Without a second argument, the value is rounded to a whole number.
    if (node.arguments.size() > 1) places = Eval(*node.arguments[1])->integer_value;
    if (value->type == kTypeBcd) {
      // A BCD value keeps at most four places.
      places = std::min<std::int64_t>(places, kBcdUnitPlaces);
      Wide divisor = 1;
      // The divisor is 10^(4 - places). BCD 12345 (1.2345) to 2 places uses divisor 100: 123.45
      // rounds to 123, times 100 gives 12300, i.e. 1.23.
      for (std::int64_t i = places; i < kBcdUnitPlaces; ++i) divisor *= 10;
      value->integer_value = Narrow(DivideRounded(value->integer_value, divisor) * divisor);
      return value;
    }
    // Other types round real_value half away from zero at the given places; a scaled value that is
    // not finite leaves the value unchanged.
    const double factor = std::pow(10.0, static_cast<double>(places));
    const double scaled = value->real_value * factor;
    if (std::isfinite(scaled)) value->real_value = std::round(scaled) / factor;
    return value;
  }

  // Compares one column word with one search word, ignoring case under the locale. A search word
  // ending in '*' matches any column word starting with the part before the stars, so 'ab*'
  // matches 'abc', and a word of only stars matches every word.
  bool WordMatches(const std::string& column_word, const std::string& search_word) {
    const Locale& locale = context_.locale;
    if (!search_word.empty() && search_word.back() == '*') {
      const std::string prefix = search_word.substr(0, search_word.find_last_not_of('*') + 1);
      if (prefix.empty()) return true;
      if (column_word.size() < prefix.size()) return false;
      return CompareStrings(locale, column_word.c_str(), prefix.c_str(), true, static_cast<int>(prefix.size())) == 0;
    }
    return CompareStrings(locale, column_word.c_str(), search_word.c_str(), true) == 0;
  }

  TExpTokenPtr TextWords(const TExpToken& node) {
    const std::string search = Eval(*node.arguments[0])->string_value;
    const std::string text = Eval(*node.arguments[1])->string_value;
    // Without a word source of the caller's, the text index's defaults cut.
    const TTextWordSource words = context_.words.cut_words
                                      ? context_.words
                                      : MakeTextWordSource(TTextIndexParameters::Defaults(), context_.locale);
    std::vector<std::string> search_words;
    // Stop words are dropped from the search words, so a search made only of stop words has no
    // words and TEXTSEARCH is TRUE.
    for (std::string& word : words.cut_words(search, true)) {
      if (words.is_stop_word && words.is_stop_word(word)) continue;
      search_words.push_back(std::move(word));
    }
    std::vector<std::string> column_words = words.cut_words(text, false);
    if (node.code == ecTextSearch) {
      // The column's words as the text index holds them: no stop word, and
      // each word once under the locale (a word with a vowel mark and the
      // same word without count once, as the first one written). A search
      // word ending in '*' could otherwise match a word the index does not
      // hold, and reading the record would disagree with the index.
      std::vector<std::string> distinct;
      for (std::string& word : column_words) {
        if (words.is_stop_word && words.is_stop_word(word)) continue;
        const bool seen = std::any_of(distinct.begin(), distinct.end(), [&](const std::string& other) {
          return CompareStrings(context_.locale, other.c_str(), word.c_str(), true) == 0;
        });
        if (!seen) distinct.push_back(std::move(word));
      }
      column_words = std::move(distinct);
    }
    const auto occurs = [&](const std::string& search_word) {
      return std::any_of(column_words.begin(), column_words.end(),
                         [&](const std::string& word) { return WordMatches(word, search_word); });
    };
    if (node.code == ecTextSearch) {
      // TEXTSEARCH is TRUE only when every search word matches some column word.
      return BooleanValue(node, std::all_of(search_words.begin(), search_words.end(), occurs));
    }
    // TEXTOCCURS counts the column words that match at least one search word, each column word
    // once. Here repeated words and stop words in the text are counted, since only TEXTSEARCH
    // filters them.
    std::int64_t count = 0;
    for (const std::string& word : column_words) {
      for (const std::string& search_word : search_words) {
        if (WordMatches(word, search_word)) {
          ++count;
          break;
        }
      }
    }
    return IntegerValue(node, count);
  }

  std::span<const std::uint8_t> record_;
  // Both members refer to caller-owned data, so the record bytes and the context must outlive the
  // evaluator.
  const TEvaluationContext& context_;
};

}  // namespace

// NULL counts as false; otherwise the truth is a nonzero integer_value.
bool IsTrue(const TExpToken& value) { return !value.is_null && value.integer_value != 0; }

TExpTokenPtr EvaluateExpression(const TExpToken& tree, std::span<const std::uint8_t> record,
                                const TEvaluationContext& context) {
  // Each call builds a fresh evaluator, so separate calls share no state beyond the context.
  TEvaluator evaluator(record, context);
  return evaluator.Eval(tree);
}

bool OptionCompareEqual(const Locale& locale, const TExpToken& value, const TExpToken& constant,
                        int partial_length, bool case_insensitive) {
  if (value.is_null || constant.is_null) return value.is_null && constant.is_null;
  // With a partial length, a value shorter than that length never matches, whatever the constant
  // is.
  if (partial_length > 0 && value.string_value.size() < static_cast<std::size_t>(partial_length)) return false;
  return CompareStrings(locale, value.string_value.c_str(), constant.string_value.c_str(), case_insensitive,
                        partial_length) == 0;
}

// Greedy matching that backtracks to the last '%': '%' matches any run, '_' matches one character,
// and other characters compare by the locale. For example, 'abc' against 'a%c' fails 'c' against
// 'b', lets '%' take 'b', and then matches.
bool MatchesLikePattern(const Locale& locale, std::string_view text, std::string_view pattern) {
  std::size_t i = 0;
  std::size_t j = 0;
  std::size_t star = std::string_view::npos;
  std::size_t mark = 0;
  while (i < text.size()) {
    if (j < pattern.size() && pattern[j] == '%') {
      star = j++;
      mark = i;
    } else if (j < pattern.size() && (pattern[j] == '_' || CompareCharacters(locale, pattern[j], text[i]) == 0)) {
      ++i;
      ++j;
    } else if (star != std::string_view::npos) {
      // Let the last % take one more character.
      j = star + 1;
      // The '%' absorbs one more text character, and the pattern resumes right after it.
      i = ++mark;
    } else {
      // A mismatch with no earlier '%' fails at once.
      return false;
    }
  }
  while (j < pattern.size() && pattern[j] == '%') ++j;
  // Trailing '%'s match the empty rest, so 'ab' matches 'ab%%'.
  return j == pattern.size();
}

// Precomputes each field's layout and decimals once and returns a closure that owns them. Field
// numbers are 1-based, and a number outside the table gives NULL.
TColumnReader RecordColumnReader(std::span<const TFieldDescriptor> fields, TBlobTextReader blob_text) {
  std::vector<TFieldLayout> layouts;
  std::vector<int> decimals;
  for (const TFieldDescriptor& field : fields) {
    layouts.push_back(TFieldLayout::Of(field));
    decimals.push_back(field.Decimals());
  }
  return [layouts = std::move(layouts), decimals = std::move(decimals), blob_text = std::move(blob_text)](
             std::span<const std::uint8_t> record, TExpToken& column) {
    const int number = column.field_number;
    if (number < 1 || static_cast<std::size_t>(number) > layouts.size()) {
      column.SetNull();
      return;
    }
    const TFieldLayout& field = layouts[static_cast<std::size_t>(number - 1)];
    // An auto-increment field needs only the record header; any other field needs its offset plus
    // 1 plus its stored length, in bytes.
    const std::size_t needed =
        field.IsAutoInc() ? TRecordImage::kHeaderSize : field.offset + 1u + field.stored_length;
    if (record.size() < needed) {
      // No record (constants evaluated ahead of any record) or a short one.
      column.SetNull();
      return;
    }
    // The image is only read; TRecordImage views mutable bytes.
    const TRecordImage image(std::span<std::uint8_t>(const_cast<std::uint8_t*>(record.data()), record.size()));
    // The column starts as NULL and becomes non-NULL only once a value is read.
    column.SetNull();
    if (field.type == kTypeBlob) {
      // Blob text comes from the caller's blob_text callback; with no callback, no text or an
      // empty text, the blob is NULL.
      std::optional<std::string> text = blob_text ? blob_text(record, number) : std::nullopt;
      if (text && !text->empty()) {
        column.is_null = false;
        column.string_value = std::move(*text);
      }
      return;
    }
    if (image.IsNull(field)) return;
    column.is_null = false;
    switch (field.type) {
      case kTypeString:
        column.string_value = image.GetString(field);
        // An empty string field reads as NULL.
        column.is_null = column.string_value.empty();
        break;
      case kTypeDate: column.integer_value = image.GetDate(field); break;
      case kTypeTime: column.integer_value = image.GetTime(field); break;
      case kTypeTimeStamp: column.real_value = image.GetTimeStamp(field); break;
      case kTypeBoolean: column.integer_value = image.GetBoolean(field) ? 1 : 0; break;
      case kTypeSmallInt: column.integer_value = image.GetSmallInt(field); break;
      case kTypeInteger: column.integer_value = image.GetInteger(field); break;
      case kTypeFloat: column.real_value = image.GetFloat(field); break;
      case kTypeWord: column.integer_value = image.GetWord(field); break;
      case kTypeLargeInt: column.integer_value = image.GetLargeInt(field); break;
      case kTypeBcd: {
        const BcdRecord bcd = image.GetBcd(field);
        const std::optional<std::int64_t> scaled = ScaledFromBcd(bcd);
        // A BCD that ScaledFromBcd cannot express in ten-thousandths reads as NULL; otherwise the
        // field's decimals become the column's scale.
        if (!scaled) {
          column.SetNull();
        } else {
          column.integer_value = *scaled;
          column.scale = decimals[static_cast<std::size_t>(number - 1)];
        }
        break;
      }
      default: {
        // Any other field type hands over its raw value bytes as the string value.
        const std::span<const std::uint8_t> bytes = image.ValueBytes(field);
        column.string_value.assign(bytes.begin(), bytes.end());
        break;
      }
    }
  };
}

}  // namespace telvora::engine

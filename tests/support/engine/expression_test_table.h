/*
 * Gives the expression tests one fixed field list and the helpers built on it. ExpressionFields is
 * computed once and drives everything else: the record size, the mapping from field names to
 * 1-based numbers, the record images MakeRecord fills from texts, and the column lookup
 * ParseAndCheck hands to the checker. Dump turns a parsed and checked tree into a short text that
 * tests compare against whole strings, so its spelling of every node kind is part of what those
 * tests expect.
 */
#pragma once
// An in-memory table for the expression tests: the phone book's six string
// fields plus one field of each other type, records built from texts, and a
// compact text form of expression trees.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/expressions/exp_token.h"
#include "engine/expressions/expression_checker.h"
#include "engine/expressions/expression_conversion.h"
#include "engine/expressions/expression_parser.h"
#include "storage/fields/bcd_value.h"
#include "storage/fields/field_descriptor.h"
#include "storage/fields/field_specs.h"
#include "storage/fields/field_types.h"
#include "storage/fields/value_text.h"
#include "storage/records/record_image.h"

namespace telvora::engine::test {

using namespace storage;

inline constexpr const char* kTableName = "PhoneBook";

// Built once, on first call, through a function-local static. The order of the specs fixes each
// field's offset and its number (position plus one), so moving or inserting a spec renumbers every
// later field.
inline const std::vector<TFieldDescriptor>& ExpressionFields() {
  static const std::vector<TFieldDescriptor> fields = [] {
    const TFieldSpec specs[] = {
        {"Name", kTypeString, 0, 60, 0},    {"Family", kTypeString, 0, 70, 0},
        {"Tel1", kTypeString, 0, 12, 0},    {"Tel2", kTypeString, 0, 12, 0},
        {"Mobile", kTypeString, 0, 16, 0},  {"Address", kTypeString, 0, 65, 0},
        {"Active", kTypeBoolean, 0, 0, 0},  {"Age", kTypeSmallInt, 0, 0, 0},
        {"Num", kTypeInteger, 0, 0, 0},   {"Price", kTypeFloat, 0, 0, 0},
        {"Amount", kTypeBcd, 0, 0, 2},      {"Born", kTypeDate, 0, 0, 0},
        {"At", kTypeTime, 0, 0, 0},         {"Stamp", kTypeTimeStamp, 0, 0, 0},
        {"Big", kTypeLargeInt, 0, 0, 0},    {"W", kTypeWord, 0, 0, 0},
        {"Cost", kTypeFloat, kSubtypeMoney, 0, 0}, {"Raw", kTypeBytes, 0, 4, 0},
        {"Notes", kTypeBlob, kSubtypeMemo, 0, 0},
    };
    return DescribeLaidOutFields(specs);
  }();
  return fields;
}

// The record ends after the last field: its offset, one more byte, then its stored length. This
// holds only while the last spec also has the highest offset.
inline std::size_t ExpressionRecordSize() {
  const TFieldDescriptor& last = ExpressionFields().back();
  return last.FieldOffset() + 1u + last.StoredLength();
}

// Example: "Family" is the second spec, so this returns 2.
inline int FieldNumberOf(const std::string& name) {
  const auto& fields = ExpressionFields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].Name() == name) return static_cast<int>(i + 1);
  }
  // An unknown name records a non-fatal test failure and falls back to field 1, so callers that
  // subtract one to index never go out of range.
  ADD_FAILURE() << "no field " << name;
  return 1;
}

// A record image with the given fields set from texts (every other field
// null). Memo texts are not stored in the image; see MemoTexts.
inline std::vector<std::uint8_t> MakeRecord(const std::map<std::string, std::string>& values) {
  // Zero bytes stand for every field the loop below leaves untouched.
  std::vector<std::uint8_t> bytes(ExpressionRecordSize(), 0);
  TRecordImage image(bytes);
  for (const auto& [name, text] : values) {
    const TFieldDescriptor& field = ExpressionFields()[static_cast<std::size_t>(FieldNumberOf(name) - 1)];
    const TFieldLayout layout = TFieldLayout::Of(field);
    switch (field.Type()) {
      case kTypeString: image.SetString(layout, text, {}); break;
      // The parse results are dereferenced directly, so each text must be valid for its field's
      // type.
      case kTypeBoolean: image.SetBoolean(layout, *ParseBooleanText(text) ? 1 : 0); break;
      case kTypeSmallInt: image.SetSmallInt(layout, static_cast<std::int16_t>(std::stoi(text))); break;
      case kTypeInteger: image.SetInteger(layout, std::stoi(text)); break;
      case kTypeFloat: image.SetFloat(layout, std::stod(text)); break;
      case kTypeBcd: image.SetBcd(layout, *BcdFromText(text, field.Decimals())); break;
      case kTypeDate: image.SetDate(layout, *ParseDateText(text)); break;
      case kTypeTime: image.SetTime(layout, *ParseTimeText(text)); break;
      case kTypeTimeStamp: image.SetTimeStamp(layout, *ParseTimeStampText(text)); break;
      case kTypeLargeInt: image.SetLargeInt(layout, std::stoll(text)); break;
      case kTypeWord: image.SetWord(layout, static_cast<std::uint16_t>(std::stoi(text))); break;
      // The text's characters are stored as the raw bytes, one byte per character.
      case kTypeBytes: {
        std::vector<std::uint8_t> raw(text.begin(), text.end());
        image.SetValueBytes(layout, raw);
        break;
      }
      // Notes, the memo BLOB, lands here and stays null.
      default: break;
    }
  }
  return bytes;
}

inline std::string CodeName(const TExpToken& node) {
  switch (node.code) {
    case ecEqual: return "=";
    case ecNotEqual: return "<>";
    case ecGreater: return ">";
    case ecLess: return "<";
    case ecGreaterOrEqual: return ">=";
    case ecLessOrEqual: return "<=";
    case ecNot: return "NOT";
    case ecAnd: return "AND";
    case ecOr: return "OR";
    case ecNegate: return "NEG";
    case ecPlusSign: return "POS";
    case ecAdd: return "+";
    case ecSubtract: return "-";
    case ecMultiply: return "*";
    case ecDivide: return "/";
    case ecLike: return "LIKE";
    case ecNotLike: return "NOT LIKE";
    case ecInList: return "IN";
    case ecNotInList: return "NOT IN";
    case ecInSelect: return "IN SELECT";
    case ecBetween: return "BETWEEN";
    case ecNotBetween: return "NOT BETWEEN";
    // Codes without a name render as "#" and the number, so a dump never fails on a new operator.
    default: return "#" + std::to_string(node.code);
  }
}

// The tree as text: (op a b) for operators and predicates, [Name] for a
// column, F#code(args) for a function, and constants as s:text, i:5 (also
// l: large, f: float, b: boolean, d: date and so on), null for the untyped
// NULL and null:s for a NULL string.
inline std::string Dump(const TExpToken& node) {
  switch (node.kind) {
    case ekColumn:
      // Example: a column Name with correlation name T gives "[T.Name]", and without one gives
      // "[Name]".
      return "[" + (node.correlation_name.empty() ? "" : node.correlation_name + ".") + node.field_name + "]";
    case ekConstant: {
      // A constant with no type is the untyped NULL and needs no prefix.
      if (node.type == kTypeNone) return "null";
      // Types missing here, such as bytes and BLOB, get the prefix "?".
      static const std::map<std::uint8_t, std::string> prefixes = {
          {kTypeString, "s"}, {kTypeDate, "d"},      {kTypeBoolean, "b"}, {kTypeSmallInt, "si"},
          {kTypeInteger, "i"}, {kTypeFloat, "f"},    {kTypeBcd, "bcd"},   {kTypeTime, "t"},
          {kTypeTimeStamp, "ts"}, {kTypeWord, "w"}, {kTypeLargeInt, "l"},
      };
      const auto found = prefixes.find(node.type);
      const std::string prefix = found == prefixes.end() ? "?" : found->second;
      // A typed NULL keeps its prefix: a NULL string prints as "null:s".
      if (node.is_null) return "null:" + prefix;
      return prefix + ":" + ValueText(node);
    }
    case ekUnary:
      return "(" + CodeName(node) + " " + Dump(*node.left) + ")";
    case ekBinary:
    // An option compare is printed the same way as a binary operator, from its left and right
    // operands.
    case ekOptionCompare:
      return "(" + CodeName(node) + " " + Dump(*node.left) + " " + Dump(*node.right) + ")";
    case ekPredicate:
    case ekFunction: {
      // Predicates use their operator name and put a space before every argument, giving "(BETWEEN
      // [Age] i:1 i:9)". Functions use their numeric code and put spaces only between arguments,
      // so code 7 gives "F7([Name] s:x)".
      std::string text = node.kind == ekPredicate ? "(" + CodeName(node) : "F" + std::to_string(node.code) + "(";
      for (std::size_t i = 0; i < node.arguments.size(); ++i) {
        if (node.kind == ekPredicate || i > 0) text += " ";
        text += Dump(*node.arguments[i]);
      }
      return text + ")";
    }
    default:
      return "?";
  }
}

// Parses and checks a filter text over the test table.
inline TExpTokenPtr ParseAndCheck(const std::string& text, std::uint32_t flags = kFilterExpressionFlags) {
  // The parser and checker share one context named after kTableName, and the checker resolves
  // columns through ExpressionFields, so any name a filter uses must be in that list.
  const TExpressionContext context = FilterExpressionContext(kTableName);
  TExpressionParser parser(context);
  TExpTokenPtr tree = parser.ParseExpression(text, flags);
  CheckExpression(tree, FieldColumnLookup(ExpressionFields()), context);
  return tree;
}

}  // namespace telvora::engine::test

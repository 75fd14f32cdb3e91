/*
 * Supplies the pool behind TExpTokenPtr and some helpers for expression trees. Take pops a spare
 * node under the pool mutex, or allocates a new one when none is spare. When a pointer drops a
 * tree, its deleter calls Release, which flattens the tree with an explicit stack, resets each
 * node and keeps up to kMaxSpareTokens of them, deleting the rest. CloneExpression and the
 * constant makers draw their nodes from the same pool, and ContainsColumn only reads a tree.
 */
#include "engine/expressions/exp_token.h"

#include <mutex>

#include "storage/fields/field_types.h"

namespace telvora::engine {

namespace {

// A function-local static, so the mutex exists by the time any Take or Release runs, including
// calls made during static initialisation.
std::mutex& PoolMutex() {
  static std::mutex mutex;
  return mutex;
}

// Spare nodes, each in its initial state. Never destroyed: nodes may be
// released by static destructors after this function's own statics are gone.
std::vector<TExpToken*>& Spares() {
  static auto* spares = new std::vector<TExpToken*>();
  return *spares;
}

}  // namespace

// This is the deleter of TExpTokenPtr, so every unique_ptr reset or destruction of a root goes
// through Release instead of delete.
void TExpTokenRelease::operator()(TExpToken* token) const { TExpTokenStack::Release(token); }

// Clears every value member, not only the one the type uses, which keeps a null node's members
// zeroed as the header requires whatever its type.
void TExpToken::SetNull() {
  is_null = true;
  string_value.clear();
  integer_value = 0;
  real_value = 0.0;
}

// The lock covers only the spare list. When the pool is empty, allocation happens after the lock
// is dropped, so a new node costs other threads no waiting.
TExpTokenPtr TExpTokenStack::Take() {
  {
    std::lock_guard<std::mutex> lock(PoolMutex());
    if (!Spares().empty()) {
      TExpToken* token = Spares().back();
      Spares().pop_back();
      return TExpTokenPtr(token);
    }
  }
  return TExpTokenPtr(new TExpToken());
}

std::size_t TExpTokenStack::SpareCount() {
  std::lock_guard<std::mutex> lock(PoolMutex());
  return Spares().size();
}

// A null token is ignored, so releasing an empty pointer is harmless.
void TExpTokenStack::Release(TExpToken* token) {
  if (token == nullptr) return;
  // The children are detached and released here, one node at a time, not by
  // the nodes' destructors: a chain of many thousand terms would otherwise
  // recurse once per level.
  std::vector<TExpToken*> pending{token};
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    if (node->left) pending.push_back(node->left.release());
    if (node->right) pending.push_back(node->right.release());
    for (TExpTokenPtr& argument : node->arguments) {
      if (argument) pending.push_back(argument.release());
    }
    *node = TExpToken();
    // The lock is taken once per node, so other threads can use the pool between nodes of a large
    // tree.
    std::lock_guard<std::mutex> lock(PoolMutex());
    if (Spares().size() < kMaxSpareTokens) {
      Spares().push_back(node);
    } else {
      delete node;
    }
  }
}

// Copies each field explicitly. The text copy shares the source slice, not the characters. Unlike
// Release, this recurses once per level of the tree, and a null argument slot is kept as a null
// slot so argument positions stay aligned.
TExpTokenPtr CloneExpression(const TExpToken& token) {
  TExpTokenPtr copy = TExpTokenStack::Take();
  copy->text = token.text;
  copy->kind = token.kind;
  copy->code = token.code;
  copy->type = token.type;
  copy->subtype = token.subtype;
  copy->size = token.size;
  copy->scale = token.scale;
  copy->is_null = token.is_null;
  copy->string_value = token.string_value;
  copy->integer_value = token.integer_value;
  copy->real_value = token.real_value;
  copy->quoted = token.quoted;
  copy->boolean_rewrite = token.boolean_rewrite;
  copy->field_number = token.field_number;
  copy->field_name = token.field_name;
  copy->correlation_name = token.correlation_name;
  copy->partial_length = token.partial_length;
  copy->case_insensitive = token.case_insensitive;
  copy->cast_type = token.cast_type;
  copy->cast_subtype = token.cast_subtype;
  copy->cast_size = token.cast_size;
  copy->cast_scale = token.cast_scale;
  if (token.left) copy->left = CloneExpression(*token.left);
  if (token.right) copy->right = CloneExpression(*token.right);
  for (const TExpTokenPtr& argument : token.arguments) {
    copy->arguments.push_back(argument ? CloneExpression(*argument) : TExpTokenPtr());
  }
  return copy;
}

// A depth-first search that stops at the first column node, checking the left side, then the
// right, then the arguments in order.
bool ContainsColumn(const TExpToken& token) {
  if (token.kind == ekColumn) return true;
  if (token.left && ContainsColumn(*token.left)) return true;
  if (token.right && ContainsColumn(*token.right)) return true;
  for (const TExpTokenPtr& argument : token.arguments) {
    if (argument && ContainsColumn(*argument)) return true;
  }
  return false;
}

// The type kTypeNone is what marks the untyped NULL for the checker. SetNull then leaves is_null
// set with all value members zeroed.
TExpTokenPtr MakeNullConstant() {
  TExpTokenPtr token = TExpTokenStack::Take();
  token->kind = ekConstant;
  token->type = storage::kTypeNone;
  token->text = "NULL";
  token->SetNull();
  return token;
}

// The value is held in integer_value as 1 or 0, and the size is set to 2 here rather than through
// the checker's SetType.
TExpTokenPtr MakeBooleanConstant(bool value) {
  TExpTokenPtr token = TExpTokenStack::Take();
  token->kind = ekConstant;
  token->type = storage::kTypeBoolean;
  token->size = 2;
  token->integer_value = value ? 1 : 0;
  token->text = value ? "TRUE" : "FALSE";
  return token;
}

}  // namespace telvora::engine

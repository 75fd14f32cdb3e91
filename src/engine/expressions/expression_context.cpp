/*
 * Builds the filter context and raises expression failures as engine errors. RaiseFilterError
 * builds a filter context and hands it to RaiseExpressionError.
 */
#include "engine/expressions/expression_context.h"

#include "engine/expressions/expression_messages.h"
#include "storage/errors/engine_error.h"
#include "storage/errors/engine_error_codes.h"

namespace telvora::engine {

TExpressionContext FilterExpressionContext(const std::string& table_name) {
  return TExpressionContext{storage::VORA_INVALIDFILTER, table_name, std::string(messages::kFilterContextName)};
}

void RaiseExpressionError(const TExpressionContext& context, std::string_view message) {
  // substr clamps to the message's length, so a short message is kept whole and a 300-character
  // one keeps its first 255.
  std::string detail(message.substr(0, kMaxExpressionMessageLength));
  storage::RaiseEngineError(context.error_code, storage::ErrorContextTexts{.table = context.table_name, .detail = detail});
}

void RaiseFilterError(const std::string& table_name, std::string_view message) {
  RaiseExpressionError(FilterExpressionContext(table_name), message);
}

}  // namespace telvora::engine

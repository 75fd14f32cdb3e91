/*
 * Builds a new record's initial image. The whole buffer is zeroed, then each field with a
 * non-empty default text gets that value stored through StoreValueText, so fields without a
 * default stay zero.
 */
#include "engine/writes/record_defaults.h"

#include <algorithm>
#include <string>

#include "engine/writes/value_text_conversion.h"
#include "storage/records/record_image.h"

namespace telvora::engine {

void InitRecord(std::span<const storage::TFieldDescriptor> fields, const Locale& locale,
                std::span<std::uint8_t> buffer) {
  std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
  storage::TRecordImage image(buffer);
  for (const storage::TFieldDescriptor& field : fields) {
    const std::string text = field.DefaultText();
    if (text.empty()) continue;
    StoreValueText(field, text, locale, image);
  }
}

}  // namespace telvora::engine

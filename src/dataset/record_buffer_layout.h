#pragma once
// TRecordBufferLayout: the layout of one record buffer of a dataset's
// window, and the accessors of its parts. A buffer is laid out as
//   record image      record size          the engine record
//   calculated fields calc size            per field: null flag, value
//   record number     4, signed            position in the order; -1 new
//   bookmark flag     1                    0 current, 1 before the first,
//                                          2 after the last, 3 inserted
//   bookmark          bookmark size        the cursor's bookmark
// The record and calc sizes are fixed while the cursor is open; the
// bookmark size follows the cursor's current index. Every accessor takes
// a buffer of BufferSize() bytes; they are inline because each record
// read into the window goes through them.
//
// Threads: the dataset's.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace telvora::dataset {

enum class TBookmarkFlag : std::uint8_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };

class TRecordBufferLayout {
 public:
  static constexpr std::size_t kRecNoSize = 4;
  static constexpr std::size_t kFlagSize = 1;

  void SetSizes(std::size_t record_size, std::size_t calc_size, std::size_t bookmark_size) {
    record_size_ = record_size;
    calc_size_ = calc_size;
    SetBookmarkSize(bookmark_size);
  }
  // The cursor switched to an index with bookmarks of another size.
  void SetBookmarkSize(std::size_t bookmark_size) {
    bookmark_size_ = bookmark_size;
    buffer_size_ = record_size_ + calc_size_ + kRecNoSize + kFlagSize + bookmark_size_;
  }

  std::size_t RecordSize() const { return record_size_; }
  std::size_t CalcSize() const { return calc_size_; }
  std::size_t BufferSize() const { return buffer_size_; }

  std::span<std::uint8_t> ImageOf(std::span<std::uint8_t> buffer) const { return buffer.subspan(0, record_size_); }
  std::span<std::uint8_t> CalcOf(std::span<std::uint8_t> buffer) const {
    return buffer.subspan(record_size_, calc_size_);
  }
  std::int32_t RecNoOf(std::span<const std::uint8_t> buffer) const {
    std::int32_t value = 0;
    std::memcpy(&value, buffer.data() + RecNoOffset(), kRecNoSize);
    return value;
  }
  void SetRecNoOf(std::span<std::uint8_t> buffer, std::int32_t value) const {
    std::memcpy(buffer.data() + RecNoOffset(), &value, kRecNoSize);
  }
  TBookmarkFlag FlagOf(std::span<const std::uint8_t> buffer) const {
    return static_cast<TBookmarkFlag>(buffer[FlagOffset()]);
  }
  void SetFlagOf(std::span<std::uint8_t> buffer, TBookmarkFlag flag) const {
    buffer[FlagOffset()] = static_cast<std::uint8_t>(flag);
  }
  std::span<std::uint8_t> BookmarkOf(std::span<std::uint8_t> buffer) const {
    return buffer.subspan(FlagOffset() + kFlagSize, bookmark_size_);
  }

 private:
  std::size_t RecNoOffset() const { return record_size_ + calc_size_; }
  std::size_t FlagOffset() const { return record_size_ + calc_size_ + kRecNoSize; }

  std::size_t record_size_ = 0;
  std::size_t calc_size_ = 0;
  std::size_t bookmark_size_ = 0;
  std::size_t buffer_size_ = 0;
};

}  // namespace telvora::dataset

#pragma once
// The life cycle the header of every table file (data, index, BLOB) goes
// through, in one place: read when the file opens, read again when another
// program may have written it (its change counter tells whether it did),
// written when modified or forced with the counter moved on. The modified
// marker in memory is cleared whenever the image matches the file, so that
// it always says whether the next flush must write the header.
//
// Each header class keeps its own format at offset 0 of its file and offers
// the same calls: kFileImageSize, FromFileImage(image, encrypted),
// ImageForFile(encrypted), ChangeCounter(), Modified(), ClearModified().
// Moving the counter on before a write differs between them (the data file
// header also stamps the time and engine version), so the writer passes
// that step in.
//
// Called by the owning file object, under its table's locks.

#include <array>
#include <cstdint>

#include "storage/files/file_handler.h"

namespace telvora::storage {

// The header as the file holds it now.
template <typename Header>
Header ReadTableFileHeader(TFileHandler& file, bool encrypted) {
  std::array<std::uint8_t, Header::kFileImageSize> image{};
  file.ReadAt(0, image.data(), image.size());
  return Header::FromFileImage(image, encrypted);
}

// Takes the header from the file unconditionally.
template <typename Header>
void RereadTableFileHeader(TFileHandler& file, Header& header, bool encrypted) {
  header = ReadTableFileHeader<Header>(file, encrypted);
  header.ClearModified();
}

// Takes the header from the file when its change counter differs from the
// one held; returns whether it did.
template <typename Header>
bool RereadTableFileHeaderIfChanged(TFileHandler& file, Header& header, bool encrypted) {
  Header read = ReadTableFileHeader<Header>(file, encrypted);
  if (read.ChangeCounter() == header.ChangeCounter()) return false;
  header = read;
  header.ClearModified();
  return true;
}

// Writes the header when forced or modified: prepare(header) moves the
// counter on, then the image goes to offset 0. Returns whether it wrote.
template <typename Header, typename Prepare>
bool WriteTableFileHeader(TFileHandler& file, Header& header, bool force, bool encrypted, Prepare prepare) {
  if (!force && !header.Modified()) return false;
  prepare(header);
  const auto image = header.ImageForFile(encrypted);
  file.WriteAt(0, image.data(), image.size());
  header.ClearModified();
  return true;
}

}  // namespace telvora::storage

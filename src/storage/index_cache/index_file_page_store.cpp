/*
 * Adapts the table's TIndexFile to the cache's page-store interface. Reads and writes pass through
 * to the file's image I/O, and new page numbers come from the file's counter after a limit check.
 * Per-slot chain heads are changed by copying the slot's descriptor from the header, changing the
 * copy and storing it back. The owner-dependent rules apply only when the file has an owner:
 * without one, reads always go ahead, short reads are refused and writing to make room is allowed.
 */
#include "storage/index_cache/index_file_page_store.h"

#include "storage/index/index_descriptor.h"
#include "storage/index/index_file.h"

namespace telvora::storage {

bool TIndexFilePageStore::ReadPageImage(std::int32_t n, std::span<std::uint8_t, kIndexPageSize> image) {
  TTableFileOwner* owner = file_.owner();
  // A true result from LockForRead is taken as a change by another user, so the read is skipped
  // and false is returned. When StrictChangeDetection is set, this method does not call
  // LockForRead.
  if (owner != nullptr && !owner->Settings().StrictChangeDetection && owner->LockForRead()) return false;
  file_.ReadPageImage(n, image, owner != nullptr && owner->ShortReadAllowed());
  return true;
}

void TIndexFilePageStore::WritePageImages(std::int32_t first, std::span<const std::uint8_t> images) {
  file_.WritePageImages(first, images);
}

std::int32_t TIndexFilePageStore::AllocatePageAtEnd() {
  // The number is checked before it is taken, so a VORA_TABLEFULL error leaves the file's next
  // page number unchanged.
  CheckNewPageNumber(file_.NextPageNumber(), TableName());
  return file_.TakeNextPageNumber();
}

std::int32_t TIndexFilePageStore::RootPage(int slot) const { return file_.Header().Descriptor(slot).RootPage(); }

void TIndexFilePageStore::SetRootPage(int slot, std::int32_t page) {
  // The descriptor is a local copy, so nothing reaches the header until SetDescriptor stores it
  // back through MutableHeader.
  TIndexDescriptor descriptor = file_.Header().Descriptor(slot);
  descriptor.SetRootPage(page);
  file_.MutableHeader().SetDescriptor(slot, descriptor);
}

std::int32_t TIndexFilePageStore::FreeChainHead(int slot) const {
  return file_.Header().Descriptor(slot).FreeChainHead();
}

void TIndexFilePageStore::SetFreeChainHead(int slot, std::int32_t page) {
  TIndexDescriptor descriptor = file_.Header().Descriptor(slot);
  descriptor.SetFreeChainHead(page);
  file_.MutableHeader().SetDescriptor(slot, descriptor);
}

// The text data page is always read from and written to the kTextIndexSlot descriptor.
std::int32_t TIndexFilePageStore::TextDataPage() const { return file_.Header().Descriptor(kTextIndexSlot).DataPage(); }

void TIndexFilePageStore::SetTextDataPage(std::int32_t page) {
  TIndexDescriptor descriptor = file_.Header().Descriptor(kTextIndexSlot);
  descriptor.SetDataPage(page);
  file_.MutableHeader().SetDescriptor(kTextIndexSlot, descriptor);
}

// Only the header's modified marker is set here.
void TIndexFilePageStore::PagesChanged() { file_.MutableHeader().MarkModified(); }

bool TIndexFilePageStore::MayWriteToMakeRoom() const {
  const TTableFileOwner* owner = file_.owner();
  // With no owner, writing to make room is always allowed.
  return owner == nullptr || !owner->TableLocked();
}

std::string TIndexFilePageStore::TableName() const { return file_.table_name(); }

}  // namespace telvora::storage

#pragma once
// The contacts the window benchmark shows, made once into one folder in
// both stores its windows read: the phone book's own PhoneBook table and an
// SQLite database (kReferenceDatabaseFile) for the reference window, with
// the same rows in the same order and an index on the same five fields
// (Name, Family, Tel1, Mobile, Address).
//
// The folder is made under a temporary name and renamed when both stores
// are complete, so a run that was stopped halfway never leaves a folder a
// later run would take as made.

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace telvora::bench {

inline constexpr char kReferenceDatabaseFile[] = "PhoneBook.sqlite";
// The SQLite table and its columns, in the phone book's field order.
inline constexpr char kReferenceTable[] = "PhoneBook";

// Makes `folder` with `size` contacts from `seed` unless it exists.
void MakeWindowBenchData(const std::filesystem::path& folder, std::size_t size, std::uint64_t seed);

}  // namespace telvora::bench

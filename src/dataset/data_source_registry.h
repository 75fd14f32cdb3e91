#pragma once
// TDataSourceRegistry: the calls data sources (TDataSource) and their links
// (TDataLink) make on their dataset. The dataset implements them out of its
// public view, so that only a source joins or leaves its list: a source is
// in the list of the dataset it names and no other.
//
// Threads: the dataset's.

namespace telvora::dataset {

class TDataSource;

class TDataSourceRegistry {
 public:
  // Called by a source alone, as it attaches itself to this dataset or
  // detaches itself from it.
  virtual void AddDataSource(TDataSource* source) = 0;
  virtual void RemoveDataSource(TDataSource* source) = 0;
  // The window is sized again to what the widest link needs (a link
  // joined, left or changed its BufferCount).
  virtual void UpdateBufferCount() = 0;

 protected:
  ~TDataSourceRegistry() = default;
};

}  // namespace telvora::dataset

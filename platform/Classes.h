// Stand-in for the runtime's streams, string lists and component base.
//
// Ownership: a TComponent created with an owner is deleted by that owner (so such a
// component must be created with new); one created without an owner belongs to whoever
// created it. Streams own their bytes or their file handle.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/SysUtils.h"

namespace vcl {

using TStrings = std::vector<std::string>;  // the runtime's TStringList, as a plain vector

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
  virtual ~TStream() = default;
  // Reads up to count bytes; returns how many were read.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes count bytes; returns how many were written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size();
  virtual void SetSize(int64_t size) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
  // Raise EStreamError "Stream read error" / "Stream write error" when short.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  void WriteString(const std::string& s) { WriteBuffer(s.data(), static_cast<int64_t>(s.size())); }
  // Copies count bytes from source's position (count 0: the whole of source from 0).
  int64_t CopyFrom(TStream& source, int64_t count);
};

class TMemoryStream : public TStream {
public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(fData.size()); }
  void SetSize(int64_t size) override;
  void Clear() {
    fData.clear();
    fPos = 0;
  }
  const uint8_t* Memory() const { return fData.data(); }
  uint8_t* Memory() { return fData.data(); }
  const std::vector<uint8_t>& Bytes() const { return fData; }
  std::vector<uint8_t>& Bytes() { return fData; }
  std::string AsString() const { return std::string(fData.begin(), fData.end()); }
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;

protected:
  std::vector<uint8_t> fData;
  int64_t fPos = 0;
};

enum TFileMode { fmCreate, fmOpenRead, fmOpenWrite, fmOpenReadWrite };

class TFileStream : public TStream {
public:
  // fmCreate creates or truncates; failure raises EFCreateError "Cannot create file "NAME". REASON",
  // an open failure EFOpenError "Cannot open file "NAME". REASON".
  TFileStream(const std::string& fileName, TFileMode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;
  const std::string& FileName() const { return fFileName; }
  // Flushes and closes; raises EStreamError when the data could not be written (disk full).
  void Close();

private:
  std::FILE* fFile = nullptr;
  std::string fFileName;
};

// Reads a whole file; raises EFOpenError naming the file.
std::vector<uint8_t> ReadFileBytes(const std::string& fileName);

enum TOperation { opInsert, opRemove };

class TComponent {
public:
  explicit TComponent(TComponent* owner = nullptr);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return fOwner; }
  const std::string& Name() const { return fName; }
  void SetName(const std::string& n) { fName = n; }
  int ComponentCount() const { return static_cast<int>(fComponents.size()); }
  TComponent* Components(int i) const;

  // Asks that this component's Notification(c, opRemove) be called when c is destroyed.
  void FreeNotification(TComponent* c);
  void RemoveFreeNotification(TComponent* c);

protected:
  // Called with opRemove when a component this one watches (or owns) is being destroyed.
  virtual void Notification(TComponent* component, TOperation operation) {}

private:
  void insertComponent(TComponent* c);
  void removeComponent(TComponent* c);

  TComponent* fOwner = nullptr;
  std::string fName;
  std::vector<TComponent*> fComponents;    // owned
  std::vector<TComponent*> fFreeNotifies;  // watchers and watched, both directions
};

}  // namespace vcl

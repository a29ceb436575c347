/*
 * Implements byte streams held in memory or in C stdio files, and an owner tree of components.
 * TStream builds Size, the exact-length ReadBuffer and WriteBuffer, and CopyFrom on the Read,
 * Write and Seek of its subclasses. A memory stream keeps a byte vector and a position; a file
 * stream wraps a FILE handle opened according to the mode. A component registers with its owner on
 * construction, and the owner deletes it. Free-notification links are stored on both sides, so
 * whichever component is destroyed first can unlink itself from the other.
 */
#include "platform/Classes.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vcl {

int64_t TStream::Size() {
  // Relies on Seek returning the new absolute position: at position 10 of a 50-byte stream this
  // returns 50 and restores position 10.
  int64_t pos = Seek(0, soCurrent);
  int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  // Cleared so that an errno left over from an earlier call is not reported as the cause of this
  // write.
  errno = 0;
  if (count != 0 && Write(buffer, count) != count) {
    // A full disk or a quota is worth naming: the caller shows this text to the user.
    const int err = errno;
    throw EStreamError(err ? std::string("Stream write error: ") + std::strerror(err) : "Stream write error");
  }
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    // A count of 0 means the whole source, so the source is rewound first; an empty source then
    // copies nothing.
    source.SetPosition(0);
    count = source.Size();
  }
  int64_t done = 0;
  // Sized min(count, 65536) + 1, so small copies do not allocate 64 KiB: a count of 100 gives 101
  // bytes and a single pass.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(count, 1 << 16)) + 1);
  while (done < count) {
    int64_t n = std::min<int64_t>(count - done, static_cast<int64_t>(buf.size()));
    // ReadBuffer throws on a short read, so done only ever counts bytes that were actually copied.
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    done += n;
  }
  return done;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  // Seek may leave the position past the end; reading there returns 0.
  if (count <= 0 || fPos >= Size()) return 0;
  // With size 10, position 7 and count 5, three bytes are copied.
  int64_t n = std::min(count, Size() - fPos);
  std::memcpy(buffer, fData.data() + fPos, static_cast<size_t>(n));
  fPos += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Writing past the end grows the vector and zero-fills any gap: writing 3 bytes at position 12
  // of 10 bytes gives size 15, with bytes 10 and 11 set to zero.
  if (fPos + count > Size()) fData.resize(static_cast<size_t>(fPos + count));
  std::memcpy(fData.data() + fPos, buffer, static_cast<size_t>(count));
  fPos += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? fPos : Size();
  // Clamped below at 0 but not above at the size.
  fPos = std::max<int64_t>(0, base + offset);
  return fPos;
}

void TMemoryStream::SetSize(int64_t size) {
  fData.resize(static_cast<size_t>(std::max<int64_t>(0, size)));
  // Truncating below the position pulls the position back to the new end.
  if (fPos > size) fPos = size;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  fData = ReadFileBytes(fileName);
  fPos = 0;
}

void TMemoryStream::SaveToFile(const std::string& fileName) const {
  TFileStream f(fileName, fmCreate);
  f.WriteBuffer(fData.data(), static_cast<int64_t>(fData.size()));
  // Closed explicitly so that a failed flush raises EStreamError; the destructor closes silently.
  f.Close();
}

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : fFileName(fileName) {
  // fmOpenWrite and fmOpenReadWrite both use "r+b", so the file must already exist; only fmCreate
  // creates or truncates it.
  const char* m = mode == fmCreate ? "w+b" : mode == fmOpenRead ? "rb" : "r+b";
  fFile = std::fopen(fileName.c_str(), m);
  if (!fFile) {
    // Captured at once, before building the message can change errno.
    std::string why = std::strerror(errno);
    if (mode == fmCreate) throw EFCreateError("Cannot create file \"" + fileName + "\". " + why);
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + why);
  }
}

TFileStream::~TFileStream() {
  if (fFile) std::fclose(fFile);
}

void TFileStream::Close() {
  if (!fFile) return;
  // The flush error and its errno are taken first; fclose still runs so the handle is released,
  // and its errno is used only if the flush left none.
  errno = 0;
  bool bad = std::fflush(fFile) != 0 || std::ferror(fFile);
  int err = errno;
  bad = std::fclose(fFile) != 0 || bad;
  if (!err) err = errno;
  // Nulled before throwing, so the destructor and any later call treat the stream as closed.
  fFile = nullptr;
  if (bad)
    throw EStreamError("Error writing file \"" + fFileName + "\"" +
                       (err ? std::string(": ") + std::strerror(err) : ""));
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  // A closed stream reads and writes nothing.
  if (!fFile || count <= 0) return 0;
  return static_cast<int64_t>(std::fread(buffer, 1, static_cast<size_t>(count), fFile));
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (!fFile || count <= 0) return 0;
  return static_cast<int64_t>(std::fwrite(buffer, 1, static_cast<size_t>(count), fFile));
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (!fFile) return 0;
  int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  // A pure position query, offset 0 from soCurrent, skips fseek and only asks ftell.
  if (offset != 0 || origin != soCurrent) std::fseek(fFile, offset, whence);
  return std::ftell(fFile);
}

void TFileStream::SetSize(int64_t size) {
  if (!fFile) return;
  // Flushed first so that buffered bytes reach the descriptor before ftruncate sets the length.
  std::fflush(fFile);
  if (ftruncate(fileno(fFile), size) != 0) throw EStreamError("Cannot resize \"" + fFileName + "\"");
}

std::vector<uint8_t> ReadFileBytes(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead);
  int64_t size = f.Size();
  // A negative size becomes an empty vector; an empty read is accepted by ReadBuffer.
  std::vector<uint8_t> data(static_cast<size_t>(std::max<int64_t>(size, 0)));
  f.SetPosition(0);
  f.ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
  return data;
}

TComponent::TComponent(TComponent* owner) : fOwner(owner) {
  if (fOwner) fOwner->insertComponent(this);
}

TComponent::~TComponent() {
  // Tell every watcher first, then free owned components from the last to the first.
  auto watchers = fFreeNotifies;
  fFreeNotifies.clear();
  for (TComponent* w : watchers) {
    // This component is removed from the watcher's list before Notification runs, so the watcher
    // will not later reach a freed object.
    w->fFreeNotifies.erase(std::remove(w->fFreeNotifies.begin(), w->fFreeNotifies.end(), this), w->fFreeNotifies.end());
    w->Notification(this, opRemove);
  }
  while (!fComponents.empty()) {
    TComponent* c = fComponents.back();
    fComponents.pop_back();
    // The owner is cleared first, so the child's destructor does not call removeComponent on the
    // vector being drained.
    c->fOwner = nullptr;
    delete c;
  }
  // A component deleted directly rather than by its owner leaves the owner's list, so the owner
  // will not delete it again.
  if (fOwner) fOwner->removeComponent(this);
}

TComponent* TComponent::Components(int i) const {
  if (i < 0 || i >= ComponentCount()) ListIndexError(i);
  return fComponents[static_cast<size_t>(i)];
}

void TComponent::FreeNotification(TComponent* c) {
  // Null and self are ignored. The link is added to both lists, with no duplicates, so destroying
  // either one notifies the other.
  if (!c || c == this) return;
  if (std::find(fFreeNotifies.begin(), fFreeNotifies.end(), c) == fFreeNotifies.end()) fFreeNotifies.push_back(c);
  if (std::find(c->fFreeNotifies.begin(), c->fFreeNotifies.end(), this) == c->fFreeNotifies.end())
    c->fFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* c) {
  if (!c) return;
  fFreeNotifies.erase(std::remove(fFreeNotifies.begin(), fFreeNotifies.end(), c), fFreeNotifies.end());
  // Removes both directions of the link, matching FreeNotification.
  c->fFreeNotifies.erase(std::remove(c->fFreeNotifies.begin(), c->fFreeNotifies.end(), this), c->fFreeNotifies.end());
}

void TComponent::insertComponent(TComponent* c) { fComponents.push_back(c); }

void TComponent::removeComponent(TComponent* c) {
  // Removes every occurrence and keeps the order of the remaining components.
  fComponents.erase(std::remove(fComponents.begin(), fComponents.end(), c), fComponents.end());
  if (fOwner == nullptr) return;
}

}  // namespace vcl

/*
 * Builds a ZIP archive entirely in a libzip memory buffer, adds each file under its path relative
 * to root, closes the archive so its bytes land in the buffer, then reads the buffer back into a
 * string. Every failure throws through fail.
 */
#include "server/pqResultZip.h"

#include <zip.h>

#include <filesystem>
#include <memory>

#include "platform/SysUtils.h"

namespace quill::server {

namespace {

struct SourceCloser {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};

// libzip's own error text is appended only when an error record is given.
[[noreturn]] void fail(const char* what, zip_error_t* error) {
  std::string text = std::string("cannot make the result archive: ") + what;
  if (error) text += std::string(" (") + zip_error_strerror(error) + ")";
  throw vcl::Exception(text);
}

}  // namespace

std::string ZipFiles(const std::string& root, const std::vector<std::string>& files) {
  namespace fs = std::filesystem;
  // The archive is built in memory: a result is at most what its worker could write, and
  // the response needs the bytes anyway.
  zip_error_t error;
  zip_error_init(&error);
  std::unique_ptr<zip_source_t, SourceCloser> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!buffer) fail("buffer", &error);
  zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
  if (!archive) fail("open", &error);
  // The extra reference means closing or discarding the archive leaves the buffer alive; the
  // unique_ptr drops the last reference.
  zip_source_keep(buffer.get());  // the archive's close must leave the bytes to us
  for (const std::string& file : files) {
    // A root of ".../out" and a file ".../out/img/a.png" give "img/a.png", with '/' separators on
    // every platform.
    const std::string name = fs::relative(file, root).generic_string();
    zip_source_t* source = zip_source_file(archive, file.c_str(), 0, -1);
    if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      // The source is freed here only when adding failed; once zip_file_add succeeds, the archive
      // owns it.
      if (source) zip_source_free(source);
      zip_discard(archive);
      fail(name.c_str(), nullptr);
    }
  }
  if (zip_close(archive) < 0) {
    zip_discard(archive);
    fail("close", nullptr);
  }
  if (zip_source_open(buffer.get()) < 0) fail("read", zip_source_error(buffer.get()));
  zip_source_seek(buffer.get(), 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(buffer.get());
  zip_source_seek(buffer.get(), 0, SEEK_SET);
  // A negative tell, which is an error, yields an empty string instead of a huge allocation.
  std::string bytes(size_t(size > 0 ? size : 0), '\0');
  if (size > 0 && zip_source_read(buffer.get(), bytes.data(), zip_uint64_t(size)) != size)
    fail("read", zip_source_error(buffer.get()));
  zip_source_close(buffer.get());
  return bytes;
}

}  // namespace quill::server

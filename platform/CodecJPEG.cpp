// JPEG reading and writing through libjpeg-turbo. Its error exit longjmps: as for PNG, the
// functions that arm setjmp hold no C++ objects, and allocation happens between them.
#include <cstdio>
// jpeglib.h needs FILE and size_t first.
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "platform/Codecs.h"

namespace vcl {

namespace {

// A progressive file with more scans than this is a denial-of-service attempt, not a photo.
constexpr int kMaxScans = 1000;

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX + 32];
};

void jpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings are ignored except premature end of data: a truncated file is an error.
void jpegMessage(j_common_ptr cinfo, int level) {
  if (level == -1 && cinfo->err->msg_code == JWRN_JPEG_EOF) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "the data is truncated");
    std::longjmp(err->jump, 1);
  }
}

void jpegProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "too many scans");
    std::longjmp(err->jump, 1);
  }
}

struct JpegReader {
  jpeg_decompress_struct cinfo;
  JpegError err;
  jpeg_progress_mgr progress;
  bool created = false;
};

bool readHeader(JpegReader* r, const uint8_t* data, size_t size) {
  if (setjmp(r->err.jump)) return false;
  jpeg_create_decompress(&r->cinfo);
  r->created = true;
  r->cinfo.progress = &r->progress;
  jpeg_mem_src(&r->cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&r->cinfo, TRUE);
  bool cmyk = r->cinfo.jpeg_color_space == JCS_CMYK || r->cinfo.jpeg_color_space == JCS_YCCK;
  r->cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  return true;
}

bool readRows(JpegReader* r, uint8_t* buffer, uint32_t* firstRow, size_t rowWords) {
  if (setjmp(r->err.jump)) return false;
  jpeg_start_decompress(&r->cinfo);
  const bool cmyk = r->cinfo.out_color_space == JCS_CMYK;
  const bool inverted = r->cinfo.saw_Adobe_marker;
  while (r->cinfo.output_scanline < r->cinfo.output_height) {
    uint32_t* out = firstRow + rowWords * r->cinfo.output_scanline;
    JSAMPROW row = cmyk ? buffer : reinterpret_cast<JSAMPROW>(out);
    if (jpeg_read_scanlines(&r->cinfo, &row, 1) != 1) return false;
    if (!cmyk) continue;
    for (size_t x = 0; x < rowWords; ++x) {
      unsigned c = buffer[4 * x], m = buffer[4 * x + 1], y = buffer[4 * x + 2], k = buffer[4 * x + 3];
      if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
      }
      out[x] = 0xFF000000u | ((c * k / 255) << 16) | ((m * k / 255) << 8) | (y * k / 255);
    }
  }
  jpeg_finish_decompress(&r->cinfo);
  return true;
}

[[noreturn]] void bad(const std::string& why) { throw EInvalidGraphic("Invalid JPEG image: " + why); }

struct JpegWriter {
  jpeg_compress_struct cinfo;
  JpegError err;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  bool created = false;
};

bool compress(JpegWriter* wr, const TBitmap* bmp, const TJPEGOptions* o, const uint8_t* mono) {
  if (setjmp(wr->err.jump)) return false;
  jpeg_create_compress(&wr->cinfo);
  wr->created = true;
  jpeg_mem_dest(&wr->cinfo, &wr->out, &wr->outSize);
  wr->cinfo.image_width = static_cast<JDIMENSION>(bmp->Width());
  wr->cinfo.image_height = static_cast<JDIMENSION>(bmp->Height());
  wr->cinfo.input_components = 4;
  wr->cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&wr->cinfo);
  if (o->grayscale) jpeg_set_colorspace(&wr->cinfo, JCS_GRAYSCALE);
  int q = o->quality < 1 ? 1 : (o->quality > 100 ? 100 : o->quality);
  jpeg_set_quality(&wr->cinfo, q, TRUE);
  if (o->progressive) jpeg_simple_progression(&wr->cinfo);
  wr->cinfo.density_unit = 1;
  wr->cinfo.X_density = 96;
  wr->cinfo.Y_density = 96;
  jpeg_start_compress(&wr->cinfo, TRUE);
  const size_t w = static_cast<size_t>(bmp->Width());
  while (wr->cinfo.next_scanline < wr->cinfo.image_height) {
    const int y = static_cast<int>(wr->cinfo.next_scanline);
    JSAMPROW row = mono ? const_cast<JSAMPROW>(mono + w * 4 * y)
                        : reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(bmp->ScanLine(y)));
    jpeg_write_scanlines(&wr->cinfo, &row, 1);
  }
  jpeg_finish_compress(&wr->cinfo);
  return true;
}

}  // namespace

void ReadJPEG(const uint8_t* data, size_t size, TBitmap& bmp, TJPEGInfo* info) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) bad("not a JPEG file");
  JpegReader r;
  std::memset(&r.cinfo, 0, sizeof r.cinfo);
  r.cinfo.err = jpeg_std_error(&r.err.mgr);
  r.err.mgr.error_exit = jpegErrorExit;
  r.err.mgr.emit_message = jpegMessage;
  r.err.message[0] = 0;
  r.progress.progress_monitor = jpegProgress;
  struct Guard {
    JpegReader* r;
    ~Guard() {
      if (r->created) jpeg_destroy_decompress(&r->cinfo);
    }
  } guard{&r};
  if (!readHeader(&r, data, size)) bad(r.err.message);
  const int64_t w = r.cinfo.image_width, h = r.cinfo.image_height;
  if (w <= 0 || h <= 0) bad("empty image");
  CheckImagePixels("Invalid JPEG image: ", w, h);
  // A sequential Huffman-coded block costs at least two bits (its DC and its end of block),
  // so these bytes cannot hold more than 256 pixels each: a larger claim is a cut or lying
  // file, refused before its pixels are allocated. (Progressive and arithmetic coding can
  // code empty blocks in less and have no such bound.)
  if (!r.cinfo.progressive_mode && !r.cinfo.arith_code && w * h > static_cast<int64_t>(size) * 256 + 65536)
    bad("the size " + std::to_string(w) + " x " + std::to_string(h) + " is larger than its data allows");
  TBitmap out;
  out.SetSize(static_cast<int>(w), static_cast<int>(h));
  std::vector<uint8_t> buffer(static_cast<size_t>(w) * 4);
  if (!readRows(&r, buffer.data(), out.Bits(), static_cast<size_t>(w))) bad(r.err.message);
  out.SetPixelFormat(pf24bit);
  if (info) {
    info->progressive = r.cinfo.progressive_mode;
    info->grayscale = r.cinfo.jpeg_color_space == JCS_GRAYSCALE;
  }
  bmp = std::move(out);
}

std::vector<uint8_t> WriteJPEG(const TBitmap& bmp, const TJPEGOptions& options) {
  if (bmp.Width() <= 0 || bmp.Height() <= 0) throw EInvalidGraphic("Cannot compress an empty bitmap");
  // A one-bit bitmap is encoded as what it shows: black and white only.
  std::vector<uint8_t> mono;
  if (bmp.PixelFormat() == pf1bit) {
    std::vector<uint32_t> pal;
    std::vector<uint8_t> idx;
    ReduceToMonochrome(bmp, pal, idx);
    mono.resize(idx.size() * 4);
    for (size_t i = 0; i < idx.size(); ++i) std::memset(&mono[4 * i], idx[i] ? 0xFF : 0, 4);
  }
  JpegWriter wr;
  std::memset(&wr.cinfo, 0, sizeof wr.cinfo);
  wr.cinfo.err = jpeg_std_error(&wr.err.mgr);
  wr.err.mgr.error_exit = jpegErrorExit;
  struct Guard {
    JpegWriter* w;
    ~Guard() {
      if (w->created) jpeg_destroy_compress(&w->cinfo);
      std::free(w->out);
    }
  } guard{&wr};
  if (!compress(&wr, &bmp, &options, mono.empty() ? nullptr : mono.data()))
    throw EInvalidGraphic(std::string("JPEG compression failed: ") + wr.err.message);
  return std::vector<uint8_t>(wr.out, wr.out + wr.outSize);
}

}  // namespace vcl

/*
 * Reads and writes the Vell picture format, and also loads PNG, BMP and DIB files into the same
 * TVellFrameList. ReadHeaderFrom parses the signature and a header whose layout depends on the
 * version. VelReader then reads each frame's palette and layers, decodes every colour and alpha
 * block, and composes the visible layers into the frame picture. Blocks may be stored raw,
 * deflated, as JPEG or as tiles, and their rows may be shuffled by a TNxRandom pool seeded with
 * the protection code. SaveToBytes writes version 106 with one layer per frame, shuffling rows in
 * the same way when `protect` is set. Decoded bytes are charged against the list's decodeBudget,
 * and any failure leaves the list empty.
 */
#include "gfx/vel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/cp932.h"
#include "common/nx_random.h"
#include "common/stream.h"
#include "gfx/codecs.h"
#include "vfs/file_stream.h"

namespace kova {

namespace {

// Highest version the reader accepts; PNG and BMP loads are also stamped with it.
constexpr int kNewestVersion = 106;
constexpr uint32_t kMaxHeaderSize = 4096;
// Smallest frame and layer records, for refusing counts that cannot fit.
constexpr size_t kMinFrameRecord = 33;
// Eight skipped bytes, the visible byte, the transparent key, the opacity, the name length and the
// colour block size: 25 bytes when the name and block are empty.
constexpr size_t kMinLayerRecord = 8 + 1 + 4 + 4 + 4 + 4;

// Little-endian read; for example bytes 0x10 0 0 0 give 16. The last byte is widened first so that
// shifting it by 24 cannot overflow an int.
uint32_t RecU32(const uint8_t* rec, int at) {
  return rec[at] | (rec[at + 1] << 8) | (rec[at + 2] << 16) |
         (static_cast<uint32_t>(rec[at + 3]) << 24);
}

// Reads the signature and header; leaves `r` at the first frame.
VelHeader ReadHeaderFrom(ByteReader& r) {
  VelHeader h;
  bool signature = false;
  // The signature is "Vell" plus three decimal digits, so "Vell106" gives 1*100 + 0*10 + 6 = 106.
  if (r.Left() >= 7) {
    auto sig = r.Span(7);
    if (std::memcmp(sig.data(), "Vell", 4) == 0) {
      signature = true;
      for (int i = 4; i < 7; ++i) {
        if (sig[i] < '0' || sig[i] > '9') r.FailAt(i, "version digits");
        h.version = h.version * 10 + (sig[i] - '0');
      }
    }
  }
  // Files without a signature are the oldest layout: the reader rewinds so the frame count is read
  // from the first byte, and the version is 0.
  if (!signature) {
    r.Seek(0);
    h.version = 0;
  }
  if (h.version > kNewestVersion) r.Fail("version " + std::to_string(h.version));
  if (h.version >= 103) {
    // From version 103 a sized record follows. Only its first 40 bytes are parsed; a shorter
    // record leaves the remaining fields zero because `rec` starts zeroed.
    const uint32_t size = r.U32();
    // Hardened: a header block above 4 KiB is damage, because only its first 40 bytes are used.
    if (size > kMaxHeaderSize) r.Fail("header size " + std::to_string(size));
    uint8_t rec[40] = {};
    const uint32_t take = std::min<uint32_t>(size, 40);
    auto bytes = r.Span(take);
    std::memcpy(rec, bytes.data(), take);
    // Skips whatever the record holds beyond 40 bytes, so that the reader lands on the first
    // frame.
    r.Skip(size - take);
    h.width = RecU32(rec, 4);
    h.height = RecU32(rec, 8);
    h.bits = RecU32(rec, 12);
    h.frameCount = RecU32(rec, 16);
    h.protectedFlag = rec[21];
    h.kind = rec[22];
    h.background = static_cast<ColorRef>(RecU32(rec, 24));
    h.tileWidth = RecU32(rec, 28);
    h.tileHeight = RecU32(rec, 32);
    // Only version 105 and later define the bottom-opaque byte.
    h.bottomOpaque = h.version >= 105 ? rec[36] : 0;
    h.jpegQuality = rec[37];
    // Kind 1 is stored unpacked, kind 2 is JPEG colour and kind 0 is deflated.
    if (h.kind > 2) r.Fail("compression kind " + std::to_string(h.kind));
  } else {
    // Headers before 103 hold just the frame count, one unused byte and, from 102, the background.
    h.frameCount = r.U32();
    r.Skip(1);
    if (h.version >= 102) h.background = static_cast<ColorRef>(r.U32());
  }
  return h;
}

// Decodes a whole file into a TVellFrameList. Read must run once, and each frame's layers stay
// alive until every frame is read, because tiles may copy from layers of earlier frames.
class VelReader {
 public:
  VelReader(std::span<const uint8_t> data, const std::string& name, TVellFrameList& list,
            bool firstOnly, bool post)
      : r_(data, name), name_(name), list_(list), firstOnly_(firstOnly), post_(post) {}

  void Read() {
    h_ = ReadHeaderFrom(r_);
    // Version, background and bottomOpaque go into the list first, because Compose and the row
    // decoders read them from there.
    list_.version = h_.version;
    list_.background = h_.background;
    list_.bottomOpaque = h_.bottomOpaque;
    // Count refuses frame counts that could not fit in the remaining bytes at 33 bytes per frame.
    uint32_t count = r_.Count(h_.frameCount, kMinFrameRecord, "frames");
    if (firstOnly_ && count > 1) count = 1;
    for (uint32_t i = 0; i < count; ++i) {
      TVellFrame& f = list_.AddFrame();
      ReadFrame(f, static_cast<int>(i));
      if (post_) PostProcessFrame(f, list_.targetDepth);
    }
    // Layers are cleared only now, after every frame has been decoded, since DecodeTiles reads
    // earlier frames' layer surfaces.
    for (int i = 0; i < list_.Count(); ++i)
      list_.Frame(i).layers.clear();
  }

 private:
  // Versions up to 102 have no header record, hence no tile sizes or kind, and their rows are
  // always shuffled with seed 0.
  bool Legacy() const { return h_.version <= 102; }
  bool Tiled() const { return !Legacy() && h_.tileWidth > 0 && h_.tileHeight > 0 && h_.kind != 2; }

  // Field order: name, transparent key, delay, 5 unused bytes, layer count, size, depth, palette,
  // then the layers, and from version 104 two rectangle lists.
  void ReadFrame(TVellFrame& f, int index) {
    f.name = r_.LpString();
    f.transparentValue = r_.I32();
    f.delay = r_.I32();
    r_.Skip(1);
    r_.Skip(4);
    const uint32_t layerCount = r_.Count(r_.U32(), kMinLayerRecord, "layers");
    f.layerCount = static_cast<int32_t>(layerCount);
    const uint32_t w = r_.U32(), h = r_.U32(), bpp = r_.U32();
    if (!IsValidBitCount(static_cast<int>(bpp))) r_.Fail("bit count " + std::to_string(bpp));
    // The product is formed in 64 bits so that two sides each under kMaxPictureSide cannot wrap
    // before being compared.
    if (w > static_cast<uint32_t>(kMaxPictureSide) || h > static_cast<uint32_t>(kMaxPictureSide) ||
        uint64_t{w} * h > static_cast<uint64_t>(kMaxPicturePixels))
      r_.Fail("size " + std::to_string(w) + "x" + std::to_string(h));
    TDIBSurface& pic = f.picture;
    // The picture, each layer and their alpha planes: layers stay until the file is read.
    Spend(DibRowSize(w, static_cast<int>(bpp)) * h * (int64_t{1} + layerCount) +
          DibRowSize(w, 8) * h);
    pic.SetSize(static_cast<int32_t>(w), static_cast<int32_t>(h), static_cast<int>(bpp));
    // Paletted depths carry 1 << bpp entries of 4 bytes, for example 256 entries and 1024 bytes at
    // 8 bits. The top byte of each entry is dropped.
    if (bpp <= 8) {
      const uint32_t n = 1u << bpp;
      r_.Count(n, 4, "palette");
      for (uint32_t i = 0; i < n; ++i)
        pic.Palette()[i] = r_.U32() & 0xFFFFFF;
    }
    if (f.transparentValue >= 0 && !pic.Empty()) {
      pic.SetPixel(0, 0, static_cast<uint32_t>(f.transparentValue));
      f.transparentColor = PixelToColorRef(pic.NativeToRGB(pic.GetPixel(0, 0)));
    } else {
      f.transparentColor = -1;
    }
    pic.FillRect(pic.Bounds(), pic.RGBToNative(ColorRefToPixel(list_.background)));

    bool anyVisible = false;
    for (uint32_t i = 0; i < layerCount; ++i) {
      auto layer = std::make_unique<TVellLayer>();
      TVellLayer& L = *layer;
      // Each layer shares the frame's palette and size, so its pixels can be copied or blended
      // straight into the picture.
      L.surface.Palette() = pic.Palette();
      L.surface.SetSize(pic.Width(), pic.Height(), pic.BitCount());
      r_.Skip(8);
      L.visible = r_.U8();
      L.transparent = r_.I32();
      // Opacity is clamped to 255, so any larger stored value means fully opaque.
      L.opacity = static_cast<int32_t>(std::min<uint32_t>(r_.U32(), 255));
      if (h_.version > 100) L.alphaFlag = r_.U8();
      const uint32_t nameLen = r_.U32();
      // Layer names are skipped unread.
      r_.Skip(nameLen);
      const uint32_t colourSize = r_.U32();
      auto colour = r_.Span(colourSize);
      DecodeColour(colour, L.surface, index, i);
      // Alpha blocks exist from version 100. A non-empty one switches off the colour key (-1) and
      // is charged to the budget as one more 8-bit plane.
      if (h_.version > 99) {
        const uint32_t alphaSize = r_.U32();
        if (alphaSize > 0) {
          auto alpha = r_.Span(alphaSize);
          L.transparent = -1;
          Spend(DibRowSize(pic.Width(), 8) * pic.Height());
          TDIBSurface& plane = L.surface.CreateAlphaPlane();
          DecodeAlpha(alpha, plane, index, i);
        }
      }
      // Visible layers are composed bottom to top, and only the first visible one gets the
      // bottom-opaque treatment.
      if (L.visible) {
        Compose(f, L, i, !anyVisible);
        anyVisible = true;
      }
      f.layers.push_back(std::move(layer));
    }
    if (h_.version >= 104) {
      ReadRects(f.rectsA);
      ReadRects(f.rectsB);
    }
  }

  // A negative count means the list is absent and nothing more is read; otherwise each rectangle
  // takes 16 bytes.
  void ReadRects(std::vector<Rect>& out) {
    const int32_t n = r_.I32();
    if (n < 0) return;
    const uint32_t count = r_.Count(static_cast<uint32_t>(n), 16, "rectangles");
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      Rect rc;
      rc.left = r_.I32();
      rc.top = r_.I32();
      rc.right = r_.I32();
      rc.bottom = r_.I32();
      out.push_back(rc);
    }
  }

  // An alpha plane on layer 0 becomes the picture's alpha plane, and its colour is then copied
  // when opacity is 255, since its key was set to -1. Alpha layers above it are blended through
  // their planes. Other layers are copied when they have no key, or are the first visible layer of
  // a bottom-opaque file, and are at full opacity; otherwise they are blended with their opacity
  // and key.
  void Compose(TVellFrame& f, TVellLayer& L, uint32_t i, bool firstVisible) {
    TDIBSurface& pic = f.picture;
    const TDIBSurface* plane = L.surface.AlphaPlane();
    if (plane && L.alphaFlag && i == 0) pic.CopyAlphaFrom(*plane);
    if (plane && L.alphaFlag && i > 0) {
      pic.BlendAlphaPlane(0, 0, 255, L.surface.Bounds(), L.surface);
    } else if ((L.transparent == -1 || (firstVisible && list_.bottomOpaque)) && L.opacity > 254) {
      pic.CopyRect(0, 0, L.surface.Bounds(), L.surface);
    } else {
      pic.BlendOpacity(0, 0, L.opacity, L.transparent, L.surface.Bounds(), L.surface);
    }
  }

  // ---- Blocks. ----

  size_t RawSize(const TDIBSurface& s) const { return static_cast<size_t>(s.Pitch() * s.Height()); }

  // Bound on the inflated size of a tiled block: 8 bytes per table entry, the raw pixels, and one
  // extra byte for each tile row. For example 100x50 with 32x32 tiles gives tx=4 and ty=2, so 64 +
  // RawSize + 4*2*32 = RawSize + 320.
  size_t TiledMax(const TDIBSurface& s) const {
    const uint64_t tx =
        (uint64_t{static_cast<uint32_t>(s.Width())} + h_.tileWidth - 1) / h_.tileWidth;
    const uint64_t ty =
        (uint64_t{static_cast<uint32_t>(s.Height())} + h_.tileHeight - 1) / h_.tileHeight;
    // The table, and every tile stored once: each own tile row takes at most its bytes plus one.
    return static_cast<size_t>(tx * ty * 8 + RawSize(s) +
                               tx * ty * std::min<uint64_t>(h_.tileHeight, s.Height()));
  }

  // Unpacked blocks are copied as they are; packed ones are inflated with the expected size passed
  // to InflateUpTo.
  Bytes Unwrap(std::span<const uint8_t> block, bool inflate, size_t expected) {
    if (!inflate) return Bytes(block.begin(), block.end());
    return InflateUpTo(block, expected, name_);
  }

  // A zero-sized layer consumes nothing more than the span already taken. For JPEG, a decoded size
  // that differs from the frame is refused before any pixel is stored.
  void DecodeColour(std::span<const uint8_t> block, TDIBSurface& s, int frame, uint32_t layer) {
    if (s.Empty()) return;
    if (!Legacy() && h_.kind == 2) {
      TDIBSurface jpeg = ReadJpeg(block, name_, s.Width(), s.Height());
      if (jpeg.Width() != s.Width() || jpeg.Height() != s.Height())
        r_.Fail("JPEG block size differs from the frame");
      if (s.BitCount() <= 8) {
        // Nearest entries of the frame's palette.
        for (int32_t y = 0; y < s.Height(); ++y)
          for (int32_t x = 0; x < s.Width(); ++x)
            s.SetPixel(x, y, s.RGBToNative(jpeg.GetPixel(x, y)));
      } else {
        jpeg.ConvertDepth(s.BitCount());
        // The converted JPEG buffer replaces the layer's pixel data, which relies on ConvertDepth
        // leaving it in the layer's row layout.
        std::vector<uint8_t> keep = std::move(jpeg.Data());
        s.Data() = std::move(keep);
        if (s.BitCount() == 32)  // a colour block carries no alpha byte
          for (int32_t y = 0; y < s.Height(); ++y)
            for (int32_t x = 0; x < s.Width(); ++x)
              s.SetPixel(x, y, s.GetPixel(x, y) & 0xFFFFFF);
      }
      return;
    }
    // Non-JPEG colour blocks are inflated unless kind is 1.
    DecodeRows(block, s, h_.kind != 1, frame, layer, false);
  }

  void DecodeAlpha(std::span<const uint8_t> block, TDIBSurface& plane, int frame, uint32_t layer) {
    if (plane.Empty()) return;
    // Alpha blocks are inflated for every kind except 1, so JPEG files also carry deflated alpha.
    DecodeRows(block, plane, Legacy() || h_.kind != 1, frame, layer, true);
  }

  void DecodeRows(std::span<const uint8_t> block, TDIBSurface& s, bool inflate, int frame,
                  uint32_t layer, bool alpha) {
    const bool tiled = Tiled();
    const Bytes data = Unwrap(block, inflate, tiled ? TiledMax(s) : RawSize(s));
    ByteReader br(data, name_);
    if (tiled) return DecodeTiles(br, s, frame, alpha);
    // Row shuffling applies to every legacy file and to protected non-JPEG files, which are seeded
    // with the list's protection code.
    const bool permute = Legacy() || (h_.protectedFlag && h_.kind != 2);
    TNxRandom gen(Legacy() ? 0u : static_cast<uint32_t>(list_.ProtectionCode()));
    if (permute) gen.InitPool(s.Height());
    const size_t row = static_cast<size_t>(s.Pitch());
    for (int32_t k = 0; k < s.Height(); ++k) {
      // The k-th stored row goes to the row drawn k-th from the pool, which reverses the order in
      // which Rows wrote it.
      const int32_t y = permute ? gen.DrawFromPool() : k;
      auto bytes = br.Span(row);
      std::memcpy(s.ScanLine(y), bytes.data(), row);
    }
  }

  // The table holds one (source, index) pair per tile, stored in pool order when the file is
  // protected. A source of -1 means literal rows follow, -2 copies an earlier tile of the same
  // surface, and 0 or more copies the same area from layer `index` of an earlier frame.
  void DecodeTiles(ByteReader& br, TDIBSurface& s, int frame, bool alpha) {
    const int64_t tw = h_.tileWidth, th = h_.tileHeight;
    const int64_t tilesX = (s.Width() + tw - 1) / tw, tilesY = (s.Height() + th - 1) / th;
    const uint32_t entries = br.Count(static_cast<uint64_t>(tilesX * tilesY), 8, "tile table");
    std::vector<std::pair<int32_t, int32_t>> table(entries);
    TNxRandom gen(static_cast<uint32_t>(list_.ProtectionCode()));
    const bool permute = h_.protectedFlag != 0;
    if (permute) gen.InitPool(static_cast<int>(entries));
    for (uint32_t k = 0; k < entries; ++k) {
      const int32_t src = br.I32(), idx = br.I32();
      const int32_t at = permute ? gen.DrawFromPool() : static_cast<int32_t>(k);
      table[static_cast<size_t>(at)] = {src, idx};
    }
    const int bits = StoreBits(s.BitCount());
    const int64_t pitch = s.Pitch();
    for (uint32_t t = 0; t < entries; ++t) {
      // Tiles run left to right and then top to bottom; edge tiles are clipped to the picture.
      const int64_t left = (t % tilesX) * tw, top = (t / tilesX) * th;
      const int64_t right = std::min<int64_t>(left + tw, s.Width());
      const int64_t bottom = std::min<int64_t>(top + th, s.Height());
      // For example, at 4 bits per pixel a 3-pixel tile with left edge 3 starts in byte 3*4/8 = 1
      // and spans (12+7)/8 = 2 bytes.
      const int64_t start = left * bits / 8;
      const int64_t bytes = ((right - left) * bits + 7) / 8;
      // Bytes that land inside the row (sub-byte depths may reach one byte past the edge).
      const int64_t fit = std::max<int64_t>(0, std::min(bytes, pitch - start));
      const auto [src, idx] = table[t];
      if (src == -1) {
        for (int64_t y = top; y < bottom; ++y) {
          auto b = br.Span(static_cast<size_t>(bytes));
          std::memcpy(s.ScanLine(static_cast<int32_t>(y)) + start, b.data(),
                      static_cast<size_t>(fit));
        }
      } else if (src == -2) {
        // Only tiles with a lower index are already filled, so only those may be copied. memmove
        // is used because source and target lie in the same surface.
        if (idx < 0 || static_cast<uint32_t>(idx) >= t)
          br.Fail("tile refers to a tile not yet decoded");
        const int64_t sl = (idx % tilesX) * tw, st = (idx / tilesX) * th;
        const int64_t sstart = sl * bits / 8;
        if (st + (bottom - top) > s.Height() || sstart + fit > pitch)
          br.Fail("tile copy outside the picture");
        for (int64_t y = 0; y < bottom - top; ++y)
          std::memmove(s.ScanLine(static_cast<int32_t>(top + y)) + start,
                       s.ScanLine(static_cast<int32_t>(st + y)) + sstart, static_cast<size_t>(fit));
      } else if (src >= 0) {
        // Only earlier frames still hold decoded layers; for an alpha block, the source layer's
        // alpha plane is used instead of its colour.
        if (src >= frame) br.Fail("tile refers to a later frame");
        const TVellFrame& other = list_.Frame(src);
        if (idx < 0 || static_cast<size_t>(idx) >= other.layers.size())
          br.Fail("tile refers to a missing layer");
        const TDIBSurface* from = &other.layers[static_cast<size_t>(idx)]->surface;
        if (alpha) from = from->AlphaPlane();
        if (!from || from->Width() != s.Width() || from->Height() != s.Height() ||
            from->BitCount() != s.BitCount())
          br.Fail("tile refers to a frame of another size or depth");
        for (int64_t y = top; y < bottom; ++y)
          std::memcpy(s.ScanLine(static_cast<int32_t>(y)) + start,
                      from->ScanLine(static_cast<int32_t>(y)) + start, static_cast<size_t>(fit));
      } else {
        br.Fail("tile source " + std::to_string(src));
      }
    }
  }

  // Hardened: files whose decoded pictures would exceed the list's budget (1 GiB) are refused,
  // because a few bytes of tile references or layers could otherwise demand any amount of memory.
  void Spend(int64_t bytes) {
    // The total runs across every frame of the file, not per frame.
    spent_ += bytes;
    if (spent_ > list_.decodeBudget)
      r_.Fail("decoded size beyond " + std::to_string(list_.decodeBudget) + " bytes");
  }

  ByteReader r_;
  int64_t spent_ = 0;
  // Refers to the caller's name string, which has to outlive the reader.
  const std::string& name_;
  TVellFrameList& list_;
  bool firstOnly_, post_;
  VelHeader h_;
};

// Returns the lower-cased extension with its dot, or an empty string when the last dot lies before
// the last path separator. For example "Pic.VEL" gives ".vel", and "a.d/pic" gives "".
std::string LowerExt(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string e = path.substr(dot);
  for (char& c : e)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

}  // namespace

// DamagedPicture passes through unchanged; other format errors are handed to Damaged along with
// the file name.
VelHeader TVellFrameList::ReadHeader(std::span<const uint8_t> data, const std::string& name) {
  try {
    ByteReader r(data, name);
    return ReadHeaderFrom(r);
  } catch (const DamagedPicture&) {
    throw;
  } catch (const FormatError& e) {
    Damaged(name, e.what());
  }
}

// Frames are cleared before loading and again on any failure, so a failed load never leaves
// partial frames behind.
void TVellFrameList::LoadFromBytes(std::span<const uint8_t> data, const std::string& name,
                                   bool firstOnly, bool postProcess) {
  frames_.clear();
  try {
    VelReader(data, name, *this, firstOnly, postProcess).Read();
  } catch (const DamagedPicture&) {
    frames_.clear();
    throw;
  } catch (const Error& e) {
    frames_.clear();
    Damaged(name, e.what());
  }
}

void TVellFrameList::LoadFromStream(TNxBigStream& stream, bool firstOnly, bool postProcess) {
  // Reads everything left in the stream, treating a negative remainder as zero. The stream name is
  // converted from CP932 to UTF-8 for use in messages.
  Bytes data(static_cast<size_t>(std::max<int64_t>(0, stream.Left())));
  stream.ReadExact(data.data(), data.size());
  LoadFromBytes(data, cp932::ToUtf8(stream.Name()), firstOnly, postProcess);
}

// Unknown extensions leave the list empty without raising an error. PNG and BMP files become a
// single frame that records one layer but stores no layer surfaces.
void TVellFrameList::LoadByExtension(std::span<const uint8_t> data, const std::string& ext,
                                     const std::string& name, bool firstOnly, bool postProcess) {
  frames_.clear();
  if (ext == ".vel") return LoadFromBytes(data, name, firstOnly, postProcess);
  TDIBSurface pic;
  if (ext == ".png")
    pic = ReadPng(data, name);
  else if (ext == ".bmp" || ext == ".dib")
    pic = ReadBmp(data, name);
  else
    return;
  version = kNewestVersion;
  TVellFrame& f = AddFrame();
  f.picture = std::move(pic);
  f.name = "Frame1";
  f.layerCount = 1;
  if (postProcess) PostProcessFrame(f, targetDepth);
}

// Unsupported extensions return an empty list before the file is read.
void TVellFrameList::LoadFromFile(const std::string& path, bool firstOnly, bool postProcess) {
  const std::string ext = LowerExt(path);
  if (ext != ".vel" && ext != ".png" && ext != ".bmp" && ext != ".dib") {
    frames_.clear();
    return;
  }
  const Bytes data = ReadWholeFile(path);
  LoadByExtension(data, ext, path, firstOnly, postProcess);
}

TVellFrame& TVellFrameList::AddFrame() {
  // Frames are held through pointers, so a returned reference stays valid while later frames are
  // added.
  frames_.push_back(std::make_unique<TVellFrame>());
  return *frames_.back();
}

// Frames that already have an alpha plane are left alone. The others get a fully opaque plane, set
// to 0 wherever a pixel equals the native key value.
void TVellFrameList::MakeMasks() {
  for (auto& f : frames_) {
    TDIBSurface& pic = f->picture;
    if (pic.AlphaPlane()) continue;
    TDIBSurface& plane = pic.CreateAlphaPlane();
    std::fill(plane.Data().begin(), plane.Data().end(), uint8_t{255});
    if (f->transparentValue < 0) continue;
    const uint32_t tv = static_cast<uint32_t>(f->transparentValue);
    for (int32_t y = 0; y < pic.Height(); ++y)
      for (int32_t x = 0; x < pic.Width(); ++x)
        if (pic.GetPixel(x, y) == tv) plane.ScanLine(y)[x] = 0;
  }
}

// A keyed frame without alpha gets a mask built the same way as in MakeMasks.
void PostProcessFrame(TVellFrame& f, int32_t targetDepth) {
  TDIBSurface& pic = f.picture;
  if (!pic.AlphaPlane() && f.transparentColor != -1) {
    // MakeMasks of this one frame.
    TDIBSurface& plane = pic.CreateAlphaPlane();
    std::fill(plane.Data().begin(), plane.Data().end(), uint8_t{255});
    if (f.transparentValue >= 0)
      for (int32_t y = 0; y < pic.Height(); ++y)
        for (int32_t x = 0; x < pic.Width(); ++x)
          if (pic.GetPixel(x, y) == static_cast<uint32_t>(f.transparentValue))
            plane.ScanLine(y)[x] = 0;
  }
  if (pic.AlphaPlane() || f.transparentColor == -1) {
    // Depth conversion happens only for a positive, valid target depth.
    if (targetDepth > 0 && IsValidBitCount(targetDepth)) pic.ConvertDepth(targetDepth);
  } else if (pic.BitCount() <= 8) {
    bool found = false;
    int32_t fx = 0, fy = 0;
    for (int32_t y = 0; y < pic.Height() && !found; ++y)
      for (int32_t x = 0; x < pic.Width(); ++x)
        if (pic.GetPixel(x, y) == static_cast<uint32_t>(f.transparentValue)) {
          found = true;
          fx = x;
          fy = y;
          break;
        }
    pic.ConvertDepth(24);
    if (found) f.transparentValue = static_cast<int32_t>(pic.GetPixel(fx, fy));
  }
}

// Prefers the alpha plane's bounding box for value 0, which MakeMasks writes for keyed pixels, and
// otherwise uses the key. It returns false when there is neither, meaning there is nothing to
// trim.
bool TrimBox(const TVellFrame& f, Rect& box) {
  if (const TDIBSurface* plane = f.picture.AlphaPlane()) {
    box = plane->BoundingBox(0);
    return true;
  }
  if (f.transparentColor == -1) return false;
  box = f.picture.BoundingBox(f.transparentValue);
  return true;
}

bool TVellFrameList::IsUncompressed(std::span<const uint8_t> data) {
  try {
    ByteReader r(data, "picture");
    const VelHeader h = ReadHeaderFrom(r);
    // True only for files with a header record whose kind is 1; any parse error yields false.
    return h.version >= 103 && h.kind == 1;
  } catch (const Error&) {
    return false;
  }
}

// ---- Writing. ----

namespace {

// Writes rows in pool order for the given seed and height, the same order DecodeRows draws when
// reading them back.
Bytes Rows(const TDIBSurface& s, bool permute, int32_t code) {
  ByteWriter w;
  TNxRandom gen(static_cast<uint32_t>(code));
  if (permute) gen.InitPool(s.Height());
  const size_t row = static_cast<size_t>(s.Pitch());
  for (int32_t k = 0; k < s.Height(); ++k) {
    const int32_t y = permute ? gen.DrawFromPool() : k;
    w.Raw(s.ScanLine(y), row);
  }
  return w.Take();
}

}  // namespace

Bytes TVellFrameList::SaveToBytes(int kind, int jpegQuality) const {
  if (kind < 0 || kind > 2) throw Error("compression kind " + std::to_string(kind));
  // Protected saving needs a non-zero code and always stores kind 1, since shuffled JPEG rows
  // could not be restored.
  if (protect && code_ == 0) throw Error("識別コードを設定してください");
  if (protect) kind = 1;
  ByteWriter w;
  w.Raw("Vell106");
  // A 40-byte record follows, laid out at the offsets ReadHeaderFrom reads: width at 4, height at
  // 8, depth at 12, frame count at 16, flags at 21 and 22, background at 24, tile sizes at 28 and
  // 32 (both zero, so the file is never tiled), bottom-opaque at 36 and quality at 37.
  w.U32(40);
  const TDIBSurface* first = frames_.empty() ? nullptr : &frames_[0]->picture;
  w.U32(106);
  w.U32(first ? static_cast<uint32_t>(first->Width()) : 0);
  w.U32(first ? static_cast<uint32_t>(first->Height()) : 0);
  w.U32(first ? static_cast<uint32_t>(first->BitCount()) : 0);
  w.U32(static_cast<uint32_t>(frames_.size()));
  w.U8(1);
  w.U8(protect ? 1 : 0);
  w.U8(static_cast<uint8_t>(kind));
  w.U8(0);
  w.I32(background);
  w.U32(0);
  w.U32(0);
  w.U8(bottomOpaque);
  w.U8(static_cast<uint8_t>(std::clamp(jpegQuality, 0, 100)));
  w.U16(0);
  for (size_t i = 0; i < frames_.size(); ++i) {
    const TVellFrame& f = *frames_[i];
    const TDIBSurface& pic = f.picture;
    char name[32];
    std::snprintf(name, sizeof name, "Frame%zu", i + 1);
    w.LpString(name);
    w.I32(f.transparentValue);
    w.I32(f.delay);
    // Fills the 5 bytes the reader skips after the delay, then writes a layer count of 1.
    w.U8(2);
    w.U32(0);
    w.U32(1);
    w.U32(static_cast<uint32_t>(pic.Width()));
    w.U32(static_cast<uint32_t>(pic.Height()));
    w.U32(static_cast<uint32_t>(pic.BitCount()));
    if (pic.BitCount() <= 8)
      for (int e = 0; e < (1 << pic.BitCount()); ++e)
        w.U32(pic.Palette()[e] & 0xFFFFFF);
    // One layer: 8 skipped bytes, visible, no key (-1), full opacity, an alpha flag set when a
    // plane exists, and the name.
    w.U32(0);
    w.U32(0);
    w.U8(1);
    w.I32(-1);
    w.U32(255);
    w.U8(pic.AlphaPlane() ? 1 : 0);
    w.LpString("Layer");
    Bytes colour;
    if (kind == 2)
      colour = WriteJpeg(pic, std::clamp(jpegQuality, 0, 100));
    else
      colour = Rows(pic, protect, code_);
    // Kind 0 deflates the colour rows, kind 1 stores them raw, and kind 2 stores the JPEG bytes as
    // they come.
    if (kind == 0) colour = Deflate(colour);
    w.U32(static_cast<uint32_t>(colour.size()));
    w.Raw(colour);
    if (const TDIBSurface* plane = pic.AlphaPlane()) {
      Bytes a = Rows(*plane, protect && kind != 2, code_);
      // Alpha is deflated for every kind but 1, matching DecodeAlpha.
      if (kind != 1) a = Deflate(a);
      w.U32(static_cast<uint32_t>(a.size()));
      w.Raw(a);
    } else {
      w.U32(0);
    }
    // Empty rectangle lists, which version 104 and later expects.
    w.U32(0);
    w.U32(0);
  }
  return w.Take();
}

void TVellFrameList::SaveToStream(TNxBigStream& stream, int kind, int jpegQuality) const {
  const Bytes data = SaveToBytes(kind, jpegQuality);
  stream.WriteExact(data.data(), data.size());
}

void TVellFrameList::SaveToFile(const std::string& path) const {
  // Files are always saved deflated (kind 0); the quality value only matters for JPEG.
  WriteFileAtomic(path, SaveToBytes(0, 70));
}

}  // namespace kova

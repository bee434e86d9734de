// PROTOTYPE: see fast_results.h.
#include "fast_results.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

#include "FeModel.h"

namespace {
struct Kind {
  int type;
  const char* typ;
  int npe;
};
// Element type number, the keyword written before each element, and how many of its nodes are
// written.
const Kind KINDS[] = {
    {1, "SL ", 2}, {2, "ST ", 3}, {3, "SQ ", 4}, {4, "SS ", 4},
    {8, "SL2", 3}, {9, "ST2", 6}, {10, "SQ2", 8}, {11, "SS2", 10},
};

class Out {
public:
  // The spare 4096 bytes hold the record that crosses BLOCK, so the buffer normally never grows.
  explicit Out(std::FILE* f) : f_(f) { buf_.reserve(BLOCK + 4096); }
  // Writes what the last endRecord left behind, so f_ must still be open here.
  ~Out() { flush(); }
  void text(const char* s) { buf_.insert(buf_.end(), s, s + std::strlen(s)); }
  void number(double x) {
    // Six significant digits need at most 13 characters, as in -1.23457e-308.
    char tmp[32];
    const std::to_chars_result r =
        std::to_chars(tmp, tmp + sizeof tmp, x, std::chars_format::general, 6);
    buf_.insert(buf_.end(), tmp, r.ptr);
  }
  void endRecord() {
    // Flushing is tested between records only, so one block goes out per megabyte or so.
    if (buf_.size() >= BLOCK) flush();
  }
  bool ok() const { return ok_; }

private:
  void flush() {
    if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) ok_ = false;
    buf_.clear();
  }
  static const size_t BLOCK = 1 << 20;
  std::FILE* f_;
  std::vector<char> buf_;
  bool ok_ = true;
};
}  // namespace

bool writeResultsFast(const char* path, const FeModel& m, const double* temp) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = true;
  {
    // The inner block ends this object, and so writes its remaining text, before fclose runs.
    Out out(f);
    out.text("View \"Temperature\" {\n");
    const Kind* kind = nullptr;
    for (const Kind& k : KINDS)
      if (k.type == m.Type) kind = &k;
    // A type missing from KINDS, or one needing more nodes than connect holds per element, gives a
    // view with no elements.
    if (kind && kind->npe <= m.Npe) {
      for (int e = 0; e < m.Ne; ++e) {
        const int* tags = m.connect[e];
        out.text(kind->typ);
        out.text(" (");
        for (int l = 0; l < kind->npe; ++l) {
          // Node numbers in connect start at 1, the coordinate and temperature arrays at 0.
          const int n = tags[l] - 1;
          if (l > 0) out.text(",");
          out.number(m.xpoints[n]);
          out.text(",");
          out.number(m.ypoints[n]);
          out.text(",");
          out.number(m.zpoints[n]);
        }
        out.text("){");
        for (int l = 0; l < kind->npe; ++l) {
          if (l > 0) out.text(",");
          out.number(temp[tags[l] - 1]);
        }
        out.text("};\n");
        out.endRecord();
      }
    }
    out.text("};\n");
    ok = out.ok();
  }
  return std::fclose(f) == 0 && ok;
}

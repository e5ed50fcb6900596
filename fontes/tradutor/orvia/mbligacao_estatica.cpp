// Binding of the MBROLA diphone synthesizer where our library is linked into
// the program (the web build: a page loads no shared libraries). The entry
// points are the linked ones; the library name is not looked at.
#include "mbligacao.h"

#include "mbrola.h"

namespace {

bool bound = false;

// The library's phone and parser records are the ones named in mbligacao.h.
template <typename F, typename G>
void take(F &entry, G function) {
  entry = reinterpret_cast<F>(function);
}

}  // namespace

bool BindMbrola(const char *) {
  take(Mbrola.init_MBR, init_MBR);
  take(Mbrola.init_rename_MBR, init_rename_MBR);
  take(Mbrola.write_MBR, write_MBR);
  take(Mbrola.flush_MBR, flush_MBR);
  take(Mbrola.read_MBR, read_MBR);
  take(Mbrola.readtype_MBR, readtype_MBR);
  take(Mbrola.close_MBR, close_MBR);
  take(Mbrola.reset_MBR, reset_MBR);
  take(Mbrola.lastError_MBR, lastError_MBR);
  take(Mbrola.lastErrorStr_MBR, lastErrorStr_MBR);
  take(Mbrola.setNoError_MBR, setNoError_MBR);
  take(Mbrola.getNoError_MBR, getNoError_MBR);
  take(Mbrola.setFreq_MBR, setFreq_MBR);
  take(Mbrola.getFreq_MBR, getFreq_MBR);
  take(Mbrola.setVolumeRatio_MBR, setVolumeRatio_MBR);
  take(Mbrola.getVolumeRatio_MBR, getVolumeRatio_MBR);
  take(Mbrola.getVersion_MBR, getVersion_MBR);
  take(Mbrola.getDatabaseInfo_MBR, getDatabaseInfo_MBR);
  take(Mbrola.setParser_MBR, setParser_MBR);
  take(Mbrola.init_Phone, init_Phone);
  take(Mbrola.reset_Phone, reset_Phone);
  take(Mbrola.close_Phone, close_Phone);
  take(Mbrola.appendf0_Phone, appendf0_Phone);
  bound = true;
  return true;
}

void UnbindMbrola() {
  if (!bound) return;
  bound = false;
  Mbrola = MbrolaEntryPoints{};
}

bool MbrolaBound() { return bound; }

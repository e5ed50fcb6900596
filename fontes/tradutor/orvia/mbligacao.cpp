/*
 * Binds the MBROLA library at run time. BindMbrola opens it with dlopen, looks up every name in
 * MBROLA_ENTRY_POINT_NAMES, and only when all are found stores them into the shared Mbrola table
 * and keeps the handle. UnbindMbrola closes the handle and resets the table to nulls, and
 * MbrolaBound reports whether a handle is held.
 */
#include "mbligacao.h"

#include <dlfcn.h>

namespace {

void *libraryHandle = nullptr;

template <typename F>
void take(F &entry, void *address) {
  entry = reinterpret_cast<F>(address);
}

}  // namespace

bool BindMbrola(const char *library) {
  // Unbinding first means a failed bind leaves no library bound, not the earlier one.
  UnbindMbrola();
  if (library == nullptr || *library == '\0') return false;  // dlopen("") would hand back the program itself
  void *handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return false;

  void *found[MBROLA_ENTRY_POINT_COUNT];
  // Every symbol is looked up before any is stored, so one missing name leaves Mbrola all null.
  for (int i = 0; i < MBROLA_ENTRY_POINT_COUNT; ++i) {
    found[i] = dlsym(handle, MBROLA_ENTRY_POINT_NAMES[i]);
    if (found[i] == nullptr) {
      dlclose(handle);
      return false;
    }
  }
  // Same order as the names above.
  int i = 0;
  take(Mbrola.init_MBR, found[i++]);
  take(Mbrola.init_rename_MBR, found[i++]);
  take(Mbrola.write_MBR, found[i++]);
  take(Mbrola.flush_MBR, found[i++]);
  take(Mbrola.read_MBR, found[i++]);
  take(Mbrola.readtype_MBR, found[i++]);
  take(Mbrola.close_MBR, found[i++]);
  take(Mbrola.reset_MBR, found[i++]);
  take(Mbrola.lastError_MBR, found[i++]);
  take(Mbrola.lastErrorStr_MBR, found[i++]);
  take(Mbrola.setNoError_MBR, found[i++]);
  take(Mbrola.getNoError_MBR, found[i++]);
  take(Mbrola.setFreq_MBR, found[i++]);
  take(Mbrola.getFreq_MBR, found[i++]);
  take(Mbrola.setVolumeRatio_MBR, found[i++]);
  take(Mbrola.getVolumeRatio_MBR, found[i++]);
  take(Mbrola.getVersion_MBR, found[i++]);
  take(Mbrola.getDatabaseInfo_MBR, found[i++]);
  take(Mbrola.setParser_MBR, found[i++]);
  take(Mbrola.init_Phone, found[i++]);
  take(Mbrola.reset_Phone, found[i++]);
  take(Mbrola.close_Phone, found[i++]);
  take(Mbrola.appendf0_Phone, found[i++]);
  // The handle is kept only after every entry is stored, so MbrolaBound turns true only then.
  libraryHandle = handle;
  return true;
}

void UnbindMbrola() {
  if (libraryHandle == nullptr) return;
  dlclose(libraryHandle);
  libraryHandle = nullptr;
  Mbrola = MbrolaEntryPoints{};
}

bool MbrolaBound() { return libraryHandle != nullptr; }

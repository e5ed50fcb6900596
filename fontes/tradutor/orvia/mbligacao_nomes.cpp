// The MBROLA entry points and their names, the same for both bindings: the
// library loaded at run time (mbligacao.cpp) and the one linked in
// (mbligacao_estatica.cpp).
#include "mbligacao.h"

MbrolaEntryPoints Mbrola{};
static_assert(sizeof(MbrolaEntryPoints) == MBROLA_ENTRY_POINT_COUNT * sizeof(void (*)()),
              "one pointer an entry point");

const char *const MBROLA_ENTRY_POINT_NAMES[MBROLA_ENTRY_POINT_COUNT] = {
    "init_MBR",       "init_rename_MBR",    "write_MBR",          "flush_MBR",
    "read_MBR",       "readtype_MBR",       "close_MBR",          "reset_MBR",
    "lastError_MBR",  "lastErrorStr_MBR",   "setNoError_MBR",     "getNoError_MBR",
    "setFreq_MBR",    "getFreq_MBR",        "setVolumeRatio_MBR", "getVolumeRatio_MBR",
    "getVersion_MBR", "getDatabaseInfo_MBR", "setParser_MBR",     "init_Phone",
    "reset_Phone",    "close_Phone",        "appendf0_Phone"};

#include "platform/gles/es.h"

EsApi es;

bool es_load(void* (*lookup)(const char* name)) {
    bool ok = true;
#define ES_LOAD(type, name)                                  \
    es.name = reinterpret_cast<type>(lookup("gl" #name));    \
    ok = ok && es.name != nullptr;
    ES_ENTRY_POINTS(ES_LOAD)
#undef ES_LOAD
    return ok;
}

#include "platform/gles/es.h"

EsApi es;
EsCounts es_counts;

namespace {

// The driver's own entry points; `es` holds a counting forwarder for each.
EsApi direct;

template <auto Field, typename Proc>
struct Counted;

template <auto Field, typename Result, typename... Args>
struct Counted<Field, Result(GLAPIENTRY*)(Args...)> {
    static Result GLAPIENTRY call(Args... args) {
        ++es_counts.calls;
        return (direct.*Field)(args...);
    }
};

}  // namespace

bool es_load(void* (*lookup)(const char* name)) {
    bool ok = true;
#define ES_LOAD(type, name)                                   \
    direct.name = reinterpret_cast<type>(lookup("gl" #name)); \
    es.name = &Counted<&EsApi::name, type>::call;             \
    ok = ok && direct.name != nullptr;
    ES_ENTRY_POINTS(ES_LOAD)
#undef ES_LOAD
    return ok;
}

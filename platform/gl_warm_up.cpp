// The warm-up list, held for whichever GL back end is linked.
#include "platform/gl_warm_up.h"

namespace {

GlWarmUpList warm_up;

}  // namespace

void plat_gl_warm_up(const uint64_t* states, std::size_t count) {
    warm_up = GlWarmUpList{states, count};
}

GlWarmUpList gl_warm_up_list() {
    return warm_up;
}

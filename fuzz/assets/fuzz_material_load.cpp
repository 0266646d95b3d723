// material_load on arbitrary bytes. The archive reader is replaced by one
// that serves the input for every name: the material and its two textures.
// A texture then gets bytes that are no picture (a material begins "KRM0"),
// so no texture is made and no GL context is needed.
#include <cstdlib>
#include <cstring>

#include "mesh/material.h"
#include "rar/rar.h"

namespace {

const uint8_t* input;
size_t input_size;

}  // namespace

int rar_extract(uint8_t** out_data, uint32_t* out_size, const char*, const char*, const char*) {
    // A fresh block of exactly the input's size, so reads past it are caught.
    *out_data = static_cast<uint8_t*>(std::malloc(input_size ? input_size : 1));
    std::memcpy(*out_data, input, input_size);
    *out_size = static_cast<uint32_t>(input_size);
    return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    input = data;
    input_size = size;
    material_free(material_load("fuzz.krm"));
    return 0;
}

// The picture codec on libjpeg-turbo. libjpeg reports errors by calling a
// handler that must not return; ours jumps back here, so every failure
// unwinds through setjmp and nothing below holds C++ objects with destructors.
#include "platform/picture_codec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace {

// More scans than any encoder writes; crafted progressive files with
// thousands of tiny scans would otherwise take time out of all proportion.
constexpr int max_progressive_scans = 500;
// Room for the coefficient arrays of a progressive picture at the size bound.
constexpr long max_codec_memory = 768L << 20;

struct ErrorHandler {
    jpeg_error_mgr base;
    jmp_buf jump;
};

[[noreturn]] void on_error(j_common_ptr info) {
    longjmp(reinterpret_cast<ErrorHandler*>(info->err)->jump, 1);
}

// Level -1 is a warning about corrupt data (libjpeg would go on and invent the
// missing pixels); a corrupt picture fails instead. Higher levels are trace.
void on_message(j_common_ptr info, int level) {
    if (level < 0) on_error(info);
}

void on_progress(j_common_ptr info) {
    auto* decoder = reinterpret_cast<j_decompress_ptr>(info);
    if (decoder->progressive_mode && decoder->input_scan_number > max_progressive_scans) on_error(info);
}

void install_handler(ErrorHandler* handler) {
    jpeg_std_error(&handler->base);
    handler->base.error_exit = on_error;
    handler->base.emit_message = on_message;
    // Nothing is printed: failures travel as return values only.
    handler->base.output_message = [](j_common_ptr) {};
}

struct Decoder {
    ErrorHandler errors;
    jpeg_decompress_struct info;
    jpeg_progress_mgr progress;
    uint8_t* pixels;
};

bool decode(Decoder* d, const uint8_t* data, size_t size) {
    if (setjmp(d->errors.jump)) return false;
    jpeg_create_decompress(&d->info);
    d->info.mem->max_memory_to_use = max_codec_memory;
    d->progress.progress_monitor = on_progress;
    d->info.progress = &d->progress;
    jpeg_mem_src(&d->info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&d->info, TRUE) != JPEG_HEADER_OK) return false;
    if (d->info.image_width > static_cast<JDIMENSION>(picture_max_side) ||
        d->info.image_height > static_cast<JDIMENSION>(picture_max_side))
        return false;
    // Grey and colour pictures convert; CMYK ones stop in start_decompress.
    d->info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&d->info);

    // The block grows as rows arrive: a small file that claims a huge size
    // fails at its end of data before it has cost much memory.
    size_t row_bytes = static_cast<size_t>(d->info.output_width) * 4;
    JDIMENSION rows = 0;
    while (d->info.output_scanline < d->info.output_height) {
        if (d->info.output_scanline == rows) {
            rows = rows ? rows * 2 : 64;
            if (rows > d->info.output_height) rows = d->info.output_height;
            auto* grown = static_cast<uint8_t*>(realloc(d->pixels, row_bytes * rows));
            if (!grown) return false;
            d->pixels = grown;
        }
        uint8_t* row = d->pixels + row_bytes * d->info.output_scanline;
        if (jpeg_read_scanlines(&d->info, &row, 1) != 1) return false;
    }
    jpeg_finish_decompress(&d->info);
    return true;
}

struct Encoder {
    ErrorHandler errors;
    jpeg_compress_struct info;
    unsigned char* buffer;
    unsigned long length;
};

bool encode(Encoder* e, const uint8_t* pixels, int32_t width, int32_t height, int quality) {
    if (setjmp(e->errors.jump)) return false;
    jpeg_create_compress(&e->info);
    jpeg_mem_dest(&e->info, &e->buffer, &e->length);
    e->info.image_width = static_cast<JDIMENSION>(width);
    e->info.image_height = static_cast<JDIMENSION>(height);
    e->info.input_components = 4;
    e->info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&e->info);
    jpeg_set_quality(&e->info, quality, TRUE);
    // Full-resolution colour: textures are small and their edges show.
    for (int c = 0; c < e->info.num_components; ++c)
        e->info.comp_info[c].h_samp_factor = e->info.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&e->info, TRUE);
    size_t row_bytes = static_cast<size_t>(width) * 4;
    while (e->info.next_scanline < e->info.image_height) {
        auto* row = const_cast<uint8_t*>(pixels + row_bytes * e->info.next_scanline);
        jpeg_write_scanlines(&e->info, &row, 1);
    }
    jpeg_finish_compress(&e->info);
    return true;
}

}  // namespace

bool picture_codec_decode(const uint8_t* data, size_t size, uint8_t** pixels, int32_t* width, int32_t* height) {
    *pixels = nullptr;
    *width = *height = 0;
    if (!data || size == 0) return false;
    Decoder d{};
    install_handler(&d.errors);
    d.info.err = &d.errors.base;
    bool ok = decode(&d, data, size);
    jpeg_destroy_decompress(&d.info);
    if (!ok) {
        free(d.pixels);
        return false;
    }
    // A JPEG's physical size is its pixel size at 96 dpi, rounded to whole
    // hundredths of a millimetre; back at the screen's 96 dpi that rounding
    // is under 1/26 of a pixel, so the size is the JPEG's own and no scaling
    // is needed.
    *width = static_cast<int32_t>(d.info.output_width);
    *height = static_cast<int32_t>(d.info.output_height);
    *pixels = d.pixels;
    return true;
}

bool picture_codec_encode(const uint8_t* pixels, int32_t width, int32_t height, int quality,
                          std::vector<uint8_t>* out) {
    out->clear();
    if (!pixels || width <= 0 || height <= 0 || width > picture_max_side || height > picture_max_side ||
        quality < 1 || quality > 100)
        return false;
    Encoder e{};
    install_handler(&e.errors);
    e.info.err = &e.errors.base;
    bool ok = encode(&e, pixels, width, height, quality);
    jpeg_destroy_compress(&e.info);
    if (ok) out->assign(e.buffer, e.buffer + e.length);
    free(e.buffer);
    return ok;
}

// JPEG pictures through OLE: OleLoadPicture reads the file from a stream on
// a memory block and IPicture::Render draws it into a bitmap of the size a
// screen of the desktop's dpi gives its physical size.
#include "platform/picture_codec.h"

#include <windows.h>
#include <ole2.h>
#include <olectl.h>

#include <cstdlib>
#include <cstring>

namespace {

// HIMETRIC is hundredths of a millimetre: 2540 to the inch.
int32_t himetric_to_pixels(long himetric, int dpi) {
    return int32_t(MulDiv(int(himetric), dpi, 2540));
}

IPicture* load_picture(const uint8_t* data, size_t size) {
    if (!data || size == 0 || size > 0x7fffffff)
        return nullptr;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block)
        return nullptr;
    void* at = GlobalLock(block);
    if (!at) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(at, data, size);
    GlobalUnlock(block);
    IStream* stream = nullptr;
    // The stream frees the block when it goes.
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
        GlobalFree(block);
        return nullptr;
    }
    IPicture* picture = nullptr;
    if (FAILED(OleLoadPicture(stream, LONG(size), FALSE, IID_IPicture, reinterpret_cast<void**>(&picture))))
        picture = nullptr;
    stream->Release();
    return picture;
}

bool render(IPicture* picture, HDC screen, uint8_t* pixels, int32_t width, int32_t height) {
    OLE_XSIZE_HIMETRIC himetric_width = 0;
    OLE_YSIZE_HIMETRIC himetric_height = 0;
    picture->get_Width(&himetric_width);
    picture->get_Height(&himetric_height);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = dc ? CreateCompatibleBitmap(screen, width, height) : nullptr;
    bool done = false;
    if (bitmap) {
        HGDIOBJ old = SelectObject(dc, bitmap);
        // The source rectangle runs bottom-up in HIMETRIC.
        done = SUCCEEDED(picture->Render(dc, 0, 0, width, height, 0, himetric_height, himetric_width,
                                         -himetric_height, nullptr));
        SelectObject(dc, old);
        done = done && GetDIBits(dc, bitmap, 0, UINT(height), pixels, &info, DIB_RGB_COLORS) == height;
        DeleteObject(bitmap);
    }
    if (dc)
        DeleteDC(dc);
    return done;
}

}  // namespace

bool picture_codec_decode(const uint8_t* data, size_t size, uint8_t** pixels, int32_t* width, int32_t* height) {
    *pixels = nullptr;
    *width = *height = 0;
    // OLE wants COM on the calling thread; a thread that has it already keeps it.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IPicture* picture = load_picture(data, size);
    bool done = false;
    if (picture) {
        OLE_XSIZE_HIMETRIC himetric_width = 0;
        OLE_YSIZE_HIMETRIC himetric_height = 0;
        picture->get_Width(&himetric_width);
        picture->get_Height(&himetric_height);
        HDC screen = GetDC(nullptr);
        const int32_t w = himetric_to_pixels(himetric_width, GetDeviceCaps(screen, LOGPIXELSX));
        const int32_t h = himetric_to_pixels(himetric_height, GetDeviceCaps(screen, LOGPIXELSY));
        if (w > 0 && h > 0 && w <= picture_max_side && h <= picture_max_side) {
            auto* block = static_cast<uint8_t*>(std::malloc(size_t(w) * size_t(h) * 4));
            if (block && render(picture, screen, block, w, h)) {
                for (size_t i = 3; i < size_t(w) * size_t(h) * 4; i += 4)
                    block[i] = 255;
                *pixels = block;
                *width = w;
                *height = h;
                done = true;
            } else {
                std::free(block);
            }
        }
        ReleaseDC(nullptr, screen);
        picture->Release();
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return done;
}

bool picture_codec_encode(const uint8_t*, int32_t, int32_t, int, std::vector<uint8_t>* out) {
    // OLE only reads pictures; the content is made by the Linux build.
    out->clear();
    return false;
}

// Draws every case and writes its pixels (RGBA, bottom row first) to
// FOLDER/NAME.rgba. Built once on the driver's GL and once on the layer.
#include <GL/gl.h>

#include <cstdio>
#include <string>

#include "platform/window.h"
#include "tests/gles/cases.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    plat_video_ask_headless(true);
    PlatPixelFormat format{32, 24, 8, 0, true};
    PlatWindow* window = plat_video_init() ? plat_window_create("cases", 640, 480, 1, &format) : nullptr;
    PlatGlContext* context = plat_gl_context_create(window);
    if (!context) {
        std::fprintf(stderr, "no GL context\n");
        return 1;
    }
    plat_gl_make_current(window, context);
    if (!cases_prepare()) {
        std::fprintf(stderr, "the cases' textures or entry points failed\n");
        return 1;
    }
    std::vector<uint8_t> pixels(case_size * case_size * 4);
    for (const DrawCase& c : draw_cases()) {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        for (GLenum mode : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
            glMatrixMode(mode);
            glPushMatrix();
            glLoadIdentity();
        }
        glViewport(0, 0, case_size, case_size);
        glClearColor(0.5f, 0.45f, 0.4f, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        c.draw();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, case_size, case_size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        for (GLenum mode : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
            glMatrixMode(mode);
            glPopMatrix();
        }
        glPopAttrib();
        GLenum error = glGetError();
        if (error != GL_NO_ERROR)
            std::fprintf(stderr, "%s: GL error 0x%x\n", c.name, error);
        std::string path = std::string(argv[1]) + "/" + c.name + ".rgba";
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (!out || std::fwrite(pixels.data(), 1, pixels.size(), out) != pixels.size()) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::fclose(out);
    }
    plat_gl_make_current(nullptr, nullptr);
    plat_gl_context_delete(context);
    plat_window_destroy(window);
    plat_video_quit();
    return 0;
}

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <vector>

#include "assets/picture.h"
#include "tests/assets/asset_stage.h"
#include "tests/support/gl_fixture.h"

namespace {

class TextureLoad : public GlTest {
protected:
    AssetStage stage;
};

GLint texture_parameter(GLenum name) {
    GLint value = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    return value;
}

GLint level_parameter(GLint level, GLenum name) {
    GLint value = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, name, &value);
    return value;
}

bool power_of_two(GLint n) { return n > 0 && (n & (n - 1)) == 0; }

}  // namespace

TEST_F(TextureLoad, MakesAMipmappedTextureAndUnbindsIt) {
    const Rgb bands[2] = {{250, 10, 10}, {10, 10, 250}};
    stage.put("p.jpg", banded_jpeg(300, 200, bands));
    const struct {
        int repeat;
        GLint wrap;
    } cases[] = {{1, GL_REPEAT}, {0, GL_CLAMP}, {7, GL_REPEAT}};
    for (const auto& c : cases) {
        // Whatever the active unit's mode was, the load leaves it modulating.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        int texture = texture_load("p.jpg", c.repeat);
        ASSERT_GT(texture, 0);
        GLint bound = -1, mode = -1;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
        EXPECT_EQ(bound, 0);
        EXPECT_EQ(mode, GL_MODULATE);

        auto name = static_cast<GLuint>(texture);
        glBindTexture(GL_TEXTURE_2D, name);
        EXPECT_EQ(texture_parameter(GL_TEXTURE_WRAP_S), c.wrap);
        EXPECT_EQ(texture_parameter(GL_TEXTURE_WRAP_T), c.wrap);
        EXPECT_EQ(texture_parameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
        EXPECT_EQ(texture_parameter(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        EXPECT_EQ(level_parameter(0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGB);
        GLint width = level_parameter(0, GL_TEXTURE_WIDTH), height = level_parameter(0, GL_TEXTURE_HEIGHT);
        EXPECT_TRUE(power_of_two(width) && power_of_two(height)) << width << "x" << height;
        // The chain goes down to 1x1.
        GLint last = 0;
        while (level_parameter(last + 1, GL_TEXTURE_WIDTH) > 0) ++last;
        EXPECT_EQ(level_parameter(last, GL_TEXTURE_WIDTH), 1);
        EXPECT_EQ(level_parameter(last, GL_TEXTURE_HEIGHT), 1);

        // Row 0 (t = 0) is the picture's top; alpha is 1 although the spare
        // bytes of the pixels were not.
        std::vector<Rgba> texels(static_cast<size_t>(width) * height);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        EXPECT_TRUE(rgba_near(texels[width / 2], Rgba{250, 10, 10, 255}, 8)) << testing::PrintToString(texels[width / 2]);
        EXPECT_TRUE(rgba_near(texels.back(), Rgba{10, 10, 250, 255}, 8)) << testing::PrintToString(texels.back());
        bool opaque = true;
        for (const Rgba& t : texels) opaque = opaque && t.a == 255;
        EXPECT_TRUE(opaque);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &name);
    }
}

TEST_F(TextureLoad, UndecodablePicturesMakeNoTexture) {
    std::vector<uint8_t> cut = banded_jpeg(32, 32, std::vector<Rgb>{{1, 2, 3}});
    cut.resize(cut.size() - 40);
    stage.put("cut.jpg", cut);
    stage.put("text.jpg", "JFIF? no");
    for (const char* name : {"missing.jpg", "cut.jpg", "text.jpg"}) {
        GLuint before = 0, after = 0;
        glGenTextures(1, &before);
        EXPECT_EQ(texture_load(name, 1), -1) << name;
        glGenTextures(1, &after);
        // Names are handed out in order: none was taken in between.
        EXPECT_EQ(after, before + 1) << name;
        glDeleteTextures(1, &before);
        glDeleteTextures(1, &after);
    }
}

#include <gtest/gtest.h>

#include <vector>

#include "tools/capture/options.h"

namespace {

bool parse(std::vector<const char*> args, CaptureOptions* options, std::string* error) {
    args.insert(args.begin(), "tusse-capture");
    return capture_options_parse(int(args.size()), args.data(), options, error);
}

TEST(CaptureOptions, DefaultsAndBothSpellings) {
    CaptureOptions o;
    std::string error;
    ASSERT_TRUE(parse({}, &o, &error));
    EXPECT_EQ(o.fps, 60);
    EXPECT_EQ(o.out, "tusse.mp4");
    EXPECT_EQ(o.from, 0.0);
    EXPECT_LT(o.to, 0.0);
    EXPECT_FALSE(o.print_times || o.full_preroll || o.stats || o.help || o.version || o.lossless);
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 480);
    EXPECT_EQ(o.stage, "");

    ASSERT_TRUE(parse({"--fps=24", "--out", "shots", "--from", "12.5", "--to=20", "--times", "--full-preroll", "--stats",
                       "--size", "1919x1081", "--stage=/opt/show"},
                      &o, &error));
    EXPECT_EQ(o.fps, 24);
    EXPECT_EQ(o.out, "shots");
    EXPECT_EQ(o.width, 1919);  // odd sides are fine for pictures
    EXPECT_EQ(o.height, 1081);
    EXPECT_EQ(o.stage, "/opt/show");
    EXPECT_EQ(o.from, 12.5);
    EXPECT_EQ(o.to, 20.0);
    EXPECT_TRUE(o.print_times && o.full_preroll && o.stats);

    // RGB has no halved colour planes: any size.
    CaptureOptions m;
    ASSERT_TRUE(parse({"--lossless", "--out", "Master.MKV", "--size", "641x481"}, &m, &error)) << error;
    EXPECT_TRUE(m.lossless);
    EXPECT_EQ(m.width, 641);
    for (const char* out : {"page.mp4", "part0.mov"}) {
        CaptureOptions w;
        ASSERT_TRUE(parse({"--web", "--out", out}, &w, &error)) << error;
        EXPECT_TRUE(w.web && !w.lossless);
    }

    CaptureOptions h;
    ASSERT_TRUE(parse({"--help", "--fps", "nonsense"}, &h, &error));
    EXPECT_TRUE(h.help);
    CaptureOptions v;
    ASSERT_TRUE(parse({"--version", "--size", "1x1"}, &v, &error));
    EXPECT_TRUE(v.version && !v.help);
}

TEST(CaptureOptions, RefusesWhatMakesNoSense) {
    const struct {
        std::vector<const char*> args;
        const char* says;
    } cases[] = {
        {{"--fps", "0"}, "--fps"},
        {{"--fps", "1"}, "--fps"},
        {{"--fps", "1001"}, "--fps"},
        {{"--fps", "30.5"}, "--fps"},
        {{"--fps"}, "needs a value"},
        {{"--from", "-1"}, "--from"},
        {{"--from", "nan"}, "--from"},
        {{"--to", "inf"}, "--to"},
        {{"--to", "3s"}, "--to"},
        {{"--from", "10", "--to", "5"}, "before"},
        {{"--from", "90.5"}, "past the show's end"},
        {{"--out", ""}, "--out"},
        {{"--times=yes"}, "takes no value"},
        {{"--frames", "3"}, "unknown option --frames"},
        {{"movie.mp4"}, "unknown option"},
        {{"--stage", ""}, "--stage"},
        {{"--size", "1920"}, "--size"},
        {{"--size", "1920x"}, "--size"},
        {{"--size", "x1080"}, "--size"},
        {{"--size", "15x480"}, "--size"},
        {{"--size", "640x7681"}, "--size"},
        {{"--size", "+640x480"}, "--size"},
        {{"--size", "640x480x2"}, "--size"},
        {{"--size", "99999999999x480"}, "--size"},
        {{"--size", "641x480"}, "even"},  // the default output is a video
        {{"--size", "640x481", "--out", "a.webm"}, "even"},
        {{"--lossless"}, "ending in .mkv, not \"tusse.mp4\""},
        {{"--lossless", "--out", "a.mov"}, "ending in .mkv"},
        {{"--lossless", "--out", "frames"}, "ending in .mkv"},
        {{"--lossless=1", "--out", "a.mkv"}, "takes no value"},
        {{"--web", "--out", "a.webm"}, "--web writes MP4"},
        {{"--web", "--out", "shots"}, "--web writes MP4"},
        {{"--web", "--lossless", "--out", "a.mkv"}, "no --lossless"},
    };
    for (const auto& c : cases) {
        CaptureOptions o;
        std::string error;
        SCOPED_TRACE(c.args.front());
        EXPECT_FALSE(parse(c.args, &o, &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

TEST(CaptureOptions, RangeInFramesFromTheShowStart) {
    const struct {
        int fps;
        double from, to;
        int64_t first, end;
    } cases[] = {
        {60, 0.0, -1.0, 0, -1},       // the whole show
        {60, 10.0, 10.5, 600, 630},   // end not included
        {60, 25.55, 25.55, 1533, 1534},  // a still
        {24, 1.0, 1.01, 24, 25},      // shorter than a frame: one frame
        {60, 1.0 / 120 + 1e-9, 1.0, 1, 60},  // rounded to the nearest frame
        {25, 3.0, -1.0, 75, -1},
    };
    for (const auto& c : cases) {
        CaptureOptions o;
        o.fps = c.fps;
        o.from = c.from;
        o.to = c.to;
        const CaptureRange range = capture_range(o);
        EXPECT_EQ(range.first, c.first) << c.fps << " " << c.from << " " << c.to;
        EXPECT_EQ(range.end, c.end) << c.fps << " " << c.from << " " << c.to;
    }
}

TEST(CaptureOptions, OutputKindByExtension) {
    const struct {
        const char* out;
        CaptureKind kind;
        const char* extension;
    } cases[] = {
        {"show.mp4", CaptureKind::video, "mp4"},   {"/tmp/x/SHOW.MKV", CaptureKind::video, "mkv"},
        {"a.b.webm", CaptureKind::video, "webm"},  {"frames", CaptureKind::folder, ""},
        {"show.avi", CaptureKind::folder, ""},     {"mp4", CaptureKind::folder, ""},
        {"shots.mp4/", CaptureKind::folder, ""},   {"Part.Mov", CaptureKind::video, "mov"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(capture_kind(c.out), c.kind) << c.out;
        EXPECT_EQ(capture_video_extension(c.out), c.extension) << c.out;
    }
}

}  // namespace

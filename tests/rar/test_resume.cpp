// Look-ups that go on from the state an earlier call kept must give exactly what a
// fresh call gives, whatever the order of requests and whatever happened in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rar/rar_reader.h"
#include "tests/rar/rar_fixture.h"
#include "tools/rarwrite/rarwrite.h"

namespace {

const char* const kPassword = "fjompfjompfjompabc";

// Text that later entries repeat in part, so that their matches reach back into the
// entries in front: a decoder in the wrong state gives other bytes.
Bytes entry_text(int seed, size_t size)
{
    std::string s;
    for (uint32_t i = 0; s.size() < size; i++) {
        uint32_t x = (i * 2654435761u) ^ uint32_t(seed * 7919);
        s += "entry " + std::to_string(seed) + " line " + std::to_string(x % 97) + " shared words ";
    }
    s.resize(size);
    return text_bytes(s);
}

struct ArchiveRecipe {
    bool solid = true;
    const char* password = kPassword;
    int seed = 0;                   // changes every entry's bytes
    bool damage_b = false;          // one byte of b's packed data flipped
    std::vector<std::string> names = {"a", "b", "c", "d"};
};

Bytes archive_of(const ArchiveRecipe& recipe)
{
    std::vector<RarWriteEntry> entries;
    for (size_t i = 0; i < recipe.names.size(); i++)
        entries.push_back({recipe.names[i], entry_text(recipe.seed + int(i), 3000 + 1700 * i)});
    RarWriteOptions options;
    options.level = 3;
    options.solid = recipe.solid;
    options.password = recipe.password;
    options.choice = RarWriteChoice::lz;
    Bytes out;
    std::vector<RarWriteReport> report;
    EXPECT_EQ(rarwrite_to_memory(entries, options, out, &report), RarWriteStatus::ok);
    if (recipe.damage_b) {
        // b's data end where c's header begins; a byte in their middle.
        size_t c_header = out.size();
        for (size_t i = recipe.names.size(); i-- > 2;)
            c_header -= report[i].pack_size + 32 + recipe.names[i].size();
        out[c_header - report[1].pack_size / 2] ^= 0x20;
    }
    return out;
}

struct Step {
    const char* name;
    const char* password;
    int archive;  // index into the case's archives: what the file holds for this step
    int result;
    bool goes_on;  // expected to go on from what steps before kept: the state or an entry
};

struct Case {
    const char* label;
    std::vector<ArchiveRecipe> archives;
    std::vector<Step> steps;
};

}  // namespace

// Each step against the same step done fresh (nothing kept), the file holding the
// same bytes. `goes_on` says where continuing must have been used, so that a
// reader that never continues fails too.
TEST(RarResume, SameResultAsAFreshCall)
{
    ArchiveRecipe plain;
    ArchiveRecipe other;
    other.seed = 50;
    ArchiveRecipe damaged;
    damaged.damage_b = true;
    ArchiveRecipe non_solid;
    non_solid.solid = false;
    ArchiveRecipe unencrypted;
    unencrypted.password = nullptr;
    ArchiveRecipe twice;
    twice.names = {"a", "b", "A", "c"};  // the same name under the matching rule

    const Case cases[] = {
        {"forward, backward, repeated",
         {plain},
         {{"a", kPassword, 0, 1, false},
          {"b", kPassword, 0, 1, true},
          {"d", kPassword, 0, 1, true},
          {"c", kPassword, 0, 1, true},    // kept by the step before, which decoded it
          {"d", kPassword, 0, 1, false},   // the state stands behind d: afresh
          {"d", kPassword, 0, 1, false},
          {"B", kPassword, 0, 1, true},
          {"c", kPassword, 0, 1, true}}},
        {"absent name",
         {plain},
         {{"b", kPassword, 0, 1, false}, {"zz", kPassword, 0, 0, false}, {"c", kPassword, 0, 1, true}, {"d", kPassword, 0, 1, true}}},
        {"wrong and missing password",
         {plain},
         {{"a", kPassword, 0, 1, false},
          {"b", "fjompfjompfjompabd", 0, 0, false},
          {"b", kPassword, 0, 1, false},
          {"c", nullptr, 0, 0, false},
          {"c", kPassword, 0, 1, false},
          {"d", "", 0, 0, false}}},
        {"archive replaced",
         {plain, other},
         {{"a", kPassword, 0, 1, false}, {"c", kPassword, 1, 1, false}, {"d", kPassword, 1, 1, true}, {"b", kPassword, 0, 1, false},
          {"c", kPassword, 0, 1, true}}},
        {"damaged entry between",
         {damaged},
         {{"a", kPassword, 0, 1, false}, {"c", kPassword, 0, 0, true}, {"a", kPassword, 0, 1, false}, {"b", kPassword, 0, 0, true},
          {"d", kPassword, 0, 0, false}}},
        {"non-solid", {non_solid}, {{"a", kPassword, 0, 1, false}, {"c", kPassword, 0, 1, false}, {"b", kPassword, 0, 1, false}}},
        {"not encrypted", {unencrypted}, {{"b", nullptr, 0, 1, false}, {"d", nullptr, 0, 1, true}, {"d", kPassword, 0, 1, false}}},
        {"name again further on", {twice}, {{"b", kPassword, 0, 1, false}, {"a", kPassword, 0, 1, true}, {"c", kPassword, 0, 1, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<Bytes> files;
        for (const ArchiveRecipe& recipe : c.archives)
            files.push_back(archive_of(recipe));
        const std::string path = (scratch_folder() / "resume.rar").string();
        LogFolder log;

        std::vector<Extracted> fresh;
        for (const Step& s : c.steps) {
            write_scratch("resume.rar", files[size_t(s.archive)]);
            rar_resume_drop();
            rar_kept_drop();
            fresh.push_back(extract(path, s.name, s.password));
            ASSERT_FALSE(rar_reader.resumed);
            ASSERT_FALSE(rar_reader.from_kept);
            EXPECT_EQ(fresh.back().result, s.result) << "step " << fresh.size() - 1;
        }

        rar_resume_drop();
        rar_kept_drop();
        int on_disk = -1;
        for (size_t i = 0; i < c.steps.size(); i++) {
            const Step& s = c.steps[i];
            if (s.archive != on_disk)
                write_scratch("resume.rar", files[size_t(s.archive)]);
            on_disk = s.archive;
            Extracted x = extract(path, s.name, s.password);
            EXPECT_EQ(x.result, fresh[i].result) << "step " << i;
            EXPECT_EQ(x.size, fresh[i].size) << "step " << i;
            EXPECT_EQ(x.pointer_null, fresh[i].pointer_null) << "step " << i;
            EXPECT_EQ(x.data, fresh[i].data) << "step " << i;
            EXPECT_EQ(rar_reader.resumed || rar_reader.from_kept, s.goes_on) << "step " << i;
        }
        for (char ch : rar_reader.password)
            ASSERT_EQ(ch, 0);
    }
}

// Continuing skips the walk in front, but not its messages: the log of a
// continued call says what a fresh one says.
TEST(RarResume, LogAsAfterAFreshCall)
{
    ArchiveRecipe recipe;
    const std::string path = write_scratch("resume_log.rar", archive_of(recipe));
    std::string fresh_text, continued_text;
    {
        LogFolder log;
        extract(path, "a", kPassword);
        rar_resume_drop();
        extract(path, "c", kPassword);
        fresh_text = log.text();
    }
    // Nothing kept from the fresh calls: the second a is decoded, c goes on from it.
    rar_resume_drop();
    rar_kept_drop();
    {
        LogFolder log;
        extract(path, "a", kPassword);
        extract(path, "c", kPassword);
        EXPECT_TRUE(rar_reader.resumed);
        continued_text = log.text();
    }
    auto without_times = [](std::string text) {
        std::string out;
        for (size_t p = 0; p < text.size();) {
            size_t end = text.find('\n', p);
            std::string line = text.substr(p, end - p);
            if (line.find(" ms (line ") == std::string::npos)
                out += line + "\n";
            p = end == std::string::npos ? text.size() : end + 1;
        }
        return out;
    };
    EXPECT_EQ(without_times(fresh_text), without_times(continued_text));
}

// Start-up asks for a solid archive's entries in its own order (the soundtrack, last
// in the archive, first), and for names the archive does not have. Each entry is
// decoded once however the look-ups are ordered: the walk to a later entry keeps the
// ones it decodes on the way, and an absent name is found absent from the headers.
TEST(RarResume, EachEntryIsDecodedOncePerStartUp)
{
    std::vector<RarWriteEntry> entries;
    // One that takes long to decode, and too large to be kept itself.
    entries.push_back({"huge.bin", Bytes(RAR_KEPT_ENTRY_MAX + 1, 0x5A)});
    for (int i = 0; i < 17; i++)
        entries.push_back({"asset" + std::to_string(i), entry_text(i, 2000 + 300 * size_t(i))});
    RarWriteOptions options;
    options.solid = true;
    options.password = kPassword;
    options.choice = RarWriteChoice::lz;
    options.level = 1;
    Bytes archive;
    ASSERT_EQ(rarwrite_to_memory(entries, options, archive), RarWriteStatus::ok);
    const std::string path = write_scratch("startup.rar", archive);

    // The assets behind the long one, which is not asked for.
    std::vector<int> archive_order, show_order, backwards;
    for (int i = 1; i < 18; i++)
        archive_order.push_back(i);
    show_order = {17};
    for (int i = 1; i < 17; i++)
        show_order.push_back(i);
    backwards.assign(archive_order.rbegin(), archive_order.rend());
    const struct {
        const char* label;
        std::vector<int> order;  // -1: a name that is not in the archive
    } cases[] = {
        {"archive order", archive_order},
        {"the last first", show_order},
        {"backwards", backwards},
        {"absent names between", {17, -1, 3, -1, -1, 1, 16, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        rar_resume_drop();
        rar_kept_drop();
        const uint64_t before = rar_reader.entries_unpacked;
        uint64_t unpacked_most = 0;  // the entries up to the furthest one asked for
        for (int i : c.order) {
            const std::string name = i < 0 ? "missing.jpg" : entries[size_t(i)].name;
            Extracted x = extract(path, name, kPassword);
            if (i < 0) {
                EXPECT_EQ(x.result, 0);
                continue;
            }
            unpacked_most = std::max<uint64_t>(unpacked_most, uint64_t(i) + 1);
            EXPECT_EQ(x.result, 1) << name;
            EXPECT_EQ(x.data, entries[size_t(i)].data) << name;
        }
        EXPECT_EQ(rar_reader.entries_unpacked - before, unpacked_most);
    }
    rar_resume_drop();
    rar_kept_drop();
}

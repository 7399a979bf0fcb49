#include "spectrum/cassette.h"

#include <gtest/gtest.h>

#include "common/log.h"
#include "tape_test_util.h"

namespace {

struct level_log {
    uint64_t now = 0;  // cycle being stepped
    std::vector<std::pair<uint64_t, unsigned>> changes;
};

void on_level(void* ext, unsigned level) {
    auto* log = static_cast<level_log*>(ext);
    log->changes.emplace_back(log->now, level);
}

class Deck : public testing::Test {
protected:
    cas_deck deck;
    level_log levels;
    FILE* out = nullptr;
    temp_dir dir;

    void SetUp() override {
        out = std::tmpfile();
        console.out = out;
    }
    void TearDown() override {
        console.out = nullptr;
        std::fclose(out);
        tape_clocks = tape_clock_settings{};
    }
    void configure(uint32_t clock) { cas_configure(&deck, clock, on_level, &levels); }

    // What the deck printed since the last call.
    std::string printed() {
        std::string s;
        std::fflush(out);
        std::rewind(out);
        int c;
        while ((c = std::fgetc(out)) != EOF) s.push_back(char(c));
        std::fclose(out);
        out = std::tmpfile();
        console.out = out;
        return s;
    }
    void run(uint64_t cycles) {
        for (uint64_t i = 0; i < cycles; ++i, ++levels.now) cas_step(&deck);
    }
    int msg(const char* name, const char* value = "") { return cas_message(&deck, name, value); }
    std::string save_image(const char* name, const tape_image* img) {
        std::string path = dir.file(name);
        EXPECT_EQ(tape_save(path.c_str(), img), 0);
        return path;
    }
};

}  // namespace

TEST_F(Deck, PlaysPulsesIntoTheLevelCallback) {
    configure(100);  // 10 cycles per tick of a 10 Hz image
    deck.read_img = image_of(10, {{5, -1}, {3, 1}, {2, 0}, {4, -1}});
    EXPECT_EQ(msg("emu.cas.play"), 0);
    EXPECT_EQ(printed(), "CASSETTE [P-M] [000.0] [000.0] LOAD\nCASSETTE [P-M] [000.0] [000.0] LOAD\n");
    EXPECT_TRUE(deck.running);
    run(200);
    // Silence plays as 1 like a high pulse, so it makes no change.
    std::vector<std::pair<uint64_t, unsigned>> want = {{0, 0}, {50, 1}, {100, 0}};
    EXPECT_EQ(levels.changes, want);
    EXPECT_TRUE(deck.eof);
    EXPECT_FALSE(deck.running);
    // The end of the tape stops the deck and says so once.
    EXPECT_EQ(printed(), "CASSETTE [---] [001.4] [000.0] EOF\n");
}

TEST_F(Deck, StopPointOfTheTapeStopsTheDeckUntilPlayAgain) {
    configure(10);
    deck.read_img = image_of(10, {{2, -1}, {2, 1}, {2, -1}, {2, 1}});
    deck.read_img->stops = {2};
    msg("play");
    printed();
    run(10);
    EXPECT_FALSE(deck.running);
    EXPECT_FALSE(deck.eof);
    EXPECT_EQ(deck.pos, 2u);
    EXPECT_EQ(printed(), "CASSETTE [---] [000.4] [000.0] \n");
    msg("play");
    run(10);
    EXPECT_TRUE(deck.eof);
    std::vector<std::pair<uint64_t, unsigned>> want = {{0, 0}, {2, 1}, {10, 0}, {12, 1}};
    EXPECT_EQ(levels.changes, want);
}

TEST_F(Deck, ConversionCarryKeepsTheTotal) {
    configure(10);
    deck.read_img = image_of(3, {{1, -1}, {1, 1}, {1, -1}, {1, 1}});
    msg("play");
    run(20);
    // 10/3 cycles per tick: 3, 3, 4 and 3 cycles.
    std::vector<std::pair<uint64_t, unsigned>> want = {{0, 0}, {3, 1}, {6, 0}, {10, 1}};
    EXPECT_EQ(levels.changes, want);
}

TEST_F(Deck, PlaysTheWriteImageWithoutAReadImage) {
    configure(1);
    deck.write_img = image_of(1, {{2, -1}, {2, 1}});
    msg("play");
    run(5);
    std::vector<std::pair<uint64_t, unsigned>> want = {{0, 0}, {2, 1}};
    EXPECT_EQ(levels.changes, want);
}

TEST_F(Deck, MotorNeverRunsWithoutACassetteSection) {
    deck.level_cb = on_level;
    deck.level_ext = &levels;
    deck.read_img = image_of(10, {{5, -1}});
    EXPECT_EQ(msg("emu.cas.play"), 0);
    EXPECT_EQ(printed(), "CASSETTE [P--] [000.0] [000.0] \n");
    run(100);
    EXPECT_TRUE(levels.changes.empty());
    EXPECT_FALSE(deck.running);
}

TEST_F(Deck, RecordsMicEdges) {
    configure(3500000);
    EXPECT_EQ(msg("emu.cas.create", dir.file("rec.wvl").c_str()), 0);
    ASSERT_TRUE(deck.write_img);
    EXPECT_EQ(deck.write_img->clock, 3500000u);  // durations equal cycle counts
    cas_set_out_level(&deck, 1);                 // MIC high before recording
    EXPECT_EQ(msg("record"), 0);
    EXPECT_NE(printed().find("CASSETTE [PRM] [000.0] [000.0] SAVE\n"), std::string::npos);
    run(10000);
    cas_set_out_level(&deck, 0);
    EXPECT_EQ(pulses_of(deck.write_img.get()), (pulse_list{{10000, 1}}));
    run(500);
    cas_set_out_level(&deck, 0);  // no edge
    EXPECT_EQ(msg("stop"), 0);
    EXPECT_EQ(pulses_of(deck.write_img.get()), (pulse_list{{10000, 1}, {500, -1}}));
    EXPECT_TRUE(deck.modified);
    EXPECT_TRUE(levels.changes.empty());  // recording plays nothing
}

TEST_F(Deck, RecordingConvertsToTheImageClock) {
    configure(3500000);
    std::string path = save_image("slow.wvl", image_of(1000, {}).get());
    EXPECT_EQ(msg("emu.cas.write", path.c_str()), 0);
    msg("record");
    // 10000 cycles are 2.857 ticks; the carry keeps the sum of the two
    // pulses at the 5.714 ticks of the whole.
    run(10000);
    cas_set_out_level(&deck, 1);
    run(10000);
    cas_set_out_level(&deck, 0);
    EXPECT_EQ(pulses_of(deck.write_img.get()), (pulse_list{{2, -1}, {3, 1}}));
}

TEST_F(Deck, RecordingLongerThanTheCycleCounterHolds) {
    configure(1000);
    EXPECT_EQ(msg("emu.cas.create", dir.file("long.wvl").c_str()), 0);
    cas_set_out_level(&deck, 1);
    msg("record");
    deck.count = UINT32_MAX - 5;  // 20 minutes of one MIC level at 3.5 MHz
    run(10);
    cas_set_out_level(&deck, 0);
    EXPECT_EQ(tape_duration(deck.write_img.get(), deck.write_img->count), uint64_t(UINT32_MAX) + 5);
    for (auto [d, l] : pulses_of(deck.write_img.get())) EXPECT_EQ(l, 1);
}

TEST_F(Deck, MicEdgesWhileNotRecordingOnlyTrackTheLevel) {
    configure(1000);
    EXPECT_EQ(deck.in_level, 1);  // the machine's EAR starts at 1
    cas_set_out_level(&deck, 0);    // no edge: MIC is already 0
    EXPECT_EQ(deck.in_level, 1);
    cas_set_out_level(&deck, 1);
    cas_set_out_level(&deck, 0);
    EXPECT_EQ(deck.out_level, 0);
    EXPECT_EQ(deck.in_level, 0);
    EXPECT_TRUE(levels.changes.empty());
}

TEST_F(Deck, LoadPositions) {
    configure(1000);
    deck.read_img = image_of(1000, {{1000, -1}, {400, 1}, {200, -1}, {300, 1}});
    EXPECT_EQ(msg("emu.cas.load", "1.5"), 0);
    EXPECT_EQ(deck.pos, 2u);  // tick 1500 lies in the third pulse
    EXPECT_EQ(printed(), "CASSETTE [---] [001.4] [000.0] \n");
    EXPECT_EQ(msg("load", "0"), 0);
    EXPECT_EQ(deck.pos, 0u);
    EXPECT_EQ(msg("load", "99"), 0);
    EXPECT_EQ(deck.pos, 4u);
    msg("play");
    EXPECT_TRUE(deck.running);
    for (const char* bad : {"x", "1.5s", "-1", "nan", "1e20"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(msg("load", bad), 1);
        EXPECT_FALSE(deck.running);  // stopped before the value was rejected
    }
    EXPECT_EQ(msg("load", ""), 0);
    deck.read_img.reset();
    EXPECT_EQ(msg("load", "2"), 0);  // no play image: nothing to move
}

TEST_F(Deck, SpaceAndTruncate) {
    configure(1000);
    EXPECT_EQ(msg("space"), 1);  // no write image
    EXPECT_EQ(msg("emu.cas.c", dir.file("s.txt").c_str()), 0);
    EXPECT_EQ(msg("space"), 0);
    EXPECT_EQ(msg("space", "0.25"), 0);
    EXPECT_EQ(pulses_of(deck.write_img.get()), (pulse_list{{1250, 0}}));
    EXPECT_EQ(msg("space", "soon"), 1);
    deck.write_img = image_of(1000, {{500, -1}, {500, 1}, {500, -1}});
    deck.modified = false;
    EXPECT_EQ(msg("truncate", "0.7"), 0);
    EXPECT_EQ(deck.write_img->count, 1u);
    EXPECT_TRUE(deck.modified);
    EXPECT_EQ(msg("truncate", "0"), 0);
    EXPECT_EQ(deck.write_img->count, 0u);
    for (const char* bad : {"", "x"}) EXPECT_EQ(msg("truncate", bad), 1) << bad;
    deck.write_img.reset();
    EXPECT_EQ(msg("truncate", "0"), 1);
}

TEST_F(Deck, OpenReadAndWrite) {
    configure(1000);
    std::string a = save_image("a.wvl", image_of(1000, {{100, -1}, {100, 1}}).get());
    std::string b = save_image("b.txt", image_of(1000, {{7, 1}}).get());

    EXPECT_EQ(msg("emu.cas.read", a.c_str()), 0);
    EXPECT_EQ(deck.read_name, a);
    ASSERT_TRUE(deck.read_img);
    EXPECT_EQ(msg("read", dir.file("none.wvl").c_str()), 1);
    EXPECT_FALSE(deck.read_img);
    EXPECT_EQ(deck.read_name, dir.file("none.wvl"));
    EXPECT_EQ(msg("read", ""), 0);
    EXPECT_TRUE(deck.read_name.empty());

    EXPECT_EQ(msg("emu.cas.open", b.c_str()), 0);
    ASSERT_TRUE(deck.write_img);
    EXPECT_EQ(pulses_of(deck.write_img.get()), (pulse_list{{7, 1}}));
    msg("read", a.c_str());
    EXPECT_EQ(msg("open", dir.file("missing.wvl").c_str()), 1);
    EXPECT_FALSE(deck.read_img);
    EXPECT_FALSE(deck.write_img);

    // "write" of a file that does not exist starts an empty image under
    // that name; of one that exists, loads it.
    EXPECT_EQ(msg("write", dir.file("new.wvl").c_str()), 0);
    ASSERT_TRUE(deck.write_img);
    EXPECT_EQ(deck.write_img->count, 0u);
    EXPECT_EQ(deck.write_img->clock, 1000u);
    EXPECT_EQ(msg("write", b.c_str()), 0);
    EXPECT_EQ(deck.write_img->count, 1u);
}

TEST_F(Deck, CommitAndWriteBack) {
    configure(1000);
    std::string path = dir.file("out.wvl");
    EXPECT_EQ(msg("commit"), 0);  // nothing modified
    msg("create", path.c_str());
    printed();
    msg("space", "1");
    EXPECT_EQ(msg("emu.cas.commit"), 0);
    EXPECT_NE(printed().find("CASSETTE writing back " + path + "\n"), std::string::npos);
    EXPECT_FALSE(deck.modified);
    auto back = tape_load(path.c_str());
    ASSERT_TRUE(back);
    EXPECT_EQ(pulses_of(back.get()), (pulse_list{{1000, 0}}));

    // Taking another write image saves the modified one first.
    msg("space", "2");
    EXPECT_EQ(msg("write", dir.file("other.wvl").c_str()), 0);
    EXPECT_NE(printed().find("CASSETTE writing back " + path + "\n"), std::string::npos);
    back = tape_load(path.c_str());
    ASSERT_TRUE(back);
    EXPECT_EQ(pulses_of(back.get()), (pulse_list{{3000, 0}}));

    // Shut-down: write back, then free.
    msg("space", "1");
    EXPECT_EQ(cas_write_back(&deck), 0);
    cas_free(&deck);
    EXPECT_FALSE(deck.write_img);
    EXPECT_TRUE(tape_load(dir.file("other.wvl").c_str()));
}

TEST_F(Deck, FailedSaveStaysModified) {
    configure(1000);
    std::string path = dir.file("gone/out.wvl");  // no such directory
    msg("create", path.c_str());
    msg("space");
    EXPECT_EQ(msg("commit"), 1);
    EXPECT_TRUE(deck.modified);
    // Nor can the image be replaced while it cannot be saved.
    EXPECT_EQ(msg("write", dir.file("next.wvl").c_str()), 1);
    EXPECT_TRUE(deck.write_img);
    EXPECT_EQ(cas_write_back(&deck), 1);
    // An image with an unknown file type cannot be saved either.
    deck.write_name = dir.file("out.xyz");
    EXPECT_EQ(cas_write_back(&deck), 1);
    deck.write_name.clear();
    EXPECT_EQ(cas_write_back(&deck), 1);
}

TEST_F(Deck, CreateLeavesAnExistingFileUntilSaved) {
    configure(1000);
    std::string path = save_image("keep.wvl", image_of(1000, {{5, 1}}).get());
    auto before = file_bytes(path);
    EXPECT_EQ(msg("c", ""), 1);
    EXPECT_EQ(msg("create", path.c_str()), 0);
    ASSERT_TRUE(deck.write_img);
    EXPECT_EQ(deck.write_img->count, 0u);  // the new image starts empty
    EXPECT_EQ(file_bytes(path), before);
    msg("space", "1");
    EXPECT_EQ(msg("commit"), 0);
    auto back = tape_load(path.c_str());
    ASSERT_TRUE(back);
    EXPECT_EQ(pulses_of(back.get()), (pulse_list{{1000, 0}}));
}

TEST_F(Deck, NameMatchingAndState) {
    configure(1000);
    struct row {
        const char* name;
        int want;
    } rows[] = {
        {"emu.cas.state", 0}, {"cas.state", 0}, {"state", 0}, {"cas.stop", 0},
        {"emu.cas", -1},      {"cas", -1},      {"bogus", -1}, {"emu.cas.states", -1},
    };
    for (const auto& r : rows) EXPECT_EQ(msg(r.name), r.want) << r.name;
    printed();
    deck.write_img = image_of(1000, {{2500, 0}});
    deck.eof = true;
    msg("state");
    EXPECT_EQ(printed(), "CASSETTE [---] [000.0] [002.5] EOF\n");
}

TEST_F(Deck, PlayAfterRecordFlushesAndPlays) {
    configure(1);
    msg("create", dir.file("r.wvl").c_str());
    msg("record");
    run(3);
    cas_set_out_level(&deck, 1);
    run(4);
    msg("play");  // leaves record mode: the pending 4 cycles are kept
    EXPECT_EQ(pulses_of(deck.write_img.get()), (pulse_list{{3, -1}, {4, 1}}));
    EXPECT_TRUE(deck.running);
    EXPECT_FALSE(deck.record);
}

TEST_F(Deck, BrowserListsBlocksAndMovesToOne) {
    configure(3500000);
    // Two standard blocks: a header and its data, one second of pause each.
    const uint8_t tap[] = {19, 0, 0x00, 3, 'S', 'C', 'R', 'E', 'E', 'N', ' ', ' ', ' ', ' ', 0, 27, 0, 64, 0, 0, 0x0E,
                           3, 0, 0xFF, 0xAA, 0x55};
    std::string path = dir.file("two.tap");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(tap, 1, sizeof tap, f);
    std::fclose(f);
    ASSERT_EQ(msg("emu.cas.read", path.c_str()), 0);
    printed();
    EXPECT_EQ(msg("blocks"), 0);
    std::string list = printed();
    EXPECT_NE(list.find("TAPE " + path + ": 2 blocks, 0:"), std::string::npos) << list;
    EXPECT_NE(list.find(">  1   0:00  Bytes: SCREEN"), std::string::npos) << list;
    EXPECT_NE(list.find("   2   0:0"), std::string::npos) << list;
    EXPECT_NE(list.find("Data, 1 byte"), std::string::npos) << list;

    EXPECT_EQ(msg("block", "2"), 0);
    EXPECT_EQ(deck.pos, deck.read_img->blocks[1].start);
    EXPECT_FALSE(deck.play);
    EXPECT_NE(printed().find("CASSETTE block 2 of 2: Data, 1 byte\n"), std::string::npos);
    char text[64];
    cas_counter_text(&deck, text, sizeof text);
    EXPECT_STREQ(text, "Tape 0:06 / 0:09 block 2 of 2");
    msg("blocks");
    EXPECT_NE(printed().find(">  2"), std::string::npos);
    for (const char* bad : {"0", "3", "", "x", "1x"}) EXPECT_EQ(msg("block", bad), 1) << bad;
    ASSERT_EQ(msg("emu.cas.read", ""), 0);
    EXPECT_EQ(msg("blocks"), 1);
}

// Two decks on one write file (two runs), and a file changed by another
// program: only a write-back over the file as it was read is allowed; a
// refused one keeps the recording, which a commit under a name then saves.
TEST_F(Deck, WriteBackOnlyOverTheFileItRead) {
    struct row {
        const char* what;
        bool exists;  // the file exists when the deck opens it
        void (*meddle)(const std::string& path);
        bool refused;
        uint64_t ticks;  // the tape's length in the end
    };
    const row rows[] = {
        {"nobody else", true, [](const std::string&) {}, false, 1005},
        {"rewritten", true,
         [](const std::string& p) { EXPECT_EQ(tape_save(p.c_str(), image_of(1000, {{7, 1}, {8, -1}}).get()), 0); },
         true, 2005},
        {"made meanwhile", false,
         [](const std::string& p) { EXPECT_EQ(tape_save(p.c_str(), image_of(1000, {{7, 1}}).get()), 0); }, true,
         2000},
        {"removed", true, [](const std::string& p) { std::remove(p.c_str()); }, false, 1005},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        configure(1000);
        const std::string path = dir.file("rec.wvl");
        std::remove(path.c_str());
        if (r.exists) save_image("rec.wvl", image_of(1000, {{5, 1}}).get());
        ASSERT_EQ(msg("write", path.c_str()), 0);
        msg("space", "1");
        r.meddle(path);
        testing::internal::CaptureStderr();
        EXPECT_EQ(msg("commit"), r.refused ? 1 : 0);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(deck.modified, r.refused);
        if (r.refused) {
            EXPECT_EQ(err, "*** writing back failed (" + path +
                               "): the file changed since it was read; the recording is kept "
                               "(m emu.cas.commit NAME saves it)\n");
            // Committed under its own name, the file is the deck's again.
            EXPECT_EQ(msg("commit", path.c_str()), 0);
            EXPECT_FALSE(deck.modified);
            msg("space", "1");
            EXPECT_EQ(msg("commit"), 0);
        }
        auto back = tape_load(path.c_str());
        ASSERT_TRUE(back);
        EXPECT_EQ(tape_duration(back.get(), back->count), r.ticks);
        cas_free(&deck);
    }
}

TEST_F(Deck, SecondRunOnOneTapeIsTold) {
    configure(1000);
    const std::string path = save_image("rec.wvl", image_of(1000, {{5, 1}}).get());
    ASSERT_EQ(msg("write", path.c_str()), 0);
    cas_deck other;
    cas_configure(&other, 1000, on_level, &levels);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cas_write_open(&other, path.c_str(), true), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "*** tape file in use by another run (" + path + ")\n");
    // The first to write back wins; the other keeps its recording.
    cas_message(&other, "space", "2");
    msg("space", "1");
    EXPECT_EQ(msg("commit"), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cas_write_back(&other), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(other.modified);
    // Once the first run lets go, a new run takes the tape without a word.
    cas_free(&deck);
    cas_free(&other);
    cas_deck third;
    testing::internal::CaptureStderr();
    EXPECT_EQ(cas_write_open(&third, path.c_str(), true), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    cas_free(&third);
}

// Archives inside a whole run: the walk hands archives over by name, members go through the
// masks and the content test, and matches are extracted into the run's copy folder.
#include "tests/engine/archive_harness.h"
#include "tests/support/run_harness.h"

using namespace qm::test;

// One tree holds a case for each way an entry can be taken or left, so the exact lists at the end
// catch a wrong extra as well as a miss. The searched word is in every file written, the hidden
// and the mismatched ones included.
TEST(ArchiveRun, MembersAreFoundAndExtractedAlongsideFiles) {
    ZipMember a, b, inner;
    a.name = "docs/a.txt";
    a.data = "a needle";
    b.name = "docs/b.md";
    b.data = "a needle but a name the masks refuse";
    inner.name = "inner.zip";
    // Method 0 keeps the bytes uncompressed, so the word stands readable inside inner.zip.
    // Compressed data might not contain it literally, and the content test on inner.zip would then
    // have nothing to find.
    ZipMember stored = a;
    stored.method = 0;
    inner.data = make_zip({stored});  // the inner archive's raw bytes hold the word; it is not opened
    inner.method = 0;
    TarMember t;
    t.path = "t.txt";
    t.data = "needle in tar";
    TempTree tree;
    tree.write("in/docs.zip", make_zip({a, b, inner}));
    tree.write("in/sub/x.tar.gz", make_tar({t}, TarFilter::Gzip));
    tree.write("in/.hidden.zip", make_zip({a}));
    tree.write("in/plain.txt", "needle");
    // The name ends in .tar.gz but the content is plain text, and the expected list leaves it out
    // despite the word. only.gz, with no .tar in its name, is expected as an ordinary file match.
    tree.write("in/data.tar.gz", "neither zip nor tar, but a needle");
    tree.write("in/only.gz", "needle");

    qm::SearchConfig cfg = content_search({"needle"});
    cfg.search_path = tree.path("in");
    cfg.file_masks = {"*.txt", "*.zip", "*.gz"};
    cfg.search_archives = true;
    cfg.archive_depth = 1;  // the archives on disk alone
    cfg.skip_hidden = true;
    cfg.sound_enabled = false;
    cfg.do_copy = true;
    cfg.target_copy_path = tree.path("copies");
    const RunOutcome out = run_engine(cfg);

    // The separator in the text, the archive_member flag and the member pointer must agree for
    // archive members and plain files alike. EXPECT does not end the test, so the pointer is
    // checked again before it is dereferenced.
    for (const auto& m : out.messages) {
        if (m.kind == qm::ResultMessage::Kind::Found) {
            EXPECT_EQ(m.archive_member, m.text.find(" > ") != std::string::npos) << m.text;
            EXPECT_EQ(m.member != nullptr, m.archive_member) << m.text;
            if (m.member) {
                EXPECT_EQ(display_path(*m.member), m.text);
            }
        }
    }
    Names found;
    // Cutting off the root leaves paths that do not depend on the temporary folder: <root>/only.gz
    // becomes /only.gz. The order is kept, so the expected list has to be written sorted.
    for (const auto& path : out.found) found.push_back(path.substr(tree.path("in").size()));
    EXPECT_EQ(
        found,
        (Names{"/docs.zip > docs/a.txt", "/docs.zip > inner.zip", "/only.gz", "/plain.txt", "/sub/x.tar.gz > t.txt"}));
    EXPECT_EQ(out.scanned, 6);
    EXPECT_EQ(out.copied, 5);
    // Only file names are compared, so docs/a.txt counts as a.txt. Directory iteration has no
    // fixed order, hence the sort.
    Names copies;
    for (const auto& e : std::filesystem::recursive_directory_iterator(tree.path("copies")))
        if (e.is_regular_file()) copies.push_back(e.path().filename().string());
    std::sort(copies.begin(), copies.end());
    EXPECT_EQ(copies, (Names{"a.txt", "inner.zip", "only.gz", "plain.txt", "t.txt"}));
}

// A compressed tar whose header asks for more decoder memory than the cap is refused before
// the memory is taken, with a log line; the rest of the tree is searched all the same.
TEST(ArchiveRun, TarsAskingForTooMuchDecoderMemoryAreLoggedAndLeft) {
    TarMember inside;
    inside.path = "inside.txt";
    inside.data = "needle inside";
    const std::string raw = make_tar({inside});
    TarMember t;
    t.path = "t.txt";
    t.data = "needle in tar";
    // The second argument is the encoded size: for zstd a power of two, so 31 gives 2 GiB and 20
    // gives 1 MiB; for xz, 22 gives 2 << (22 / 2 + 11), or 8 MiB. All four wrap the same small
    // tar, so only the declared size can cause a refusal.
    struct Case {
        const char* name;
        std::string bytes;
        bool refused;
    } cases[] = {
        {"xz declaring a 4 GiB dictionary", xz_declaring_dictionary(raw, 40), true},
        {"xz declaring an 8 MiB dictionary", xz_declaring_dictionary(raw, 22), false},
        {"zstd asking for a 2 GiB window", zstd_declaring_window(raw, 31), true},
        {"zstd asking for a 1 MiB window", zstd_declaring_window(raw, 20), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        // The name says plain tar while the bytes are xz or zstd, so the accepted cases also need
        // the compression recognised from the content.
        tree.write("in/bomb.tar", c.bytes);
        tree.write("in/plain.txt", "needle");
        tree.write("in/sub/ok.tar.gz", make_tar({t}, TarFilter::Gzip));
        qm::SearchConfig cfg = copy_run_config(tree.path("in"), tree.path("copies"), {"needle"});
        cfg.do_copy = false;
        cfg.file_masks = {"*.txt", "*.tar", "*.gz"};
        cfg.search_archives = true;
        const RunOutcome out = run_engine(cfg);
        Names expected = {tree.path("in/plain.txt"), tree.path("in/sub/ok.tar.gz") + " > t.txt"};
        if (!c.refused) expected.push_back(tree.path("in/bomb.tar") + " > inside.txt");
        // bomb.tar is appended last but sorts before plain.txt, so the list must be put in order
        // before the comparison.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(out.found, expected);
        const Names errors = out.errors();
        // Without this count the loop below would pass on an empty list, and a refusal that logged
        // nothing would go unnoticed.
        EXPECT_EQ(errors.size(), c.refused ? 1u : 0u);
        for (const auto& line : errors)
            EXPECT_EQ(line.rfind("Err Archive: " + tree.path("in/bomb.tar") + ": ", 0), 0u) << line;
    }
}

// STOP during an archive with copying: the member in hand stops within its extraction and no
// further member is started; the copy folder holds only complete copies.
TEST(ArchiveRun, StopEndsAnArchiveWithinTheMemberInHand) {
    constexpr int kMembers = 8;
    // Each member unpacks to 16 MiB, 128 MiB for all eight, which leaves the run plenty of work
    // after the first match is reported.
    const std::string zeros(16u << 20, '\0');
    std::vector<ZipMember> zip_members;
    std::vector<TarMember> tar_members;
    for (int i = 0; i < kMembers; ++i) {
        ZipMember z;
        z.name = "m" + std::to_string(i) + ".txt";
        z.data = zeros;
        zip_members.push_back(std::move(z));
        TarMember t;
        t.path = "m" + std::to_string(i) + ".txt";
        t.data = zeros;
        tar_members.push_back(std::move(t));
    }
    struct Case {
        const char* name;
        std::string file_name;
        std::string bytes;
    } cases[] = {
        {"zip", "big.zip", make_zip(zip_members)},
        {"tar.gz", "big.tar.gz", make_tar(tar_members, TarFilter::Gzip)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        tree.write("in/" + c.file_name, c.bytes);
        // No keywords are given, so the members of zeros can match without any content to look
        // for.
        qm::SearchConfig cfg = copy_run_config(tree.path("in"), tree.path("copies"), {});
        cfg.file_masks = {"*.txt", "*.zip", "*.gz"};
        cfg.search_archives = true;
        const RunOutcome out = run_engine(cfg, {.on_message = [](const qm::ResultMessage& m, qm::StopFlag& stop) {
                                              if (m.kind == qm::ResultMessage::Kind::Found) stop.set();
                                          }});
        EXPECT_GE(out.found.size(), 1u);
        // The stop is set in answer to a message, so a copy or two may finish before it takes
        // effect; a run that ignored it would reach 8.
        EXPECT_LE(out.copied, 2) << "of " << kMembers;
        // A file cut short would fail the size check, and a stray name the prefix check. The final
        // comparison ties the engine's counter to what is on disk, so a leftover partial file
        // cannot pass uncounted.
        std::int64_t complete = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(tree.path("copies"))) {
            if (!e.is_regular_file()) continue;
            EXPECT_EQ(e.path().filename().string().rfind("m", 0), 0u) << e.path();
            EXPECT_EQ(e.file_size(), zeros.size()) << e.path();
            ++complete;
        }
        EXPECT_EQ(complete, out.copied);
    }
}

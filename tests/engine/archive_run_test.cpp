// Archives inside a whole run: the walk hands archives over by name, members go through the
// masks and the content test, and matches are extracted into the run's copy folder.
#include "tests/engine/archive_harness.h"

using namespace qm::test;

TEST(ArchiveRun, MembersAreFoundAndExtractedAlongsideFiles) {
    ZipMember a, b, inner;
    a.name = "docs/a.txt";
    a.data = "a needle";
    b.name = "docs/b.md";
    b.data = "a needle but a name the masks refuse";
    inner.name = "inner.zip";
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
    tree.write("in/data.tar.gz", "neither zip nor tar, but a needle");
    tree.write("in/only.gz", "needle");

    qm::SearchConfig cfg = content_search({"needle"});
    cfg.search_path = tree.path("in");
    cfg.file_masks = {"*.txt", "*.zip", "*.gz"};
    cfg.search_archives = true;
    cfg.skip_hidden = true;
    cfg.sound_enabled = false;
    cfg.do_copy = true;
    cfg.target_copy_path = tree.path("copies");
    auto queue = std::make_shared<qm::ResultQueue>();
    qm::SearchEngine engine(cfg, nullptr, queue);
    engine.run();

    std::vector<std::string> found;
    while (auto m = queue->try_pop()) {
        if (m->kind != qm::ResultMessage::Kind::Found) continue;
        EXPECT_EQ(m->archive_member, m->text.find(" > ") != std::string::npos) << m->text;
        found.push_back(m->text.substr(tree.path("in").size()));
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (Names{"/docs.zip > docs/a.txt", "/docs.zip > inner.zip", "/only.gz", "/plain.txt",
                            "/sub/x.tar.gz > t.txt"}));
    EXPECT_EQ(engine.stats.scanned.load(), 6);
    EXPECT_EQ(engine.stats.copied.load(), 5);
    Names copies;
    for (const auto& e : std::filesystem::recursive_directory_iterator(tree.path("copies")))
        if (e.is_regular_file()) copies.push_back(e.path().filename().string());
    std::sort(copies.begin(), copies.end());
    EXPECT_EQ(copies, (Names{"a.txt", "inner.zip", "only.gz", "plain.txt", "t.txt"}));
}

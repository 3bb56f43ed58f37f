#include "ui/results_order.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <thread>
#include <unordered_map>

#include "engine/wildcard.h"
#include "text/ascii_case.h"

namespace qm {

namespace {

using text::lower_ascii;
bool digit(char c) { return c >= '0' && c <= '9'; }

// Time as an unsigned number in the same order; -0 and NaN count as 0 so that equal stays
// transitive.
std::uint64_t date_key(double t) {
    if (t == 0 || t != t) t = 0.0;
    const auto bits = std::bit_cast<std::uint64_t>(t);
    return (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
}

template <typename T>
int three_way(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Bytes of p1 + n1 against p2 + n2, like std::string::compare on the joined paths.
int compare_joined(std::string_view p1, std::string_view n1, std::string_view p2, std::string_view n2) {
    if (p1.size() == p2.size() && p1 == p2) return n1.compare(n2);
    const std::size_t l1 = p1.size() + n1.size(), l2 = p2.size() + n2.size();
    for (std::size_t i = 0; i < std::min(l1, l2); ++i) {
        const auto x = static_cast<unsigned char>(i < p1.size() ? p1[i] : n1[i - p1.size()]);
        const auto y = static_cast<unsigned char>(i < p2.size() ? p2[i] : n2[i - p2.size()]);
        if (x != y) return x < y ? -1 : 1;
    }
    return three_way(l1, l2);
}

// The comparison after the column's own key: name, folder (unless that was the key), path,
// newest first.
int compare_rest(const RowsView& v, int column, std::uint32_t a, std::uint32_t b, bool names_done) {
    const StoredRow& x = v.row(a);
    const StoredRow& y = v.row(b);
    int c = names_done ? 0 : natural_compare(x.name_view(), y.name_view());
    const RowPrefix& px = v.prefix(x.prefix);
    const RowPrefix& py = v.prefix(y.prefix);
    if (c == 0 && column != kByFolder && x.prefix != y.prefix) c = natural_compare(px.folder(), py.folder());
    if (c == 0) c = compare_joined(px.view(), x.name_view(), py.view(), y.name_view());
    if (c == 0) c = three_way(b, a);
    return c;
}

}  // namespace

int natural_compare(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t si = i, sj = j;
            while (si < a.size() && a[si] == '0') ++si;
            while (sj < b.size() && b[sj] == '0') ++sj;
            std::size_t ei = si, ej = sj;
            while (ei < a.size() && digit(a[ei])) ++ei;
            while (ej < b.size() && digit(b[ej])) ++ej;
            if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
            if (int c = a.substr(si, ei - si).compare(b.substr(sj, ej - sj)); c != 0) return c;
            i = ei;
            j = ej;
            continue;
        }
        const auto x = static_cast<unsigned char>(lower_ascii(a[i]));
        const auto y = static_cast<unsigned char>(lower_ascii(b[j]));
        if (x != y) return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

void append_natural_key(std::string_view text, std::string& out) {
    for (std::size_t i = 0; i < text.size();) {
        if (!digit(text[i])) {
            out.push_back(lower_ascii(text[i++]));
            continue;
        }
        // A run of digits: '0' stands for the run (it sorts against other characters as any
        // digit does), then the length without leading zeros, then the digits. Lengths below
        // 255 take one byte; longer ones 255 and four bytes, which still sort by length.
        std::size_t start = i;
        while (start < text.size() && text[start] == '0') ++start;
        std::size_t end = start;
        while (end < text.size() && digit(text[end])) ++end;
        const std::size_t len = end - start;
        out.push_back('0');
        if (len < 255) {
            out.push_back(static_cast<char>(len));
        } else {
            out.push_back(static_cast<char>(255));
            for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((len >> shift) & 0xFF));
        }
        out.append(text.substr(start, len));
        i = end;
    }
}

bool row_before(const RowsView& v, RowOrder order, std::uint32_t a, std::uint32_t b) {
    const StoredRow& x = v.row(a);
    const StoredRow& y = v.row(b);
    int c = 0;
    switch (order.column) {
        case kByFolder:
            if (x.prefix != y.prefix) c = natural_compare(v.prefix(x.prefix).folder(), v.prefix(y.prefix).folder());
            break;
        case kBySize:
            // Unknown sizes stay at the bottom in both directions.
            if ((x.size < 0) != (y.size < 0)) return y.size < 0;
            if (x.size >= 0) c = three_way(x.size, y.size);
            break;
        case kByDate: c = three_way(date_key(x.mtime), date_key(y.mtime)); break;
        case kByType: c = natural_compare(name_type(x.name_view()), name_type(y.name_view())); break;
        case kByHits: {
            const FileHits* hx = v.hits(a);
            const FileHits* hy = v.hits(b);
            if ((hx == nullptr) != (hy == nullptr)) return hy == nullptr;
            if (hx) c = three_way(hx->hits, hy->hits);
            break;
        }
        default: break;
    }
    if (c == 0) c = compare_rest(v, order.column, a, b, false);
    return order.descending ? c > 0 : c < 0;
}

namespace {

// Ranks of texts in natural order; texts natural_compare holds equal share a rank.
std::vector<std::uint32_t> natural_ranks(const std::vector<std::string_view>& texts) {
    std::vector<std::uint32_t> ids(texts.size());
    for (std::uint32_t i = 0; i < ids.size(); ++i) ids[i] = i;
    std::sort(ids.begin(), ids.end(),
              [&](std::uint32_t a, std::uint32_t b) { return natural_compare(texts[a], texts[b]) < 0; });
    std::vector<std::uint32_t> rank(texts.size());
    std::uint32_t r = 0;
    for (std::size_t k = 0; k < ids.size(); ++k) {
        if (k > 0 && natural_compare(texts[ids[k - 1]], texts[ids[k]]) != 0) ++r;
        rank[ids[k]] = r;
    }
    return rank;
}

struct Item {
    std::uint64_t primary;              // the column's key; for sizes, kUnknownSize when unknown
    std::uint64_t name_high, name_low;  // the name's first natural-key bytes (see key_prefix)
    std::uint32_t row;
    std::uint32_t folder;  // the folder's rank
};
constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};
constexpr std::size_t kKeyBytes = 16;

// The first kKeyBytes bytes of the name's natural key, zero-padded, as two big-endian numbers.
// Only a prefix of the name is turned into a key: one cut at the end of a digit run gives a
// prefix of the whole key, and leading zeros give no key bytes, so the cut grows until the key
// is long enough or the name is used up.
void key_prefix(std::string_view name, std::string& key, std::uint64_t& high, std::uint64_t& low) {
    std::size_t cut = kKeyBytes;
    for (;;) {
        while (cut < name.size() && digit(name[cut]) && cut > 0 && digit(name[cut - 1])) ++cut;
        key.clear();
        append_natural_key(name.substr(0, cut), key);
        if (key.size() >= kKeyBytes || cut >= name.size()) break;
        cut *= 2;
    }
    unsigned char bytes[kKeyBytes] = {};
    std::memcpy(bytes, key.data(), std::min(key.size(), kKeyBytes));
    high = low = 0;
    for (std::size_t i = 0; i < 8; ++i) high = (high << 8) | bytes[i];
    for (std::size_t i = 8; i < kKeyBytes; ++i) low = (low << 8) | bytes[i];
}

// Items for rows[begin, end).
void fill_items(const RowsView& v, int column, const std::vector<std::uint32_t>& rows,
                const std::vector<std::uint32_t>& folder_rank, std::vector<Item>& items, std::size_t begin,
                std::size_t end) {
    std::string key;
    for (std::size_t k = begin; k < end; ++k) {
        const std::uint32_t r = rows[k];
        const StoredRow& row = v.row(r);
        Item& it = items[k];
        it.row = r;
        it.folder = folder_rank[row.prefix];
        key_prefix(row.name_view(), key, it.name_high, it.name_low);
        switch (column) {
            case kByFolder: it.primary = it.folder; break;
            case kBySize: it.primary = row.size < 0 ? kUnknownSize : static_cast<std::uint64_t>(row.size); break;
            case kByDate: it.primary = date_key(row.mtime); break;
            case kByType: break;  // set before, as a rank
            case kByHits: {
                const FileHits* h = v.hits(r);
                // A count of ~0 cannot occur, so it marks an uncounted row as an unknown size is marked.
                it.primary = h ? std::min<std::uint64_t>(h->hits, kUnknownSize - 1) : kUnknownSize;
                break;
            }
            default: it.primary = 0; break;
        }
    }
}

}  // namespace

bool sort_rows(const RowsView& v, RowOrder order, std::vector<std::uint32_t>& rows, const Cancelled& cancelled) {
    const int column = order.column;
    std::vector<std::uint32_t> folder_rank;
    {
        std::vector<std::string_view> folders(v.prefixes());
        for (std::size_t p = 0; p < folders.size(); ++p) folders[p] = v.prefix(p).folder();
        folder_rank = natural_ranks(folders);
    }
    std::vector<Item> items(rows.size());
    if (column == kByType) {
        std::unordered_map<std::string_view, std::uint32_t> type_ids;
        std::vector<std::string_view> types;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const std::string_view type = name_type(v.row(rows[k]).name_view());
            auto [at, fresh] = type_ids.try_emplace(type, static_cast<std::uint32_t>(types.size()));
            if (fresh) types.push_back(type);
            items[k].primary = at->second;
        }
        const std::vector<std::uint32_t> rank = natural_ranks(types);
        for (Item& it : items) it.primary = rank[it.primary];
    }
    if (cancelled()) return false;
    // Equal key bytes leave the rest of the names to natural_compare, which orders as the keys do.
    const bool by_size = column == kBySize || column == kByHits;
    auto before = [&](const Item& a, const Item& b) {
        if (by_size && (a.primary == kUnknownSize) != (b.primary == kUnknownSize)) return b.primary == kUnknownSize;
        int c = three_way(a.primary, b.primary);
        if (c == 0) c = three_way(a.name_high, b.name_high);
        if (c == 0) c = three_way(a.name_low, b.name_low);
        if (c == 0) c = natural_compare(v.row(a.row).name_view(), v.row(b.row).name_view());
        if (c == 0 && column != kByFolder) c = three_way(a.folder, b.folder);
        if (c == 0) c = compare_rest(v, kByFolder, a.row, b.row, true);
        return order.descending ? c > 0 : c < 0;
    };
    // Two halves, one on a thread of its own, then merged: on two cores about half the wall time.
    const std::size_t half = rows.size() >= kSplitRows ? rows.size() / 2 : 0;
    auto sort_part = [&](std::size_t begin, std::size_t end) {
        fill_items(v, column, rows, folder_rank, items, begin, end);
        std::sort(items.begin() + static_cast<std::ptrdiff_t>(begin), items.begin() + static_cast<std::ptrdiff_t>(end),
                  before);
    };
    if (half == 0) {
        sort_part(0, rows.size());
        if (cancelled()) return false;
        for (std::size_t k = 0; k < items.size(); ++k) rows[k] = items[k].row;
        return true;
    }
    std::thread first([&] { sort_part(0, half); });
    sort_part(half, rows.size());
    first.join();
    if (cancelled()) return false;
    std::size_t i = 0, j = half, k = 0;
    while (i < half && j < items.size()) rows[k++] = before(items[j], items[i]) ? items[j++].row : items[i++].row;
    while (i < half) rows[k++] = items[i++].row;
    while (j < items.size()) rows[k++] = items[j++].row;
    return true;
}

PathFilter::PathFilter(std::string text) : text_(std::move(text)) {
    if (text_.find_first_of("*?") != std::string::npos) wildcard_ = std::make_shared<const Wildcard>(text_);
    else text_ = lower_ascii(text_);
}

bool PathFilter::passes(std::string_view path) const {
    if (text_.empty()) return true;
    if (wildcard_) return wildcard_->matches(path);
    return std::search(path.begin(), path.end(), text_.begin(), text_.end(),
                       [](char p, char t) { return lower_ascii(p) == t; }) != path.end();
}

bool PathFilter::narrows(const PathFilter& older) const {
    if (older.empty()) return true;
    return !wildcard_ && !older.wildcard_ && text_.find(older.text_) != std::string::npos;
}

bool PathFilter::select(const RowsView& v, const std::vector<std::uint32_t>& rows, std::vector<std::uint32_t>& out,
                        const Cancelled& cancelled) const {
    if (text_.empty()) {
        out.insert(out.end(), rows.begin(), rows.end());
        return true;
    }
    // Work shared by the rows of one folder is done once per prefix: a text found in the prefix
    // passes all its rows; a mask sees the prefix folded once (folding stops at the prefix's
    // last character, an ASCII separator, so fold(prefix + name) = fold(prefix) + fold(name)).
    enum : signed char { kUnknown = -1, kNo = 0, kYes = 1 };
    std::vector<signed char> prefix_hit;
    std::vector<std::u32string> prefix_folded;
    if (wildcard_) prefix_folded.resize(v.prefixes());
    else prefix_hit.assign(v.prefixes(), kUnknown);
    std::string text;
    std::u32string folded, name_folded;
    const std::size_t overlap = text_.size() - 1;
    auto passes_row = [&](std::uint32_t r) {
        const StoredRow& row = v.row(r);
        const RowPrefix& prefix = v.prefix(row.prefix);
        if (wildcard_) {
            std::u32string& pf = prefix_folded[row.prefix];
            if (pf.empty() && prefix.size) fold_name(prefix.view(), pf);
            fold_name(row.name_view(), name_folded);
            folded.assign(pf);
            folded += name_folded;
            return wildcard_->matches_folded(folded);
        }
        signed char& hit = prefix_hit[row.prefix];
        if (hit == kUnknown) hit = passes(prefix.view()) ? kYes : kNo;
        if (hit == kYes) return true;
        // Only a match ending in the name is left: it starts at most overlap bytes back.
        const std::string_view p = prefix.view();
        const std::size_t back = std::min(overlap, p.size());
        text.assign(p.substr(p.size() - back));
        text.append(row.name, row.name_size);
        for (char& c : text) c = lower_ascii(c);
        return text.find(text_) != std::string::npos;
    };
    if (rows.size() < v.rows() / 16) {  // a few rows, such as one tick's
        for (std::uint32_t r : rows)
            if (passes_row(r)) out.push_back(r);
        return !cancelled();
    }
    // The rows are read in stored order, whatever order `rows` has: a sorted list visits the
    // stored rows at random, and the memory traffic of that, not the matching, would dominate.
    enum : unsigned char { kSkip = 0, kAsk = 1, kPass = 2 };
    std::vector<unsigned char> state(v.rows(), kSkip);
    for (std::uint32_t r : rows) state[r] = kAsk;
    for (std::size_t r = 0; r < state.size(); ++r) {
        if ((r & 0x3FFF) == 0 && cancelled()) return false;
        if (state[r] == kAsk && passes_row(static_cast<std::uint32_t>(r))) state[r] = kPass;
    }
    for (std::uint32_t r : rows)
        if (state[r] == kPass) out.push_back(r);
    return true;
}

}  // namespace qm

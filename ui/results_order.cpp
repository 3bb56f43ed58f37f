#include "ui/results_order.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>

#include "engine/wildcard.h"

namespace qm {

namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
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
        const auto x = static_cast<unsigned char>(fold(a[i]));
        const auto y = static_cast<unsigned char>(fold(b[j]));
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
            out.push_back(fold(text[i++]));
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
    std::uint64_t primary;  // the column's key; for sizes, kUnknownSize when unknown
    std::uint64_t name8;    // the natural key's first eight bytes, big-endian
    std::uint32_t row;
    std::uint32_t key;  // where the natural key starts in the key buffer (after its length)
};
constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};

}  // namespace

bool sort_rows(const RowsView& v, RowOrder order, std::vector<std::uint32_t>& rows, const Cancelled& cancelled) {
    const int column = order.column;
    std::vector<std::uint32_t> folder_rank;
    {
        std::vector<std::string_view> folders(v.prefixes());
        for (std::size_t p = 0; p < folders.size(); ++p) folders[p] = v.prefix(p).folder();
        folder_rank = natural_ranks(folders);
    }
    std::unordered_map<std::string_view, std::uint32_t> type_ids;
    std::vector<std::string_view> types;
    std::string keys;
    keys.reserve(rows.size() * 20);
    std::vector<Item> items(rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if ((k & 0xFFFF) == 0 && cancelled()) return false;
        const std::uint32_t r = rows[k];
        const StoredRow& row = v.row(r);
        Item& it = items[k];
        it.row = r;
        switch (column) {
            case kByFolder: it.primary = folder_rank[row.prefix]; break;
            case kBySize: it.primary = row.size < 0 ? kUnknownSize : static_cast<std::uint64_t>(row.size); break;
            case kByDate: it.primary = date_key(row.mtime); break;
            case kByType: {
                const std::string_view type = name_type(row.name_view());
                auto [at, fresh] = type_ids.try_emplace(type, static_cast<std::uint32_t>(types.size()));
                if (fresh) types.push_back(type);
                it.primary = at->second;  // an id here; made a rank below
                break;
            }
            default: it.primary = 0; break;
        }
        const std::size_t len_at = keys.size();
        keys.append(4, '\0');
        append_natural_key(row.name_view(), keys);
        const auto len = static_cast<std::uint32_t>(keys.size() - len_at - 4);
        std::memcpy(keys.data() + len_at, &len, 4);
        it.key = static_cast<std::uint32_t>(len_at + 4);
        unsigned char first[8] = {};
        std::memcpy(first, keys.data() + it.key, std::min<std::size_t>(len, 8));
        it.name8 = 0;
        for (unsigned char byte : first) it.name8 = (it.name8 << 8) | byte;
    }
    if (column == kByType) {
        const std::vector<std::uint32_t> rank = natural_ranks(types);
        for (Item& it : items) it.primary = rank[it.primary];
    }
    if (cancelled()) return false;
    auto key_of = [&keys](const Item& it) {
        std::uint32_t len;
        std::memcpy(&len, keys.data() + it.key - 4, 4);
        return std::string_view(keys.data() + it.key, len);
    };
    const bool by_size = column == kBySize;
    std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        if (by_size && (a.primary == kUnknownSize) != (b.primary == kUnknownSize)) return b.primary == kUnknownSize;
        int c = three_way(a.primary, b.primary);
        if (c == 0) c = three_way(a.name8, b.name8);
        if (c == 0) c = key_of(a).compare(key_of(b));
        if (c == 0) {
            const std::uint32_t fa = folder_rank[v.row(a.row).prefix], fb = folder_rank[v.row(b.row).prefix];
            if (column != kByFolder) c = three_way(fa, fb);
            if (c == 0) c = compare_rest(v, kByFolder, a.row, b.row, true);
        }
        return order.descending ? c > 0 : c < 0;
    });
    if (cancelled()) return false;
    for (std::size_t k = 0; k < items.size(); ++k) rows[k] = items[k].row;
    return true;
}

PathFilter::PathFilter(std::string text) : text_(std::move(text)) {
    if (text_.find_first_of("*?") != std::string::npos) wildcard_ = std::make_shared<const Wildcard>(text_);
    else std::transform(text_.begin(), text_.end(), text_.begin(), fold);
}

bool PathFilter::passes(std::string_view path) const {
    if (text_.empty()) return true;
    if (wildcard_) return wildcard_->matches(path);
    return std::search(path.begin(), path.end(), text_.begin(), text_.end(),
                       [](char p, char t) { return fold(p) == t; }) != path.end();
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
        for (char& c : text) c = fold(c);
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
